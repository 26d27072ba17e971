#pragma once

// A tappable surface holding a layout of its own (a card's content, a list row): hover and press
// tint and a focus ring, so a whole card opens with the mouse or with Tab and Enter or Space.

#include <QAbstractButton>

class TapSurface : public QAbstractButton {
  Q_OBJECT

 public:
  explicit TapSurface(QWidget* parent = nullptr, qreal radius = 14);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  qreal _radius;
};
