// The service address check: what a build may configure and what reaches the client.

#include <gtest/gtest.h>

#include <optional>

#include "session/app_config.h"
#include "base/errors.h"
#include "support/qt_printers.h"

namespace {

struct AddressCase {
  const char* given;
  // A given address must normalise to this value; an empty optional means normalized must throw
  // instead.
  std::optional<const char*> used;  // none: refused
};

TEST(AppConfig, NormalisesOrRefusesAddresses) {
  const AddressCase cases[] = {
      {"https://api.example.com", "https://api.example.com"},
      {"https://api.example.com/", "https://api.example.com"},
      {"https://api.example.com//", "https://api.example.com/"},
      {"https://api.example.com/base/", "https://api.example.com/base"},
      {"HTTPS://api.example.com:8443/", "HTTPS://api.example.com:8443"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
      {"http://127.9.9.9", "http://127.9.9.9"},
      {"http://localhost", "http://localhost"},
      {"http://[::1]:9000/", "http://[::1]:9000"},
      // Tokens never travel in clear text over a network.
      {"http://example.com", std::nullopt},
      {"http://10.0.0.5:8080", std::nullopt},
      {"http://128.0.0.1", std::nullopt},
      {"ftp://api.example.com", std::nullopt},
      {"api.example.com", std::nullopt},
      {"/api", std::nullopt},
      {"https:api.example.com", std::nullopt},
      {"https:///x", std::nullopt},
      {"https://:80", std::nullopt},
      {"https://exa mple.com", std::nullopt},
      {"", std::nullopt},
  };
  for (const AddressCase& c : cases) {
    SCOPED_TRACE(c.given);
    const QString given = QString::fromUtf8(c.given);
    if (c.used) {
      EXPECT_EQ(AppConfig::normalized(given), QString::fromUtf8(*c.used));
    } else {
      // Returning normally is a failure, and a StateError must carry the fixed message. Any other
      // exception escapes to gtest, which fails the test.
      try {
        const QString used = AppConfig::normalized(given);
        ADD_FAILURE() << "accepted as " << used.toStdString();
      } catch (const StateError& error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("TOVRIN service URL must be an absolute HTTP(S) URL"));
      }
    }
  }
}

// Normalising the built-in address must neither throw nor change it, so it is already in normal
// form.
TEST(AppConfig, BuiltInAddressIsUsable) {
  const QString url = AppConfig::apiBaseUrl();
  EXPECT_FALSE(url.endsWith(u'/'));
  EXPECT_EQ(AppConfig::normalized(url), url);
}

}  // namespace
