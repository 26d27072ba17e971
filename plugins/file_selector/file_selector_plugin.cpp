// Registration entry point of the file selection plug-in.
#include <QCoreApplication>

#include "dialog_file_selector.h"
#include "plugins/file_selector.h"
#include "tavolt/engine.h"

extern "C" TAVOLT_EXPORT void file_selector_register_with_registrar(TavoltPluginRegistrar* registrar) {
  static DialogFileSelector* selector = nullptr;
  if (!selector) selector = new DialogFileSelector(QCoreApplication::instance());
  tavolt_registrar_publish(registrar, FileSelector::interfaceId, static_cast<FileSelector*>(selector));
}
