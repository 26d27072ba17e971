#pragma once

#include <QWidget>

// The page shown while the session is being restored: the brand mark over a spinner.
class StartupPage : public QWidget {
  Q_OBJECT
 public:
  explicit StartupPage(QWidget* parent = nullptr);
};

// The brand's "M" in its rounded box, in the colours of the current layout.
class BrandMark : public QWidget {
  Q_OBJECT
 public:
  explicit BrandMark(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {56, 56}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};
