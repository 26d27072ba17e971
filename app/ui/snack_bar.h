#pragma once

// A short message over the bottom of the window, with an optional action. One bar per host (the
// root); a new message replaces the one shown. The text is plain text. Object names for style
// sheets and tests: "snack-bar", "snack-bar-text", "snack-bar-action"; the bar paints its own
// background (style sheets can set `qproperty-background`).

#include <QColor>
#include <QFrame>
#include <QString>
#include <QTimer>
#include <functional>

#include "ui/style.h"

class QLabel;
class QPushButton;

struct SnackBarAction {
  QString label;  // empty: no action button
  std::function<void()> onPressed;
};

class SnackBar : public QFrame {
  Q_OBJECT
  Q_PROPERTY(QColor background READ background WRITE setBackground)
 public:
  // Shows `text` for `durationMs` (<= 0: until replaced or dismissed) on the nearest ancestor of
  // `anyWidget` (dialogs included) that holds a bar, else on its outermost ancestor. Pressing the
  // action hides the bar, then runs the callback.
  static SnackBar* show(QWidget* anyWidget, const QString& text, int durationMs = 4000,
                        SnackBarAction action = {});
  // The bar of `host` (created hidden when it has none): a root installs its bar to choose the
  // style.
  static SnackBar* installOn(QWidget* host);
  // The bar that show() would use for `anyWidget`, or null when none exists yet.
  static SnackBar* find(QWidget* anyWidget);

  // Floating: inset from the edges with rounded corners; otherwise full width at the bottom edge.
  void setFloating(bool floating);
  bool isFloating() const { return _floating; }
  QColor background() const { return _background; }
  void setBackground(const QColor& color);
  QString text() const;
  void dismiss();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  explicit SnackBar(QWidget* host);
  void present(const QString& text, int durationMs, SnackBarAction action);
  void place();

  QLabel* _label;
  QPushButton* _action;
  std::function<void()> _onAction;
  QTimer _timer;
  bool _floating = false;
  QColor _background = style::kSnackBackground;
};
