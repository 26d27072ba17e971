#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <optional>

#include "review_ai/local_review_plan.h"
#include "ui/lifetime.h"

class LocalReviewSettings;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class AppState;

// The user's text of a failure of a plan action.
QString localReviewErrorText(const std::exception_ptr& error);

// The review plan screen "本地媒体复习计划": lists the local review plans, creates, copies,
// edits, deletes and activates them, and copies the signed-in account's active plan as a new
// local plan. It works on the settings it is given, or on the shared ones, and shows only what
// the holder holds.
class LocalReviewSettingsPage : public QWidget {
  Q_OBJECT
 public:
  explicit LocalReviewSettingsPage(LocalReviewSettings* settings = nullptr,
                                   QWidget* parent = nullptr);
  ~LocalReviewSettingsPage() override;
  // The holder given to the constructor; null means the shared one.
  LocalReviewSettings* settings() const { return _settingsArgument; }

  bool busy() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  struct PlanCard;

  void render();
  void renderCards();
  PlanCard* cardFor(const LocalReviewPlan& plan);
  std::optional<qint64> signedInAccount() const;
  void notify(const QString& text);

  OwnedTask<> activate(LocalReviewPlan plan);
  OwnedTask<> remove(LocalReviewPlan plan);
  OwnedTask<> edit(std::optional<LocalReviewPlan> plan, bool copy);
  OwnedTask<> importActive();

  LocalReviewSettings* _settingsArgument;
  LocalReviewSettings& _settings;
  QPointer<AppState> _app;
  bool _importing = false;

  QPushButton* _create;
  QPushButton* _import;
  QLabel* _account;
  QProgressBar* _progress;
  QWidget* _errorRow;
  QLabel* _error;
  QPushButton* _reload;
  QVBoxLayout* _cards;
  QHash<QString, PlanCard*> _planCards;
};
