/*
 * Shows the learning report for a 7, 30 or 90 day range and edits the daily goal. loadReport
 * fetches through loadOwned, which tracks _status. It stores the report object, fills the goal
 * inputs from it and calls showReport, which writes today's progress, four figures and one card
 * per studied day. render toggles visibility and enabled states from _status.loading, _saving and
 * whether the report has "today" and "goal" objects. saveGoal checks the inputs, sends a PATCH
 * with the device's UTC offset and waits for a fresh report before it clears _saving. Range chips
 * and refresh do nothing while a load or a save is running.
 */
#include "tools/screens/learning_report_page.h"

#include <QButtonGroup>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "tools/learning_values.h"
#include "tools/screens/tool_screen_parts_p.h"
#include "ui/accessibility.h"
#include "ui/card.h"
#include "ui/form_field.h"
#include "ui/labels.h"
#include "ui/progress_bars.h"
#include "ui/text_limits.h"

namespace {

// Target of the goal PATCH.
const QString kGoalPath = QStringLiteral("/api/v1/learning/goal");
// Scale the progress bars use. A fraction of 0.4567 becomes 457 of 1000.
constexpr int kBarSteps = 1000;
// Three characters are enough for the largest accepted targets, 200 and 180.
constexpr int kGoalInputLength = 3;
// Each range becomes a chip whose button-group id is its day count.
constexpr int kRanges[] = {7, 30, 90};

// Rounds to the nearest step, so 0.25 sets 250.
void setFraction(QProgressBar* bar, double fraction) {
  bar->setValue(int(std::lround(fraction * kBarSteps)));
}

// A missing or non-numeric value counts as 0; a missing target therefore passes 0 to
// progressFraction.
double numberOf(const JsonValue& value) { return value.isNumber() ? value.toDouble() : 0; }

// A goal target as the input shows it; nothing for a goal without it.
QString inputText(const JsonValue& value) { return value.isNull() ? QString() : shownText(value); }

}  // namespace

// The shared frame's refresh is ignored while a report load or goal save runs.
LearningReportPage::LearningReportPage(QWidget* parent) : QWidget(parent), OwnedLearningState(this) {
  setObjectName(QStringLiteral("learning-report-page"));
  const AccountPage frame = buildAccountPage(
      this,
      {QStringLiteral(u"学习报告"), QStringLiteral(u"刷新报告"), QStringLiteral("learning-report"),
       QStringLiteral(u"请登录后查看个人学习报告。")},
      [this] {
        if (!_status.loading && !_saving) load();
      });
  _refresh = frame.refresh;
  _signInHint = frame.signInHint;
  QWidget* host = frame.host;
  QVBoxLayout* column = frame.column;

  _progress = thinProgressBar(QStringLiteral("learning-report-progress"), QStringLiteral(u"学习报告加载进度"), host);
  column->addWidget(_progress);
  _errorLabel = errorLine(host, QStringLiteral("learning-report-error"));
  column->addWidget(_errorLabel);
  // Holds the success message from saveGoal and stays hidden while empty.
  _noticeLabel = wrappedLabel(QString(), "bodyMedium", host, "primary");
  _noticeLabel->setObjectName(QStringLiteral("learning-report-notice"));
  column->addWidget(_noticeLabel);

  // Everything that depends on the report lives under _goal; render shows it only once the report
  // has "today" and "goal" objects.
  _goal = new QWidget(host);
  _goal->setObjectName(QStringLiteral("learning-report-goal"));
  auto* goal = new QVBoxLayout(_goal);
  goal->setContentsMargins(0, 0, 0, 0);
  goal->setSpacing(12);
  column->addWidget(_goal);

  auto* today = new Card(_goal, 20);
  _heading = styledLabel(QString(), "titleLarge", today);
  _heading->setObjectName(QStringLiteral("learning-report-heading"));
  today->body()->addWidget(_heading);
  _unitsLine = wrappedLabel(QString(), "bodyLarge", today);
  _unitsLine->setObjectName(QStringLiteral("learning-report-units"));
  today->body()->addWidget(_unitsLine);
  // Both goal bars receive kBarSteps, matching the values setFraction writes.
  _unitsBar = thinProgressBar(QStringLiteral("learning-report-units-bar"), QStringLiteral(u"今日课时目标进度"), today, kBarSteps);
  today->body()->addWidget(_unitsBar);
  _timeLine = wrappedLabel(QString(), "bodyLarge", today);
  _timeLine->setObjectName(QStringLiteral("learning-report-time"));
  today->body()->addWidget(_timeLine);
  _timeBar = thinProgressBar(QStringLiteral("learning-report-time-bar"), QStringLiteral(u"今日学习时长目标进度"), today, kBarSteps);
  today->body()->addWidget(_timeBar);
  goal->addWidget(today);

  // Four figures side by side, two by two where the column is narrow.
  auto* figures = new QGridLayout();
  figures->setSpacing(12);
  const auto figure = [&](const char* name, int index) {
    auto* card = new Card(_goal, 16);
    QLabel* label = wrappedLabel(QString(), "titleMedium", card);
    label->setObjectName(QStringLiteral("learning-report-") + QLatin1String(name));
    card->body()->addWidget(label);
    figures->addWidget(card, 0, index);
    return label;
  };
  _attemptsFigure = figure("attempts", 0);
  _accuracyFigure = figure("accuracy", 1);
  _streakFigure = figure("streak", 2);
  _pendingFigure = figure("pending", 3);
  goal->addLayout(figures);

  goal->addWidget(dividerLine(_goal));
  auto* inputs = new QHBoxLayout();
  inputs->setSpacing(16);
  // Each input hints for digits, caps typing at three characters and saves on Enter.
  const auto goalInput = [&](const QString& label, const char* name) {
    auto* field = new FormField(label, _goal);
    field->setFieldName(QStringLiteral("learning-report-") + QLatin1String(name));
    field->edit()->setInputMethodHints(Qt::ImhDigitsOnly);
    limitTyping(field->edit(), kGoalInputLength);
    connect(field->edit(), &QLineEdit::returnPressed, this, [this] { (void)saveGoal(); });
    inputs->addWidget(field, 1);
    return field;
  };
  _unitsInput = goalInput(QStringLiteral(u"每天独立答对几句"), "target-units");
  _minutesInput = goalInput(QStringLiteral(u"每天学习几分钟"), "target-minutes");
  goal->addLayout(inputs);
  _saveButton = themedButton(QStringLiteral(u"保存目标"), "", _goal);
  _saveButton->setObjectName(QStringLiteral("learning-report-save"));
  connect(_saveButton, &QPushButton::clicked, this, [this] { (void)saveGoal(); });
  goal->addWidget(_saveButton, 0, Qt::AlignLeft);

  auto* ranges = new QHBoxLayout();
  ranges->setSpacing(8);
  _ranges = new QButtonGroup(this);
  _ranges->setExclusive(true);
  // The initial _days is 30, so that chip starts checked.
  for (const int days : kRanges) {
    auto* chip = new QPushButton(QStringLiteral(u"最近 %1 天").arg(days), _goal);
    chip->setObjectName(QStringLiteral("learning-report-range-%1").arg(days));
    chip->setProperty("chip", true);
    chip->setCheckable(true);
    chip->setChecked(days == _days);
    _ranges->addButton(chip, days);
    ranges->addWidget(chip);
  }
  ranges->addStretch(1);
  // idClicked hands over the chip's id, which is its day count.
  connect(_ranges, &QButtonGroup::idClicked, this, [this](int days) { chooseRange(days); });
  goal->addLayout(ranges);

  _history = new QVBoxLayout();
  _history->setSpacing(8);
  goal->addLayout(_history);
  goal->addWidget(wrappedLabel(
      QStringLiteral(u"同一句在不同模式答对，当天句数只计一次。提示答案不计入独立正确率，手工完成课时不等于句子掌握。"),
      "bodySmall", _goal, "muted"));
  column->addStretch(1);
  // With no report yet, showReport only clears the history and returns early.
  showReport();
  render();
}

// _days is not reset, so a new account sees the range already chosen. showReport removes the
// previous account's history cards.
void LearningReportPage::resetAccount() {
  _report.reset();
  _status = {};
  _notice.reset();
  _unitsInput->edit()->clear();
  _minutesInput->edit()->clear();
  _saving = false;
  showReport();
}

void LearningReportPage::load() { (void)loadReport(); }

// A value outside 7, 30 or 90 falls back to 30.
void LearningReportPage::chooseRange(int days) {
  if (_status.loading || _saving) return;
  _days = (days == 7 || days == 30 || days == 90) ? days : 30;
  load();
}

// The success callback overwrites both inputs with the stored goal, replacing anything typed but
// not saved. A null target leaves its input empty.
OwnedTask<> LearningReportPage::loadReport() {
  return loadOwned(_status, QStringLiteral("/api/v1/learning/report?days=%1").arg(_days),
                   JsonValue::Type::Object, [this](JsonValue report) {
                     _report = std::move(report);
                     const JsonValue& goal = (*_report)["goal"];
                     _unitsInput->edit()->setText(inputText(goal["target_units"]));
                     _minutesInput->edit()->setText(inputText(goal["target_minutes"]));
                     showReport();
                   });
}

OwnedTask<> LearningReportPage::saveGoal() {
  // A guest, a running save or a running load returns without reading the inputs.
  if (_saving || _status.loading || !accountId()) co_return;
  const std::optional<qint64> units = parseWholeNumber(_unitsInput->text());
  const std::optional<qint64> minutes = parseWholeNumber(_minutesInput->text());
  // Both targets must be whole numbers, units 1–200 and minutes 1–180. "0", "250" or "abc" sets
  // the inline error and sends nothing.
  if (!units || *units < 1 || *units > 200 || !minutes || *minutes < 1 || *minutes > 180) {
    _status.error = QStringLiteral(u"目标需为1–200句、1–180分钟");
    render();
    co_return;
  }
  const Binding bound = binding();
  _saving = true;
  _status.error.reset();
  _notice.reset();
  render();
  // The offset in minutes comes from the device's current local time, as utcOffsetMinutes computes
  // it.
  const JsonValue body = JsonObject{
      {QStringLiteral("target_units"), *units},
      {QStringLiteral("target_minutes"), *minutes},
      {QStringLiteral("utc_offset_minutes"), utcOffsetMinutes(QDateTime::currentDateTime())}};
  const ServiceAnswer answer =
      co_await askService(*this, kGoalPath, std::nullopt, QStringLiteral("PATCH"), body);
  // If the binding changed during the request, the method returns at once and touches nothing
  // more.
  if (!bound.current()) co_return;
  if (!answer.value) {
    _status.error = answer.failure;
  } else {
    // The notice is set before the reload so it appears with the refreshed report. _saving stays
    // true through the reload, keeping the save button, chips and refresh disabled.
    _notice = QStringLiteral(u"每日目标已保存");
    co_await loadReport();
    if (!bound.current()) co_return;
  }
  _saving = false;
  render();
}

// Redraws every report-derived widget from _report; the history cards are rebuilt each time.
void LearningReportPage::showReport() {
  clearLayout(_history);
  // An absent report is read as a null value, so both lookups below fail their object checks.
  const JsonValue& report = _report ? *_report : JsonValue::null();
  const JsonValue& today = report["today"];
  const JsonValue& goal = report["goal"];
  // Without both objects the previous texts stay, but _goal is hidden by render.
  if (!today.isObject() || !goal.isObject()) return;

  accessibility::setShownText(_heading, QStringLiteral(u"今日目标 · ") + shownText(today["date"]));
  _unitsLine->setText(QStringLiteral(u"独立答对 %1 / %2 句")
                          .arg(shownText(today["independent_units"]), shownText(goal["target_units"])));
  // The units bar compares independent_units with target_units. The time bar compares seconds with
  // target minutes × 60, so a 20-minute target is measured against 1200 seconds.
  setFraction(_unitsBar, progressFraction(today["independent_units"], numberOf(goal["target_units"])));
  _timeLine->setText(QStringLiteral(u"有效学习 %1 / %2 分钟")
                         .arg(minutesText(today["seconds"]), shownText(goal["target_minutes"])));
  setFraction(_timeBar, progressFraction(today["seconds"], numberOf(goal["target_minutes"]) * 60));

  // The same attempt count feeds the figure and the accuracy text.
  const qint64 attempts = wholeNumberOf(today["attempts"]);
  _attemptsFigure->setText(QStringLiteral(u"今日练习 %1 次").arg(attempts));
  _accuracyFigure->setText(
      QStringLiteral(u"独立正确率 ") +
      independentAccuracyText(attempts, wholeNumberOf(today["assisted_attempts"]),
                              wholeNumberOf(today["independent_correct"])));
  _streakFigure->setText(QStringLiteral(u"连续 %1 天").arg(shownText(report["streak_days"])));
  _pendingFigure->setText(QStringLiteral(u"待巩固 %1 项").arg(shownText(report["pending_reviews"])));

  // The newest day first, only the days studied.
  const JsonArray& history = report["history"].toArray();
  QWidget* host = _goal;
  int row = 0;
  // Reads the history array from its last element, so the last day listed shows first.
  for (qsizetype i = history.size() - 1; i >= 0; --i) {
    const JsonValue& day = history.at(i);
    // A day with neither attempts > 0 nor seconds > 0 is skipped. row counts only the cards shown,
    // so the first card shown is day-0.
    if (!(numberOf(day["attempts"]) > 0) && !(numberOf(day["seconds"]) > 0)) continue;
    auto* card = new Card(host, 14);
    card->setObjectName(QStringLiteral("learning-report-day-%1").arg(row++));
    auto* line = new QHBoxLayout();
    auto* left = new QVBoxLayout();
    left->setSpacing(2);
    left->addWidget(styledLabel(shownText(day["date"]), "titleSmall", card));
    QLabel* counts = wrappedLabel(QString(), "bodySmall", card, "muted");
    accessibility::setShownText(counts, QStringLiteral(u"练习 %1 次 · 使用提示 %2 次")
                                            .arg(shownText(day["attempts"]), shownText(day["assisted_attempts"])));
    left->addWidget(counts);
    line->addLayout(left, 1);
    auto* right = new QVBoxLayout();
    right->setSpacing(2);
    QLabel* units = styledLabel(QStringLiteral(u"独立答对 %1 句").arg(shownText(day["independent_units"])),
                                "labelLarge", card);
    units->setAlignment(Qt::AlignRight);
    QLabel* time = styledLabel(QStringLiteral(u"%1 分钟").arg(minutesText(day["seconds"])), "bodySmall",
                               card, "muted");
    time->setAlignment(Qt::AlignRight);
    right->addWidget(units);
    right->addWidget(time);
    line->addLayout(right);
    card->body()->addLayout(line);
    _history->addWidget(card);
  }
}

// Busy covers both a report load and a goal save.
void LearningReportPage::render() {
  const bool busy = _status.loading || _saving;
  _signInHint->setVisible(!accountId());
  _refresh->setEnabled(!busy);
  _progress->setVisible(_status.loading);
  showOptional(_errorLabel, _status.error);
  showOptional(_noticeLabel, _notice);
  const JsonValue& report = _report ? *_report : JsonValue::null();
  // Same condition as the early return in showReport.
  _goal->setVisible(report["today"].isObject() && report["goal"].isObject());
  _saveButton->setText(_saving ? QStringLiteral(u"正在保存…") : QStringLiteral(u"保存目标"));
  _saveButton->setEnabled(!busy);
  // Each render re-checks the chip matching _days, so the check follows the range actually loaded.
  for (QAbstractButton* chip : _ranges->buttons()) {
    chip->setEnabled(!busy);
    chip->setChecked(_ranges->id(chip) == _days);
  }
}
