#pragma once

// The local review plans: which are stored, which is active, and their file
// "local_review_plans.json" in the application support directory. One shared holder serves the
// whole process; the built-in plan is always listed first and never stored.

#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "base/async.h"
#include "base/clock.h"
#include "review_ai/local_review_plan.h"

class ApiClient;

// What is in force: the stored plans in stored order and the active plan's id. The constructor
// refuses more than 100 plans, two plans of one id, a stored built-in plan and an active id that
// is neither the built-in one nor stored: FormatException "本机复习计划配置无效".
class LocalReviewConfiguration {
 public:
  static constexpr qsizetype maxPlans = 100;

  LocalReviewConfiguration(QString activeId, QList<LocalReviewPlan> plans);
  // The built-in plan active, nothing stored.
  static LocalReviewConfiguration defaults();

  const QString& activeId() const { return _activeId; }
  const QList<LocalReviewPlan>& plans() const { return _plans; }

  friend bool operator==(const LocalReviewConfiguration& a,
                         const LocalReviewConfiguration& b) = default;

 private:
  QString _activeId;
  QList<LocalReviewPlan> _plans;
};

// The file {"version": 1, "activeId", "plans": [...]}. Reads and writes run on a worker.
class FileLocalReviewStore {
 public:
  static constexpr qint64 maxFileBytes = 1'048'576;

  explicit FileLocalReviewStore(DirectoryProvider directory);

  // No file gives the defaults. A file over the cap: FormatException "本机复习计划文件过大"; a
  // wrong shape: "本机复习计划配置无效" or the plan's own format errors; I/O: FileSystemError.
  QCoro::Task<LocalReviewConfiguration> read() const;
  // Through "<file>.next" and a rename, so a failure leaves the old file as it was.
  QCoro::Task<void> write(LocalReviewConfiguration configuration) const;

  // The file's path; creates the support directory with its parents first.
  QString filePath() const;

 private:
  DirectoryProvider _directory;
};

// The shared holder of the review plans, a change notifier. A failed read never reaches a
// caller: the plans in force stay, errorText() tells the user, and every change is refused until
// a reload succeeds, so the stored file is never replaced by a fallback. Loads and changes run
// one after another, and a change builds on the configuration in force when its turn comes.
class LocalReviewSettings : public QObject {
  Q_OBJECT
 public:
  // For tests and tools; the application uses shared().
  explicit LocalReviewSettings(FileLocalReviewStore store, QObject* parent = nullptr);
  ~LocalReviewSettings() override;

  // The one instance of the process, on the real application support directory; created on
  // first use and never destroyed.
  static LocalReviewSettings& shared();

  // Why a change failed when the plans file could not be written: the StateError's message.
  static QString writeFailedText();

  const LocalReviewConfiguration& configuration() const;
  // The built-in plan, then the stored plans in stored order.
  QList<LocalReviewPlan> plans() const;
  // Always one of plans().
  LocalReviewPlan activePlan() const;
  bool loading() const;
  bool saving() const;
  // The user's text of the last failed load; empty when none.
  const QString& errorText() const;
  bool loadFailed() const;
  // The latest load; none before the first one (readers treat that as done). Any number of
  // callers may await it; it never fails.
  std::optional<SharedFuture<void>> ready() const;

  // Reads the file once: without `reload` the latest load is awaited again. Never fails.
  QCoro::Task<void> load(bool reload = false);

  // A new plan without `id` (ids are "local-<microseconds>-<counter>"); with `id` the stored plan
  // of that id is replaced, and moves to the end of the list. Validation fails before anything
  // changes; the built-in id, an id no longer stored and a failed write fail with StateError.
  QCoro::Task<LocalReviewPlan> savePlan(QString name, LocalReviewIntervals intervals, bool activate,
                                        std::optional<qint64> sourceAccountId,
                                        std::optional<qint64> sourcePlanId,
                                        std::optional<QString> id = std::nullopt);
  // Removing the active plan makes the built-in plan active; the built-in plan cannot go.
  QCoro::Task<void> remove(QString id);
  QCoro::Task<void> activate(QString id);

 signals:
  // After every change of configuration, loading, saving or errorText.
  void changed();

 private:
  struct State;
  std::shared_ptr<State> _state;
};

// The signed-in account's active review plan, read page by page (100 plans a page, at most
// 10,000), as a plan with id "account-snapshot" and the account and plan as its source; none
// when the account has no active plan. Service failures pass through as they are; progresses
// that are not 1, 2, …, n: FormatException "账号计划的复习阶段不连续"; an answer of another shape:
// std::invalid_argument.
QCoro::Task<std::optional<LocalReviewPlan>> readActiveAccountReviewPlan(ApiClient& client,
                                                                        qint64 accountId);
