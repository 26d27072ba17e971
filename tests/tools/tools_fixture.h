#pragma once

// A root over the fake service with the learning tools' and the speaking scenes' routes, for the
// tool screens' tests.

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include "support/app_fixture.h"
#include "support/fake_learning_tools_routes.h"
#include "support/fake_scenes_routes.h"
#include "ui/awaitable_dialog.h"

struct ToolsFixture {
  AppFixture f;
  FakeLearningTools tools{f.service};
  FakeScenes scenes{f.service};

  explicit ToolsFixture(LocalMediaLayout layout = LocalMediaLayout::classic) : f(layout) {}
  // The routes read `tools`: none may run once it is gone.
  ~ToolsFixture() { f.service.clearRoutes(); }

  template <class Page>
  Page* open() {
    auto* page = new Page;
    (void)f.navigator().push(page);
    QCoreApplication::processEvents();
    return page;
  }

  void signInAs(qint64 id) {
    f.routeAccount(id);
    awaitTask(f.state->login(QStringLiteral("user%1").arg(id), QStringLiteral("pw")));
  }

  int requestsTo(QByteArrayView method, const QString& path) const {
    return f.service.count(method, path);
  }
  QByteArray lastQuery(const QString& path) const {
    const QList<FakeRequest> sent = f.service.requestsTo(path);
    return sent.isEmpty() ? QByteArray("<none>") : sent.last().query;
  }
};

// One screen of the tools over the fixture, and its widgets by object name.
template <class Page>
struct ScreenFixture : ToolsFixture {
  QPointer<Page> page;

  using ToolsFixture::ToolsFixture;
  void openSignedIn(qint64 account = 3) {
    f.startSignedIn(account);
    page = open<Page>();
  }
  void openAsGuest() {
    f.startSignedOut();
    page = open<Page>();
  }
  template <class W = QWidget>
  W* child(const QString& name) const {
    return f.find<W>(name, page);
  }
  QAbstractButton* named(const QString& name) const { return child<QAbstractButton>(name); }
};

// True when a visible label or button under `root` reads exactly `text`. Widgets added to a shown
// layout are shown on the next turn of the event loop, so that turn runs first.
inline bool shows(const QWidget* root, const QString& text) {
  QCoreApplication::processEvents();
  for (const QLabel* label : root->findChildren<QLabel*>())
    if (label->isVisibleTo(root) && label->text() == text) return true;
  for (const QAbstractButton* button : root->findChildren<QAbstractButton*>())
    if (button->isVisibleTo(root) && button->text() == text) return true;
  return false;
}

// The message dialog open over `page`, once it is shown.
inline MessageDialog* openMessage(const QWidget* page) {
  MessageDialog* dialog = nullptr;
  waitUntil([&] {
    dialog = page->findChild<MessageDialog*>();
    return dialog && dialog->isVisible();
  });
  return dialog;
}
