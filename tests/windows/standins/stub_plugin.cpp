// A stand-in native plug-in library for the host's tests, built once per plug-in with
// STUB_PLUGIN set to its registrar name: its registration entry point publishes the library's
// file name under the registrar, which the stand-in engine records.
#include "tavolt/engine.h"

#define STUB_TEXT2(name) #name
#define STUB_TEXT(name) STUB_TEXT2(name)
#define STUB_ENTRY2(name) name##_register_with_registrar
#define STUB_ENTRY(name) STUB_ENTRY2(name)

extern "C" TAVOLT_EXPORT void STUB_ENTRY(STUB_PLUGIN)(TavoltPluginRegistrar* registrar) {
  static const char library[] = STUB_TEXT(STUB_PLUGIN) "_plugin.dll";
  tavolt_registrar_publish(registrar, "stub.plugin", const_cast<char*>(library));
}
