/*
 * Resolves a service pointer by name and interface id, looking first in a process-wide override
 * map and then in the engine set by setPlatformEngine. An override shadows the engine's entry for
 * its name even when it was published for another interface.
 */
#include "base/platform_services.h"

#include <map>
#include <string>

#include "tavolt/engine.h"

namespace {

struct Published {
  std::string interfaceId;
  void* service = nullptr;
};

TavoltEngine* engine = nullptr;

// A function-local static, so the map is built on first use.
std::map<std::string, Published>& overrides() {
  static std::map<std::string, Published> map;
  return map;
}

}  // namespace

void setPlatformEngine(TavoltEngine* value) { engine = value; }

void* findPlatformService(const char* name, const char* interfaceId) {
  if (!name || !interfaceId) return nullptr;
  auto found = overrides().find(name);
  // A matching override with a different interface id gives null; the lookup does not fall through
  // to the engine.
  if (found != overrides().end())
    return found->second.interfaceId == interfaceId ? found->second.service : nullptr;
  return engine ? tavolt_engine_lookup_service(engine, name, interfaceId) : nullptr;
}

void overridePlatformService(const char* name, const char* interfaceId, void* service) {
  // A null interface id is stored as an empty string.
  if (service)
    overrides()[name] = Published{interfaceId ? interfaceId : "", service};
  else
    overrides().erase(name);
}
