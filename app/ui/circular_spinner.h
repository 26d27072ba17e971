/*
 * Declares an arc-drawing widget of fixed diameter whose colour and stroke width can be changed.
 * Its QTimer member drives the rotation, and while no colour is set it paints in the palette's
 * highlight colour.
 */
#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

// An indeterminate circular progress indicator; it animates only while visible.
class CircularSpinner : public QWidget {
 public:
  explicit CircularSpinner(int diameter = 36, QWidget* parent = nullptr);
  void setColor(const QColor& color);
  void setStrokeWidth(qreal width);
  QSize sizeHint() const override { return {_diameter, _diameter}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  int _diameter;
  qreal _stroke = 4;
  int _angle = 0;
  QColor _color;
  QTimer _timer;
};
