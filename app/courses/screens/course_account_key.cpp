/*
 * Picks the key for the account the course screens show: the signed-in profile's integer id, its
 * display name, or "guest".
 */
#include "courses/screens/course_account_key.h"

#include "session/app_state.h"

QString courseAccountKey(const AppState& state) {
  if (state.phase() != SessionPhase::signedIn) return QStringLiteral("guest");
  const JsonValue& id = state.user() ? state.user()->value(QStringLiteral("id")) : JsonValue::null();
  return id.isInteger() ? QString::number(id.toInt64()) : state.displayName();
}
