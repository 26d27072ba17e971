/*
 * Shared helpers of the course screens: a key naming whose courses are shown, and the thin
 * indeterminate bar shown while work runs.
 */
#include "courses/screens/course_screen_parts_p.h"

#include <QProgressBar>

#include "session/app_state.h"

QString courseAccountKey(const AppState& state) {
  if (state.phase() != SessionPhase::signedIn) return QStringLiteral("guest");
  // An id that is not an integer (text, or a missing field) falls back to the display name.
  const JsonValue& id = state.user() ? state.user()->value(QStringLiteral("id")) : JsonValue::null();
  return id.isInteger() ? QString::number(id.toInt64()) : state.displayName();
}

QProgressBar* thinProgressBar(const QString& name, QWidget* parent) {
  auto* bar = new QProgressBar(parent);
  bar->setObjectName(name);
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedHeight(4);
  return bar;
}
