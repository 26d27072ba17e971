#pragma once

// The home shell over the fake service with the routes of the learning tools, opened at one of
// the tools' destinations.

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "shell/home_shell.h"
#include "support/app_fixture.h"
#include "support/fake_dictionary_routes.h"
#include "support/fake_notebook_routes.h"
#include "support/fake_statistics_routes.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

struct ShellToolsFixture : AppFixture {
  FakeStatistics statistics{service};
  FakeDictionary dictionary{service};
  FakeNotebooks vocabulary{service, FakeNotebooks::Kind::vocabulary};
  FakeNotebooks sentences{service, FakeNotebooks::Kind::sentences};

  explicit ShellToolsFixture(LocalMediaLayout layout = LocalMediaLayout::classic) : AppFixture(layout) {
    loadThemeFonts(QStringLiteral(MIREVALE_BIN_DIR "/data/tavolt_assets"));  // as the program does
  }

  HomeShell* shell() const { return qobject_cast<HomeShell*>(top()); }

  // Signed in as account 3 (or a guest), the shell showing destination `index`.
  template <class Page>
  Page* open(int index, bool signedIn = true, QSize size = {1280, 720}) {
    if (signedIn) {
      startSignedIn(3, size);
    } else {
      startSignedOut(size);
      click(find(QStringLiteral("login-skip")));
    }
    if (!shell()) return nullptr;
    shell()->selectDestination(index);
    return qobject_cast<Page*>(shell()->currentPage());
  }

  // A dialog that the page opened, once it is shown.
  QDialog* dialog(const QString& name) const {
    QDialog* found = nullptr;
    waitUntil([&] {
      found = find<QDialog>(name);
      return found && found->isVisible();
    });
    return found;
  }

  QString snack() const {
    for (SnackBar* bar : view->findChildren<SnackBar*>())
      if (bar->isVisible()) return bar->text();
    return {};
  }

  bool waitForSnack(const QString& text) const {
    return waitUntil([&] { return snack() == text; });
  }

  // The requests to `path` (method too), as the service got them.
  QList<FakeRequest> sent(QByteArrayView method, const QString& path) const {
    return service.requestsTo(method, path);
  }
};

inline QString labelText(const ShellToolsFixture& f, const QString& name) {
  auto* label = f.find<QLabel>(name);
  return label ? label->text() : QStringLiteral("<missing %1>").arg(name);
}

inline bool shown(const ShellToolsFixture& f, const QString& name) {
  QWidget* widget = f.find(name);
  return widget && widget->isVisible();
}
