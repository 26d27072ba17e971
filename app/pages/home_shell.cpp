/*
 * Shows the current display name from AppState in a centred plain-text label. The first show
 * inside an AppScope connects AppState::changed to refresh, and every show reads the name again.
 */
#include "pages/home_shell.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app_scope.h"
#include "app_state.h"

HomeShell::HomeShell(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("home-shell"));
  auto* column = new QVBoxLayout(this);
  _greeting = new QLabel(this);
  _greeting->setObjectName(QStringLiteral("home-greeting"));
  _greeting->setTextFormat(Qt::PlainText);
  column->addWidget(_greeting, 0, Qt::AlignCenter);
}

void HomeShell::showEvent(QShowEvent* event) {
  // The scope is reachable only once the shell sits in the root's tree.
  if (!_connected) {
    if (AppState* state = AppScope::maybeOf(this)) {
      connect(state, &AppState::changed, this, &HomeShell::refresh);
      _connected = true;
    }
  }
  refresh();
  QWidget::showEvent(event);
}

void HomeShell::refresh() {
  AppState* state = AppScope::maybeOf(this);
  // Outside any scope the greeting is empty.
  _greeting->setText(state ? state->displayName() : QString());
}
