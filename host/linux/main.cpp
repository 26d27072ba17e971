// The Linux host: opens the main window with the engine's view and runs the event loop.
#include <QApplication>
#include <QIcon>

#include <string>
#include <vector>

#include "host_window.h"
#include "tavolt/engine.h"

int main(int argc, char** argv) {
  tavolt_runtime_initialize(argc, argv);
  // The dock matches the window to the installed desktop entry, and shows the entry's icon.
  QGuiApplication::setDesktopFileName(QStringLiteral(MIREVALE_DESKTOP_ID));
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128})
    icon.addFile(QStringLiteral(":/icons/hicolor/%1x%1/apps/" MIREVALE_DESKTOP_ID ".png").arg(size));
  QApplication::setWindowIcon(icon);
  // Arguments after the program name, in order; Linux passes them as UTF-8 already.
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);

  int code = 1;
  {
    HostWindow window("data", std::move(arguments));
    if (window.open(QStringLiteral("mirevale_app"), 10, 10, 1280, 720)) {
      QApplication::setQuitOnLastWindowClosed(true);
      // Non-zero when the application logic could not start after the first frame.
      code = tavolt_runtime_run();
    }
  }
  return code;
}
