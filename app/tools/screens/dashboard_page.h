#pragma once

#include <QWidget>

#include <functional>
#include <optional>

#include "base/json.h"
#include "ui/lifetime.h"

class QLabel;
class QPushButton;
class QToolButton;
class ScrollColumn;

namespace dashboard_detail {
class MetricCard;
class MetricGrid;
}  // namespace dashboard_detail

// Home destination 0, "概览". The shell gives exactly one of the two callbacks: opening the
// vocabulary notebooks while signed in ("前往单词本"), the course catalogue for a guest
// ("去看课程"). Signed in it shows the account's learning figures, loaded for the signed-in
// account each time the account changes; a guest sees a welcome with the way to the courses.
class DashboardPage : public QWidget {
  Q_OBJECT
 public:
  explicit DashboardPage(std::function<void()> onOpenVocabulary = {},
                         std::function<void()> onOpenCourses = {}, QWidget* parent = nullptr);

  const std::function<void()>& onOpenVocabulary() const { return _onOpenVocabulary; }
  const std::function<void()>& onOpenCourses() const { return _onOpenCourses; }

  bool loading() const { return _loading; }
  const std::optional<JsonObject>& overview() const { return _overview; }
  const std::optional<QString>& error() const { return _error; }

  // "total_study_time_seconds" as shown: "—", "<m> 分钟" under an hour, else "<h>小时 <m>分".
  static QString durationText(const JsonValue& seconds);
  // Columns of the figure grid for the width it has: 4 from 1050, 2 from 560, else 1.
  static int metricColumns(int width) { return width >= 1050 ? 4 : width >= 560 ? 2 : 1; }

  // Runs the load, as the refresh button and the pull-down do.
  void reload();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void dependenciesChanged();
  OwnedTask<> loadOverview();
  void render();
  QString accountKey() const;

  std::function<void()> _onOpenVocabulary;
  std::function<void()> _onOpenCourses;

  std::optional<JsonObject> _overview;
  std::optional<QString> _error;
  bool _loading = true;
  std::optional<QString> _accountKey;
  int _generation = 0;
  bool _bound = false;

  ScrollColumn* _guest;
  ScrollColumn* _signedIn;
  QToolButton* _refresh;
  QWidget* _spinner;
  QWidget* _messageCard;
  QLabel* _messageText;
  QWidget* _figures;
  QWidget* _emptyVocabulary;
  dashboard_detail::MetricGrid* _grid;
  QList<dashboard_detail::MetricCard*> _cards;
  QList<QLabel*> _cumulative;
};
