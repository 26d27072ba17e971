#pragma once

// The ring an app bar draws around its title while its page holds the focus, as its first frame
// shows it and as it stands once the page has settled.

#include <gtest/gtest.h>

#include <QColor>
#include <QEvent>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QToolButton>

#include <optional>

#include "ui/app_bar.h"

class TitleRingProbe : public QObject {
 public:
  // Made before the page is shown, so that the first paint of the ring is seen.
  explicit TitleRingProbe(AppBar* bar) : _bar(bar) { ring()->installEventFilter(this); }

  QWidget* ring() const { return _bar->findChild<QWidget*>(QStringLiteral("app-bar-title-focus")); }

  // The title's text in the bar: from the label's left, as wide as the text, centred in height.
  QRect titleText() const {
    const QLabel* title = _bar->titleLabel();
    const QFontMetrics metrics(title->font());
    const QRect label = title->geometry();
    const int width = std::min(metrics.horizontalAdvance(title->text()), label.width());
    return QRect(label.left(), label.center().y() - metrics.height() / 2, width, metrics.height());
  }

  // The first frame drew the ring around the title's text and away from the back arrow; the
  // settled bar shows it in `ringColour`, with nothing of that colour just outside it.
  void expectAroundTheTitle(const QColor& ringColour) const {
    ASSERT_TRUE(_firstRing.has_value()) << "the ring was never drawn";
    EXPECT_TRUE(_firstRing->contains(_firstText)) << "first frame: ring " << rectText(*_firstRing) << ", title "
                                                  << rectText(_firstText);
    if (_firstBack) EXPECT_FALSE(_firstRing->intersects(*_firstBack)) << "first frame: the ring crosses the back arrow";
    QWidget* shown = ring();
    ASSERT_TRUE(shown->isVisible());
    EXPECT_TRUE(shown->geometry().contains(titleText())) << rectText(shown->geometry());
    const QImage shot = _bar->grab().toImage();
    const QRect at = shown->geometry();
    const int y = at.center().y();
    EXPECT_EQ(shot.pixelColor(at.left(), y), ringColour);
    EXPECT_EQ(shot.pixelColor(at.right(), y), ringColour);
    EXPECT_EQ(shot.pixelColor(at.center().x(), at.top()), ringColour);
    EXPECT_NE(shot.pixelColor(at.left() - 2, y), ringColour);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && !_firstRing) {
      _firstRing = ring()->geometry();
      _firstText = titleText();
      if (_bar->backButton()->isVisible()) _firstBack = _bar->backButton()->geometry();
    }
    return false;
  }

 private:
  static std::string rectText(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
  }

  AppBar* _bar;
  std::optional<QRect> _firstRing;
  QRect _firstText;
  std::optional<QRect> _firstBack;
};
