#pragma once

// The study screen as a learner meets it: the program's theme on the root as the program sets it,
// keys through the window as a keyboard sends them, and what the eye sees measured in pictures.

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QHash>
#include <QImage>
#include <QListView>
#include <QWindow>

#include <cmath>
#include <functional>

#include "learning_page_fixture.h"
#include "real_film.h"
#include "ui/style.h"

inline double relativeLuminance(const QColor& color) {
  auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

inline double contrast(const QColor& a, const QColor& b) {
  const double la = relativeLuminance(a), lb = relativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The most common colour of `box` in `image` (the background), and the strongest contrast any
// pixel there has against it (the cores of the glyphs).
inline std::pair<QColor, double> renderedContrast(const QImage& image, const QRect& box) {
  QHash<QRgb, int> counts;
  const QRect area = box.intersected(image.rect());
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y) | 0xFF000000u];
  QRgb background = 0;
  int most = -1;
  for (auto it = counts.begin(); it != counts.end(); ++it)
    if (it.value() > most) most = it.value(), background = it.key();
  double best = 1;
  for (auto it = counts.begin(); it != counts.end(); ++it)
    best = std::max(best, contrast(QColor::fromRgb(it.key()), QColor::fromRgb(background)));
  return {QColor::fromRgb(background), best};
}

class LearnerTest : public LearningPageTest {
 protected:
  // The study screen in `layout` with the program's theme on the root and its icon font.
  void openThemed(const LocalMediaItem& item, QSize size, LocalMediaLayout layout = LocalMediaLayout::classic) {
    loadTestIconFont(support);
    theme = layout;
    openStudy(item, size);
    if (HasFatalFailure()) return;
    if (layout != LocalMediaLayout::classic) study->changeLayout(layout);
    idle();
  }

  void reopen() {
    TearDown();
    SetUp();
  }

  QDialog* openedDialog(const QString& name) {
    QDialog* found = nullptr;
    (void)QTest::qWaitFor([&] {
      found = study->findChild<QDialog*>(name);
      return found && found->isVisible();
    });
    return found;
  }

  // One press and release of `key` through the window, as a keyboard sends it.
  void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(navigator->windowHandle(), key, modifiers);
    QTest::qWait(30);
  }

  // The focus is where the learner can see it: in the word field (its caret), or on a control or
  // the current row of a list with the layout's ring drawn along most of its top edge.
  ::testing::AssertionResult focusShown(LocalMediaLayout layout) const {
    QWidget* focused = QApplication::focusWidget();
    if (!focused || !focused->isVisible() || !study->isAncestorOf(focused))
      return ::testing::AssertionFailure() << "no visible focus on the screen";
    if (focused == field()) return ::testing::AssertionSuccess();
    // The cards theme outlines a drop-down as it does a text field; the dark parts (all of classic,
    // the timing panel in the cards) ring in white.
    QWidget* timing = study->findChild<QWidget*>("local-timing-panel");
    const bool dark = layout == LocalMediaLayout::classic || (timing && timing->isAncestorOf(focused));
    const QColor ring = dark ? style::kWhite
                        : qobject_cast<QComboBox*>(focused) ? TovrinTheme::lightColors().primary
                                                            : style::kCardsFocusRing;
    QImage image;
    QRect box;
    if (auto* list = qobject_cast<QListView*>(focused)) {
      if (!list->currentIndex().isValid()) return ::testing::AssertionFailure() << "a list without a current row";
      image = list->viewport()->grab().toImage();
      box = list->visualRect(list->currentIndex()).intersected(image.rect());
    } else {
      image = focused->grab().toImage();
      box = image.rect();
    }
    // Scrolled out of its scroll area, a ring is drawn where nobody sees it (the top edge is what
    // is measured).
    const QWidget* painted = qobject_cast<QListView*>(focused) ? static_cast<QListView*>(focused)->viewport() : focused;
    const QRect top(box.left(), box.top(), box.width(), 6);
    if (box.height() < 8 || !QRegion(top).subtracted(painted->visibleRegion()).isEmpty())
      return ::testing::AssertionFailure() << "the ring of " << focused->objectName().toStdString() << " is out of view";
    int hits = 0;
    for (int x = box.left(); x <= box.right(); ++x) {
      bool hit = false;
      for (int y = box.top(); y < box.top() + 6 && !hit; ++y) {
        const QColor c = QColor::fromRgb(image.pixel(x, y));
        hit = std::abs(c.red() - ring.red()) + std::abs(c.green() - ring.green()) + std::abs(c.blue() - ring.blue()) < 60;
      }
      hits += hit;
    }
    if (hits * 2 < box.width())
      return ::testing::AssertionFailure() << "no ring on " << focused->objectName().toStdString() << " (" << hits
                                           << " of " << box.width() << ")";
    return ::testing::AssertionSuccess();
  }

  QString focusedName() const {
    QWidget* focused = QApplication::focusWidget();
    return focused ? focused->objectName() : QString();
  }

  // One press of `key` held for ten auto-repeats (each a release and a press, as X11 sends them),
  // through the window like a keyboard's; `between` runs after every repeat.
  void hold(Qt::Key key, const QString& text, const std::function<void(int)>& between) {
    QWindow* window = navigator->windowHandle();
    QTest::simulateEvent(window, true, key, Qt::NoModifier, text, false);
    idle();
    between(0);
    for (int i = 1; i <= 10; ++i) {
      QTest::simulateEvent(window, false, key, Qt::NoModifier, text, true);
      QTest::simulateEvent(window, true, key, Qt::NoModifier, text, true);
      QTest::qWait(5);
      between(i);
    }
    QTest::simulateEvent(window, false, key, Qt::NoModifier, text, false);
    idle();
  }
};
