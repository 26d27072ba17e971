#pragma once

#include <QObject>
#include <QPointer>

#include <optional>

// Keeps the display awake while active: the freedesktop screen-saver inhibit call over D-Bus on
// Linux, SetThreadExecutionState on Windows. Without such a service it does nothing, quietly.
class DisplayAwake : public QObject {
 public:
  // `service` is the D-Bus name to ask (tests give their own).
  explicit DisplayAwake(QString service = QStringLiteral("org.freedesktop.ScreenSaver"),
                        QObject* parent = nullptr);
  ~DisplayAwake() override;

  void setActive(bool active);
  bool active() const { return _wanted; }

 private:
  void apply();

  QString _service;
  bool _wanted = false;
  bool _inFlight = false;
  QPointer<QObject> _call;  // the inhibit call in flight
  std::optional<unsigned> _cookie;
};
