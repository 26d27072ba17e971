// The UI engine's C interface. A host built by another compiler can use it: only C types cross it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define TAVOLT_EXPORT __declspec(dllexport)
#else
#define TAVOLT_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TavoltProject TavoltProject;
typedef struct TavoltEngine TavoltEngine;
typedef struct TavoltViewController TavoltViewController;
typedef struct TavoltView TavoltView;
typedef struct TavoltPluginRegistrar TavoltPluginRegistrar;

typedef void (*TavoltFrameCallback)(void* userData);
// The application logic's entry point, looked up in the logic library; the empty name means this one.
typedef int (*TavoltEntryPoint)(TavoltEngine* engine);
#define TAVOLT_DEFAULT_ENTRY_POINT "tavolt_app_main"

// Creates the process's application object when there is none (the host needs it before its window).
TAVOLT_EXPORT void tavolt_runtime_initialize(int argc, char** argv);
// Runs the event loop until the last window closes; returns the loop's exit code.
TAVOLT_EXPORT int tavolt_runtime_run(void);

// Project: paths are relative to the executable's folder unless absolute.
TAVOLT_EXPORT TavoltProject* tavolt_project_create(const char* assetsPath, const char* icuDataPath,
                                                   const char* appLibraryPath);
TAVOLT_EXPORT void tavolt_project_set_entry_point(TavoltProject* project, const char* name);
TAVOLT_EXPORT void tavolt_project_set_arguments(TavoltProject* project, int count,
                                                const char* const* utf8Arguments);
TAVOLT_EXPORT void tavolt_project_destroy(TavoltProject* project);

// A view controller of width × height physical pixels. Never null; the engine or view may be.
// "Failed to create view controller." goes to stderr when either cannot be made.
TAVOLT_EXPORT TavoltViewController* tavolt_view_controller_create(int width, int height,
                                                                  const TavoltProject* project);
TAVOLT_EXPORT void tavolt_view_controller_destroy(TavoltViewController* controller);
TAVOLT_EXPORT TavoltEngine* tavolt_view_controller_get_engine(TavoltViewController* controller);
TAVOLT_EXPORT TavoltView* tavolt_view_controller_get_view(TavoltViewController* controller);
TAVOLT_EXPORT void tavolt_view_controller_force_redraw(TavoltViewController* controller);
// First look at a top-level window message; returns nonzero when handled, with *result set.
TAVOLT_EXPORT int tavolt_view_controller_handle_top_level_message(TavoltViewController* controller,
                                                                  void* window, uint32_t message,
                                                                  uintptr_t wparam, intptr_t lparam,
                                                                  intptr_t* result);

// On Linux the native handle is the view's QWidget.
TAVOLT_EXPORT void* tavolt_view_get_native_window(TavoltView* view);

TAVOLT_EXPORT void tavolt_engine_reload_system_fonts(TavoltEngine* engine);
TAVOLT_EXPORT void tavolt_engine_set_next_frame_callback(TavoltEngine* engine,
                                                         TavoltFrameCallback callback,
                                                         void* userData);
TAVOLT_EXPORT TavoltPluginRegistrar* tavolt_engine_get_registrar_for_plugin(TavoltEngine* engine,
                                                                           const char* name);
// The application logic's side: its arguments, its view, the absolute assets folder and services.
TAVOLT_EXPORT int tavolt_engine_argument_count(TavoltEngine* engine);
TAVOLT_EXPORT const char* tavolt_engine_argument(TavoltEngine* engine, int index);
TAVOLT_EXPORT void* tavolt_engine_view_widget(TavoltEngine* engine);
TAVOLT_EXPORT const char* tavolt_engine_assets_path(TavoltEngine* engine);
// The service published under `name` when it was published for the interface `interfaceId`
// (compared as text); null otherwise, so a caller never gets a pointer of another interface.
TAVOLT_EXPORT void* tavolt_engine_lookup_service(TavoltEngine* engine, const char* name,
                                                 const char* interfaceId);

// A plug-in publishes its one service object under its registrar's name, with the id of the
// interface the pointer is of (copied; an empty or null id publishes nothing). The engine never
// uses the object itself.
TAVOLT_EXPORT void tavolt_registrar_publish(TavoltPluginRegistrar* registrar,
                                            const char* interfaceId, void* service);
TAVOLT_EXPORT const char* tavolt_registrar_name(TavoltPluginRegistrar* registrar);
TAVOLT_EXPORT TavoltEngine* tavolt_registrar_engine(TavoltPluginRegistrar* registrar);

// DPI of a monitor (a QScreen on Linux); 96 when unknown.
TAVOLT_EXPORT unsigned int tavolt_get_dpi_for_monitor(void* monitor);
// Re-synchronise the engine's output streams after the host reopened stdout/stderr.
TAVOLT_EXPORT void tavolt_resync_output_streams(void);

#ifdef __cplusplus
}
#endif
