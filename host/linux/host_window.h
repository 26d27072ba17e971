#pragma once

#include <QWidget>

#include <string>
#include <vector>

#include "tavolt/engine.h"

// The main window: holds the engine's view, registers the plug-ins and shows itself after the
// engine's first frame.
class HostWindow : public QWidget {
 public:
  HostWindow(std::string dataFolder, std::vector<std::string> arguments);
  ~HostWindow() override;

  // Creates the view controller and attaches its view; false when the view cannot be made.
  // The window stays hidden until the engine has drawn a frame.
  bool open(const QString& title, int x, int y, int width, int height);
  // Once shown: places the window again when the window manager's frame is known, so the frame
  // lies inside the available area.
  void placeOnceFramed();

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void destroyController();

  TavoltProject* _project = nullptr;
  TavoltViewController* _controller = nullptr;
  QWidget* _content = nullptr;
  QSize _askedSize;
  QRect _available;
};
