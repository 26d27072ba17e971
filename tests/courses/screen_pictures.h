#pragma once

// Pictures of the course screens, and what each one must show: every control within the window,
// no two controls drawn over each other, and texts given the room they need. The pictures go to
// a folder of the test's own, kept (and named in the output) when the test fails.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include <functional>
#include <iostream>
#include <optional>

#include <gtest/gtest.h>

namespace screen_pictures {

// A folder of the running test's own.
class PictureFolder {
 public:
  PictureFolder() : _dir(QDir::temp().filePath(QStringLiteral("mirevale-pictures-XXXXXX"))) {}
  ~PictureFolder() {
    if (testing::Test::HasFailure()) {
      _dir.setAutoRemove(false);
      std::cout << "The pictures are kept in " << _dir.path().toStdString() << std::endl;
    }
  }
  QString filePath(const QString& name) const { return _dir.filePath(name); }

 private:
  QTemporaryDir _dir;
};

inline QString describe(QWidget* widget) {
  QString text = QString::fromLatin1(widget->metaObject()->className());
  if (!widget->objectName().isEmpty()) text += QLatin1Char(' ') + widget->objectName();
  if (auto* label = qobject_cast<QLabel*>(widget)) text += QStringLiteral(" \"%1\"").arg(label->text().left(30));
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) text += QStringLiteral(" \"%1\"").arg(button->text().left(30));
  return text;
}

inline std::string where(const QRect& r) {
  return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

// What the learner reads or uses: buttons, fields, choices, sliders and labels with a text.
inline bool isControl(QWidget* widget) {
  if (auto* label = qobject_cast<QLabel*>(widget)) return !label->text().isEmpty();
  return qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget) ||
         qobject_cast<QLineEdit*>(widget) || qobject_cast<QPlainTextEdit*>(widget) ||
         qobject_cast<QSlider*>(widget);
}

// The controls shown under `root` in `window`, not those inside another control.
inline QList<QWidget*> shownControls(QWidget* root, QWidget* window) {
  QList<QWidget*> found;
  for (QWidget* widget : root->findChildren<QWidget*>()) {
    if (widget->window() != window || !widget->isVisible() || !isControl(widget)) continue;
    bool inner = false;
    for (QWidget* up = widget->parentWidget(); up && up != root && !inner; up = up->parentWidget())
      inner = isControl(up) && qobject_cast<QLabel*>(up) == nullptr;
    if (!inner) found.append(widget);
  }
  return found;
}

inline QRect rectIn(QWidget* widget, QWidget* window) {
  return QRect(widget->mapTo(window, QPoint()), widget->size());
}

// The part of `widget` its ancestors let through.
inline QRect shownRect(QWidget* widget, QWidget* window) {
  QRect rect = rectIn(widget, window);
  for (QWidget* up = widget->parentWidget(); up && up != window; up = up->parentWidget())
    rect &= rectIn(up, window);
  return rect & window->rect();
}

// The scroll area's viewport `widget` scrolls in, if any.
inline QWidget* scrollViewport(QWidget* widget) {
  for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget())
    if (auto* area = qobject_cast<QAbstractScrollArea*>(up->parentWidget()); area && area->viewport() == up)
      return up;
  return nullptr;
}

inline QString withoutMnemonics(QString text) {
  text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  text.remove(QLatin1Char('&'));
  return text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
}

// Why the control's text does not fit, or nothing.
inline std::optional<QString> clippedText(QWidget* widget) {
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    if (label->textFormat() == Qt::RichText ||
        (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())))
      return std::nullopt;
    const QSize room = label->contentsRect().size() - QSize(2 * label->margin(), 2 * label->margin());
    if (label->wordWrap()) {
      const int needed = label->heightForWidth(label->width());
      if (label->height() < needed) return QStringLiteral("%1 px high, needs %2").arg(label->height()).arg(needed);
      return std::nullopt;
    }
    const QFontMetrics metrics = label->fontMetrics();
    const QSize needed = metrics.size(0, label->text());
    if (room.width() < needed.width() || room.height() < metrics.height())
      return QStringLiteral("room %1x%2, text %3x%4").arg(room.width()).arg(room.height()).arg(needed.width()).arg(needed.height());
    return std::nullopt;
  }
  QString text;
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) text = withoutMnemonics(button->text());
  else if (auto* choice = qobject_cast<QComboBox*>(widget)) text = choice->currentText();
  if (text.isEmpty()) return std::nullopt;
  const int needed = widget->fontMetrics().horizontalAdvance(text);
  if (widget->width() < needed) return QStringLiteral("%1 px wide, text %2").arg(widget->width()).arg(needed);
  return std::nullopt;
}

// Every control under `root` lies within the window (across, for what scrolls), fits its text
// and is drawn over no other control.
inline void expectLaidOut(QWidget* root, QWidget* window, const QString& picture) {
  SCOPED_TRACE(picture.toStdString());
  const QList<QWidget*> controls = shownControls(root, window);
  EXPECT_FALSE(controls.isEmpty());
  for (QWidget* control : controls) {
    const QRect rect = rectIn(control, window);
    QWidget* viewport = scrollViewport(control);
    const QRect bounds = viewport ? rectIn(viewport, window) : window->rect();
    const bool inside = viewport ? rect.left() >= bounds.left() && rect.right() <= bounds.right()
                                 : bounds.contains(rect);
    EXPECT_TRUE(inside) << describe(control).toStdString() << " at " << where(rect) << " outside "
                        << where(bounds);
    if (const std::optional<QString> clipped = clippedText(control))
      ADD_FAILURE() << describe(control).toStdString() << " is cut: " << clipped->toStdString();
  }
  for (qsizetype i = 0; i < controls.size(); ++i) {
    const QRect a = shownRect(controls[i], window);
    if (a.isEmpty()) continue;
    for (qsizetype j = i + 1; j < controls.size(); ++j) {
      if (controls[i]->isAncestorOf(controls[j]) || controls[j]->isAncestorOf(controls[i])) continue;
      const QRect b = shownRect(controls[j], window);
      EXPECT_FALSE(a.intersects(b)) << describe(controls[i]).toStdString() << " at " << where(a) << " over "
                                    << describe(controls[j]).toStdString() << " at " << where(b);
    }
  }
}

// Resizes the window, lets the layouts settle, saves its picture as `name` and checks `root`.
inline void shoot(const PictureFolder& folder, QWidget* window, QWidget* root, const QString& name, QSize size,
                  const std::function<void()>& settle = {}) {
  window->resize(size);
  QTest::qWait(150);
  if (settle) settle();
  QCoreApplication::processEvents();
  const QString file = QStringLiteral("%1-%2x%3.png").arg(name).arg(size.width()).arg(size.height());
  EXPECT_TRUE(window->grab().save(folder.filePath(file))) << file.toStdString();
  expectLaidOut(root, window, file);
}

inline const QSize kWindowSizes[] = {{800, 600}, {1280, 720}, {1920, 1080}};

}  // namespace screen_pictures
