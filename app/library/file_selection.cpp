/*
 * Looks up the file selector among the platform services and turns its absence into a StateError
 * carrying a message for the user.
 */
#include "library/file_selection.h"

#include "base/errors.h"
#include "base/platform_services.h"
#include "plugins/file_selector.h"
#include "plugins/plugin_names.h"

const QString kFileSelectionUnavailable = QStringLiteral("无法打开文件选择窗口，请重新安装应用后再试");

FileSelector& fileSelection() {
  auto* selector = platformService<FileSelector>(plugin_names::fileSelector);
  if (!selector) throw StateError(kFileSelectionUnavailable);
  return *selector;
}
