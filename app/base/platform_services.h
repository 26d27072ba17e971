#pragma once

// Finds the services that native plug-ins publish through the engine. Every service interface
// (plugins/include/plugins/) names itself with `interfaceId`, published with the pointer: a
// lookup for another interface gets null, never a pointer of the wrong type. Tests put fakes in
// front.

#include <type_traits>

struct TavoltEngine;

void setPlatformEngine(TavoltEngine* engine);
// The service published under `name` for the interface `interfaceId`; null when there is none
// or it was published for another interface.
void* findPlatformService(const char* name, const char* interfaceId);
// A service set here wins over the engine's; null removes the override.
void overridePlatformService(const char* name, const char* interfaceId, void* service);

template <class Interface>
Interface* platformService(const char* name) {
  return static_cast<Interface*>(findPlatformService(name, Interface::interfaceId));
}

// The interface is named, not deduced, so a derived fake is stored as a pointer to it.
template <class Interface>
void overridePlatformService(const char* name, std::type_identity_t<Interface>* service) {
  overridePlatformService(name, Interface::interfaceId, service);
}
