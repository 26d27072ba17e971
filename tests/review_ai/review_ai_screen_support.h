#pragma once

// What the review plan and AI screen tests share: the application root over the fake service,
// a page pushed onto its navigator, and pictures for a look by eye in
// $MIREVALE_SCREENSHOT_DIR (else a temporary folder of the run).

#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTest>

#include <optional>

#include "support/app_fixture.h"
#include "support/screenshot_dir.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

// The root over the fake service with `page` pushed on top.
struct ScreenHarness {
  AppFixture app;
  std::optional<QCoro::Task<QVariant>> pushed;

  explicit ScreenHarness(LocalMediaLayout layout = LocalMediaLayout::classic) : app(layout) {
    loadThemeFonts(QStringLiteral(MIREVALE_BIN_DIR "/data/tavolt_assets"));
  }

  void push(QWidget* page) {
    pushed.emplace(app.navigator().push(page));
    QTest::qWait(20);
  }

  QString snack() const {
    SnackBar* bar = SnackBar::find(app.top());
    return bar && bar->isVisible() ? bar->text() : QString();
  }

  // So that the next message is told from the last one.
  void dismissSnack() const {
    if (SnackBar* bar = SnackBar::find(app.top())) bar->dismiss();
  }

  // Waits for the snack bar to show `text`.
  bool waitForSnack(const QString& text, int timeoutMs = 5000) const {
    return QTest::qWaitFor([&] { return snack() == text; }, timeoutMs);
  }

  QImage shoot(const QString& name, QSize size) {
    app.view->resize(size);
    QTest::qWait(80);
    return shootWidget(app.view.get(), name);
  }

  // "<prefix>-800", "-1280" and "-1920", at 800x600, 1280x720 and 1920x1080.
  void shootSizes(const QString& prefix) {
    for (const QSize size : {QSize(800, 600), QSize(1280, 720), QSize(1920, 1080)})
      shoot(prefix + u'-' + QString::number(size.width()), size);
  }

  // A dialog is a window of its own: it is drawn by itself.
  static QImage shootWidget(QWidget* widget, const QString& name) {
    const QImage image = widget->grab().toImage();
    EXPECT_TRUE(image.save(QDir(screenshotDir()).filePath(name + ".png")));
    return image;
  }
};

// The open dialog of `type` under `page`, if one is shown.
template <class T = QDialog>
T* openDialogOf(QWidget* page, const QString& name = {}) {
  for (T* dialog : page->findChildren<T*>()) {
    if (dialog->isVisible() && (name.isEmpty() || dialog->objectName() == name)) return dialog;
  }
  return nullptr;
}

inline QAbstractButton* buttonNamed(QWidget* within, const QString& name) {
  return within ? within->findChild<QAbstractButton*>(name) : nullptr;
}

// The button of `within` labelled `text`.
inline QAbstractButton* buttonLabelled(QWidget* within, const QString& text) {
  if (!within) return nullptr;
  for (QAbstractButton* button : within->findChildren<QAbstractButton*>())
    if (button->text() == text) return button;
  return nullptr;
}

// Every text a user could see or hover in `root`: labels, buttons, tool tips, fields' hints.
inline QStringList visibleTexts(QWidget* root) {
  QStringList texts;
  for (QWidget* widget : root->findChildren<QWidget*>()) {
    texts << widget->toolTip() << widget->accessibleName() << widget->whatsThis();
    if (auto* label = qobject_cast<QLabel*>(widget)) texts << label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) texts << button->text();
  }
  return texts;
}
