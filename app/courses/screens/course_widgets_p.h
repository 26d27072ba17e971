#pragma once

// Small elements shared by the course screens of this folder.

#include <QAbstractButton>
#include <QString>

#include <exception>

// A tappable surface holding a layout of its own (a card's content): hover and press tint and
// a focus ring, so a whole row can be opened with the mouse or with Tab and Enter.
class TapSurface : public QAbstractButton {
 public:
  explicit TapSurface(QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
};

// The learner's text of a state error; `fallback` for any other failure.
QString stateErrorText(const std::exception_ptr& error, const QString& fallback);
