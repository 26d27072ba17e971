#pragma once

// A review plan of the local media half: a named, strictly increasing list of intervals, each
// counted from the start of a sentence's review round (cumulative, not from the last review).

#include <QList>
#include <QString>

#include <chrono>
#include <optional>

#include "base/json.h"

using LocalReviewInterval = std::chrono::milliseconds;
using LocalReviewIntervals = QList<LocalReviewInterval>;

// Immutable and always valid: the constructor throws FormatException with the user's text of
// the first rule broken, so a plan that exists can be scheduled with.
class LocalReviewPlan {
 public:
  static constexpr qint64 minIntervalSeconds = 60;
  static constexpr qint64 maxIntervalSeconds = 315'360'000;  // 3650 days
  static constexpr qsizetype maxIntervals = 64;
  static constexpr qsizetype maxNameLength = 80;  // UTF-16 units, after trimming

  static QString builtInId() { return QStringLiteral("legacy-default"); }
  // A plan just read from the account, before it is saved as a local plan.
  static QString accountSnapshotId() { return QStringLiteral("account-snapshot"); }
  // A plan built only to check what the user typed.
  static QString validationId() { return QStringLiteral("validation"); }

  // Trims the name, then validates.
  LocalReviewPlan(QString id, LocalReviewIntervals intervals, QString name,
                  std::optional<qint64> sourceAccountId = std::nullopt,
                  std::optional<qint64> sourcePlanId = std::nullopt);

  // "旧版标准复习计划": 5m, 30m, 12h, 1d, 2d, 4d, 7d, 15d, 30d, 90d, 180d, 360d. Never stored.
  static const LocalReviewPlan& builtIn();

  const QString& id() const { return _id; }
  const QString& name() const { return _name; }
  const LocalReviewIntervals& intervals() const { return _intervals; }
  // The account and account plan this plan was copied from.
  std::optional<qint64> sourceAccountId() const { return _sourceAccountId; }
  std::optional<qint64> sourcePlanId() const { return _sourcePlanId; }
  bool isBuiltIn() const { return _id == builtInId(); }

  // Throws FormatException with the message of the first rule broken.
  void validate() const;

  // {"id", "name", "intervalSeconds", "sourceAccountId"?, "sourcePlanId"?}: source ids only when
  // set.
  JsonObject toJson() const;
  // Wrong types or intervals outside the range: FormatException "复习计划格式无效"; a source id
  // that is neither an integer nor null: std::invalid_argument; otherwise the rules of validate.
  static LocalReviewPlan fromJson(const JsonObject& map);

  friend bool operator==(const LocalReviewPlan& a, const LocalReviewPlan& b) = default;

 private:
  QString _id;
  QString _name;
  LocalReviewIntervals _intervals;
  std::optional<qint64> _sourceAccountId;
  std::optional<qint64> _sourcePlanId;
};

// Reads what the user types in the plan editor: pieces such as "5m", "12 h" or "1天", separated
// by runs of , ， ; ； or new lines, kept in the order written. Throws FormatException with the
// user's text; the count and order rules of a plan apply to the result.
LocalReviewIntervals parseLocalReviewIntervals(const QString& text);

// The largest whole unit: "2d", "12h", "90m" or "90s". Reads back through
// parseLocalReviewIntervals as the same interval.
QString localReviewIntervalText(LocalReviewInterval interval);
