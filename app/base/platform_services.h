#pragma once

// Finds the services that native plug-ins publish through the engine. Tests put fakes in front.

struct TavoltEngine;

void setPlatformEngine(TavoltEngine* engine);
TavoltEngine* platformEngine();
void* findPlatformService(const char* name);
// A service set here wins over the engine's; null removes the override.
void overridePlatformService(const char* name, void* service);

template <class T>
T* platformService(const char* name) {
  return static_cast<T*>(findPlatformService(name));
}
