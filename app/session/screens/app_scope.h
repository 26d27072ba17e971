#pragma once

#include <QWidget>

class AppState;

// Places the session state above every screen; screens find it from any widget below.
class AppScope : public QWidget {
  Q_OBJECT
 public:
  AppScope(AppState& state, QWidget* parent = nullptr);
  AppState& state() const { return _state; }

  // The state of the nearest scope above `widget`; there must be one.
  static AppState& of(const QWidget* widget);
  static AppState* maybeOf(const QWidget* widget);

  // The content below the scope; it fills the scope.
  void setChild(QWidget* child);

 private:
  AppState& _state;
};
