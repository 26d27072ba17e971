#include "base/platform_services.h"

#include <map>
#include <string>

#include "tavolt/engine.h"

namespace {
TavoltEngine* engine = nullptr;
std::map<std::string, void*>& overrides() {
  static std::map<std::string, void*> map;
  return map;
}
}  // namespace

void setPlatformEngine(TavoltEngine* value) { engine = value; }
TavoltEngine* platformEngine() { return engine; }

void* findPlatformService(const char* name) {
  auto found = overrides().find(name);
  if (found != overrides().end()) return found->second;
  return engine ? tavolt_engine_lookup_service(engine, name) : nullptr;
}

void overridePlatformService(const char* name, void* service) {
  if (service)
    overrides()[name] = service;
  else
    overrides().erase(name);
}
