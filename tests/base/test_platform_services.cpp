#include <gtest/gtest.h>

#include "base/platform_services.h"
#include "plugins/file_selector.h"
#include "plugins/plugin_names.h"
#include "plugins/secure_store.h"
#include "support/fake_file_selector.h"
#include "support/memory_secure_store.h"

namespace {

// Puts the secure store's interface at an offset inside the object, so a pointer taken for the
// wrong type would be visibly wrong.
struct Padding {
  virtual ~Padding() = default;
  long long value = 0;
};
class PaddedSecureStore : public Padding, public MemorySecureStore {};

constexpr char kName[] = "platform_services_test";

}  // namespace

TEST(PlatformServicesTest, LookupForAnotherInterfaceFindsNothing) {
  FakeFileSelector selector;  // published under the file selection plug-in's name
  EXPECT_EQ(platformService<FileSelector>(plugin_names::fileSelector), &selector);
  EXPECT_EQ(platformService<SecureStore>(plugin_names::fileSelector), nullptr);

  PaddedSecureStore store;
  overridePlatformService<SecureStore>(kName, &store);
  EXPECT_EQ(platformService<SecureStore>(kName), static_cast<SecureStore*>(&store));
  EXPECT_EQ(platformService<FileSelector>(kName), nullptr);
  EXPECT_EQ(findPlatformService(kName, "mirevale.SecureStore/0"), nullptr);
  EXPECT_EQ(findPlatformService(kName, nullptr), nullptr);

  overridePlatformService<SecureStore>(kName, nullptr);
  EXPECT_EQ(platformService<SecureStore>(kName), nullptr);
}
