#pragma once

// Shared by the offline store tests: small courses, answer bodies, the account files as the
// store names them, and one comparable text for how a call ended.

#include <qcoro/qcorotask.h>

#include <QString>
#include <optional>

#include "session/api_exception.h"
#include "base/errors.h"
#include "base/json.h"
#include "courses/offline_learning_store.h"
#include "courses/course.h"
#include "support/await_task.h"
#include "support/qt_printers.h"
#include "support/temp_support_dir.h"

namespace offline_fixture {

inline QString accountFile(qint64 accountId) {
  return QStringLiteral("tovrin-learning-%1.json").arg(accountId);
}
inline const QString identityFile = QStringLiteral("tovrin-offline-profile.json");

// One chapter with `lessons` lessons of `units` units each. Unit ids are 100 * lesson + unit,
// counted from 1, all at revision 1, each with the sentence "It's unit <id> — well done."
// Without "price_cents" unless `price` is given, as a free course may come.
inline JsonObject courseJson(qint64 id, int lessons = 1, int units = 2,
                             std::optional<JsonValue> price = std::nullopt) {
  JsonArray lessonList;
  for (int l = 1; l <= lessons; ++l) {
    JsonArray unitList;
    for (int u = 1; u <= units; ++u) {
      const qint64 unitId = 100 * l + u;
      unitList.append(JsonObject{
          {"id", unitId},
          {"revision", 1},
          {"sentence", QStringLiteral("It's unit %1 — well done.").arg(unitId)},
          {"translation", QStringLiteral("第%1句").arg(unitId)},
      });
    }
    lessonList.append(JsonObject{{"id", l},
                                 {"title", QStringLiteral("Lesson %1").arg(l)},
                                 {"kind", "text"},
                                 {"content", ""},
                                 {"media_url", "https://m.test/a.mp3"},
                                 {"units", std::move(unitList)}});
  }
  JsonObject course{{"id", id}, {"title", QStringLiteral("Course %1").arg(id)}};
  if (price) course.insert("price_cents", *price);
  return JsonObject{{"course", std::move(course)},
                    {"chapters", JsonArray{JsonObject{{"title", "Chapter"},
                                                      {"lessons", std::move(lessonList)}}}}};
}

inline CourseDetail course(qint64 id, int lessons = 1, int units = 2) {
  return CourseDetail::fromJson(courseJson(id, lessons, units));
}

// The answer body as the practice element builds it.
inline JsonObject answerBody(const QString& submissionId, const QString& answer,
                             const QString& mode = QStringLiteral("typing"), qint64 revision = 1,
                             bool usedHint = false) {
  return JsonObject{{"unit_revision", revision},
                    {"mode", mode},
                    {"answer", answer},
                    {"used_hint", usedHint},
                    {"submission_id", submissionId}};
}

inline QString encodedJson(const JsonValue& value) { return QString::fromUtf8(toJson(value)); }

// "ok", "StateError: <text>", "ApiException 409" or the error's type name; a value is dropped.
template <class T>
QString outcome(QCoro::Task<T>&& task) {
  try {
    awaitTask(std::move(task));
    return QStringLiteral("ok");
  } catch (const ApiException& error) {
    return QStringLiteral("ApiException %1").arg(error.statusCode());
  } catch (const StateError& error) {
    return QStringLiteral("StateError: ") + error.message();
  } catch (const MirevaleError& error) {
    return QString::fromLatin1(error.typeName());
  }
}

}  // namespace offline_fixture
