/*
 * Builds the vocabulary review screen: a header with a reload button and an exercise choice, a
 * card of the account's review plans, and a card of due words. load fetches both lists together
 * and rebuilds the plan chips and due rows; render only sets text, visibility and enablement from
 * the shared state (_loading, _error, _plans, _due, _answering). answer posts one word's result,
 * drops that word locally, reloads and puts the focus back on the list. createDefaultPlan and
 * activatePlan post to the plans endpoint and then reload. The first load waits for the page's
 * first show.
 */
#include "courses/screens/review_page.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "base/errors.h"
#include "session/api_client.h"
#include "session/api_exception.h"
#include "session/api_path.h"
#include "session/app_state.h"
#include "session/screens/app_scope.h"
#include "ui/accessibility.h"
#include "ui/app_bar.h"
#include "ui/card.h"
#include "ui/circular_spinner.h"
#include "ui/clear_layout.h"
#include "ui/empty_state.h"
#include "ui/glyph_icon.h"
#include "ui/labels.h"
#include "ui/page_header.h"
#include "ui/scroll_column.h"
#include "ui/snack_bar.h"
#include "ui/style.h"

namespace {

// Plan listing, plan creation and activation all use this base; activation appends
// "/<id>/activate".
const QString kPlansPath = QStringLiteral("/api/v1/review/plans");

// Ids may come as any JSON number; the integer part names the entry.
qint64 wholeNumber(const JsonValue& value) {
  // Non-integer numbers are truncated toward zero, so 12.9 gives 12 and -3.7 gives -3.
  return value.isInteger() ? value.toInt64() : qint64(std::trunc(value.toDouble()));
}

// Any due_reason other than "new" or "incorrect", a missing one included, reads as a scheduled
// review.
QString dueReasonText(const QString& reason) {
  if (reason == u"new") return QStringLiteral("新词，开始学习");
  if (reason == u"incorrect") return QStringLiteral("上次答错，立即重学");
  return QStringLiteral("已到计划复习时间");
}

// A missing or non-numeric progress shows "0". A number shows its integer part, so 3.0 shows "3".
QString progressText(const JsonValue& progress) {
  return progress.isNumber() ? QString::number(wholeNumber(progress)) : QStringLiteral("0");
}

// The result is a reference, so `answer` must outlive its use; load copies it at once. A
// non-object answer, or an "items" that is not an array, throws. load then shows the error instead
// of an empty list.
const JsonArray& itemsOf(const JsonValue& answer) {
  if (!answer.isObject() || !answer[QStringLiteral("items")].isArray())
    throw FormatException(QStringLiteral("list without items"));
  return answer[QStringLiteral("items")].toArray();
}

}  // namespace

// Built once on first call. The combo box lists the kinds in this order, and the first value
// matches the default of _exercise.
const QList<std::pair<QString, QString>>& ReviewPage::exerciseKinds() {
  static const QList<std::pair<QString, QString>> kinds{
      {QStringLiteral("lang1_to_lang2"), QStringLiteral("母语 → 目标语")},
      {QStringLiteral("lang2_to_lang1"), QStringLiteral("目标语 → 母语")},
      {QStringLiteral("spell"), QStringLiteral("拼写")},
      {QStringLiteral("voice"), QStringLiteral("语音")},
      {QStringLiteral("handwrite"), QStringLiteral("手写")},
  };
  return kinds;
}

// Stages are numbered from 1 in array order. Stage 1 waits 300 s (5 minutes) and stage 12 waits
// 31104000 s (360 days).
JsonObject ReviewPage::standardPlan() {
  static constexpr qint64 kStageSeconds[] = {300,    1800,    43200,   86400,
                                             172800, 345600,  604800,  1296000,
                                             2592000, 7776000, 15552000, 31104000};
  JsonArray intervals;
  int stage = 1;
  // Each element becomes {review_progress: stage, review_time_seconds: seconds}, giving twelve
  // intervals with review_progress 1 to 12.
  for (const qint64 seconds : kStageSeconds)
    intervals.append(JsonObject{{"review_progress", stage++}, {"review_time_seconds", seconds}});
  return JsonObject{{"name", QStringLiteral("标准复习计划")},
                    {"plan_type", 1},
                    {"intervals", std::move(intervals)}};
}

// Builds the whole widget tree once. Later changes only refill _planColumn and _dueColumn and
// toggle visibility.
ReviewPage::ReviewPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("review-page"));
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new ScrollColumn(900, this);
  scroll->setPadding(24, 16);
  page->addWidget(scroll);
  QWidget* host = scroll->columnWidget();
  QVBoxLayout* column = scroll->column();
  column->setSpacing(16);

  // The desktop has no pull gesture: the reload sits beside the exercise choice.
  auto* trailing = new QWidget;
  auto* trailingRow = new QHBoxLayout(trailing);
  trailingRow->setContentsMargins(0, 0, 0, 0);
  _reload = iconButton(style::glyph::kRefresh, QStringLiteral("刷新"), trailing);
  _reload->setObjectName(QStringLiteral("review-reload"));
  // A reload may start while another load runs. The generation check in load makes the older one
  // drop its results.
  connect(_reload, &QToolButton::clicked, this, [this] { (void)load(); });
  trailingRow->addWidget(_reload);
  _exerciseChoice = new QComboBox(trailing);
  _exerciseChoice->setObjectName(QStringLiteral("review-exercise"));
  _exerciseChoice->setAccessibleName(QStringLiteral("练习方式"));
  _exerciseChoice->setToolTip(QStringLiteral("练习方式"));
  _exerciseChoice->setFixedWidth(190);
  for (const auto& [value, label] : exerciseKinds()) _exerciseChoice->addItem(label, value);
  // Only _exercise changes here, and the next answer sends it. Index -1 (a cleared combo) keeps
  // the last choice.
  connect(_exerciseChoice, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index >= 0) _exercise = _exerciseChoice->itemData(index).toString();
  });
  trailingRow->addWidget(_exerciseChoice);
  column->addWidget(new PageHeader(QStringLiteral("REVIEW"), QStringLiteral("复习"),
                                   QStringLiteral("先复习到期词条，再学习新收藏的单词。"),
                                   trailing, host));

  _errorLabel = wrappedLabel(QString(), "bodyMedium", host);
  _errorLabel->setObjectName(QStringLiteral("review-error"));
  _errorLabel->setStyleSheet(QStringLiteral("color: %1;").arg(style::kReviewErrorText.name()));
  column->addWidget(_errorLabel);

  // The plans card.
  auto* plans = new Card(host);
  plans->setObjectName(QStringLiteral("review-plans"));
  auto* plansHead = new QHBoxLayout();
  plansHead->addWidget(styledLabel(QStringLiteral("当前复习计划"), "titleMedium", plans), 1);
  _createButton = themedButton(QStringLiteral("创建标准计划"), "tonal", plans);
  _createButton->setObjectName(QStringLiteral("review-create-plan"));
  _createButton->setIcon(glyphIcon(style::glyph::kAutoAwesome, _createButton));
  connect(_createButton, &QPushButton::clicked, this, [this] { (void)createDefaultPlan(); });
  plansHead->addWidget(_createButton);
  plans->body()->addLayout(plansHead);
  _noPlans = new EmptyState(style::glyph::kEvent, QStringLiteral("还没有复习计划"),
                            QStringLiteral("可创建与旧版一致的 12 阶段标准计划。"), nullptr, plans);
  _noPlans->setObjectName(QStringLiteral("review-no-plans"));
  plans->body()->addWidget(_noPlans);
  _plansSpinner = new CircularSpinner(36, plans);
  _plansSpinner->setObjectName(QStringLiteral("review-plans-loading"));
  plans->body()->addWidget(_plansSpinner, 0, Qt::AlignHCenter);
  _planChips = new QWidget(plans);
  _planColumn = new QVBoxLayout(_planChips);
  _planColumn->setContentsMargins(0, 8, 0, 0);
  _planColumn->setSpacing(8);
  plans->body()->addWidget(_planChips);
  column->addWidget(plans);

  // The due card.
  auto* due = new Card(host);
  due->setObjectName(QStringLiteral("review-due"));
  auto* dueHead = new QHBoxLayout();
  dueHead->addWidget(styledLabel(QStringLiteral("待学习与复习词条"), "titleMedium", due), 1);
  _dueCount = styledLabel(QStringLiteral("0"), "titleMedium", due, "primary");
  _dueCount->setObjectName(QStringLiteral("review-due-count"));
  dueHead->addWidget(_dueCount);
  due->body()->addLayout(dueHead);
  _spinner = new CircularSpinner(36, due);
  _spinner->setObjectName(QStringLiteral("review-loading"));
  due->body()->addWidget(_spinner, 0, Qt::AlignHCenter);
  _noDue = new EmptyState(style::glyph::kDoneAll, QStringLiteral("今天已经清空"),
                          QStringLiteral("没有待学习的新词或已到期的复习词条。"), nullptr, due);
  _noDue->setObjectName(QStringLiteral("review-no-due"));
  due->body()->addWidget(_noDue);
  _dueRows = new QWidget(due);
  _dueColumn = new QVBoxLayout(_dueRows);
  _dueColumn->setContentsMargins(0, 8, 0, 0);
  _dueColumn->setSpacing(8);
  due->body()->addWidget(_dueRows);
  column->addWidget(due);
  column->addStretch(1);
  // _loading starts true, so this first render shows both spinners and hides the empty states
  // until the first load ends.
  rebuildPlans();
  rebuildDue();
  render();
}

void ReviewPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only the first show starts a load. Later shows keep what is on screen until a reload or an
  // answer.
  if (_started) return;
  _started = true;
  (void)load();
}

void ReviewPage::render() {
  _errorLabel->setText(_error);
  _errorLabel->setVisible(!_error.isEmpty());
  // After a failed load an empty list says nothing about the account: the error and the reload
  // stand alone, and no plan can be created on a guess.
  const bool failed = !_error.isEmpty();
  // Until the plans have arrived nobody knows that there are none: nothing to create meanwhile.
  const bool known = !_loading && !failed;
  // After a successful load with no plans, the create button and the empty state show. While
  // loading or after an error, neither does.
  _createButton->setVisible(_plans.isEmpty() && known);
  _noPlans->setVisible(_plans.isEmpty() && known);
  // The plans spinner shows only while nothing is listed yet. A reload with plans on screen keeps
  // the chips visible instead.
  _plansSpinner->setVisible(_loading && _plans.isEmpty());
  _planChips->setVisible(!_plans.isEmpty());
  _dueCount->setText(QString::number(_due.size()));
  // "0" after a failed load would read as an empty day.
  _dueCount->setVisible(!failed || !_due.isEmpty());
  _spinner->setVisible(_loading);
  _noDue->setVisible(!_loading && _due.isEmpty() && !failed);
  // Due rows are hidden during every load, reloads included, while the due spinner shows.
  _dueRows->setVisible(!_loading && !_due.isEmpty());
  // While an answer is in flight, every listed answer button is disabled. answer also returns
  // early while _answering is set.
  for (QPushButton* button : std::as_const(_answerButtons)) button->setEnabled(!_answering);
}

// Clears and rebuilds one chip per entry of _plans. A plan counts as active only when is_active is
// the JSON value true. The visible label adds the enabled marker to the active chip, while the
// accessible name leaves it out.
void ReviewPage::rebuildPlans() {
  clearLayout(_planColumn);
  for (const JsonValue& plan : _plans) {
    const qint64 id = wholeNumber(plan[QStringLiteral("id")]);
    const bool active = plan[QStringLiteral("is_active")].isBool() &&
                        plan[QStringLiteral("is_active")].toBool();
    const QString name = QStringLiteral("%1，%2 阶段")
                             .arg(plan[QStringLiteral("name")].toString())
                             .arg(plan[QStringLiteral("intervals")].toArray().size());
    QString label = QStringLiteral("%1 · %2 阶段")
                        .arg(plan[QStringLiteral("name")].toString())
                        .arg(plan[QStringLiteral("intervals")].toArray().size());
    if (active) label += QStringLiteral(" · 已启用");
    QPushButton* chip = themedButton(label, active ? "tonal" : "outlined", _planChips);
    chip->setObjectName(QStringLiteral("review-plan-%1").arg(id));
    chip->setIcon(glyphIcon(active ? style::glyph::kCheck : style::glyph::kSchedule, chip));
    // One plan of several is active: read as radio buttons, the active one chosen (its state, not
    // its text, says so).
    chip->setAccessibleName(name);
    ChoiceGroup::mark(chip);
    if (active) {
      // Shown as chosen, but nothing to press: a key or click leaves it chosen.
      chip->setCheckable(true);
      chip->setChecked(true);
      chip->setAttribute(Qt::WA_TransparentForMouseEvents);
      connect(chip, &QPushButton::toggled, chip, [chip](bool on) {
        if (!on) chip->setChecked(true);
      });
    } else {
      // An inactive chip posts an activation. The reload that follows rebuilds every chip, so the
      // newly active plan becomes the checked one.
      connect(chip, &QPushButton::clicked, this, [this, id] { (void)activatePlan(id); });
    }
    _planColumn->addWidget(chip, 0, Qt::AlignLeft);
  }
}

// Builds one row per entry of _due. The row whose item id equals _answering gets a spinner instead
// of buttons, and only rows with buttons add to _answerButtons for render to enable. The word is a
// JSON string as is, or a number as its JSON text; otherwise it is empty.
void ReviewPage::rebuildDue() {
  clearLayout(_dueColumn);
  _answerButtons.clear();
  for (const JsonValue& entry : _due) {
    const JsonValue& item = entry[QStringLiteral("item")];
    const qint64 id = wholeNumber(item[QStringLiteral("id")]);
    const JsonValue& wordValue = item[QStringLiteral("word")];
    const QString word = wordValue.isString()  ? wordValue.toString()
                         : wordValue.isNumber() ? QString::fromUtf8(toJson(wordValue))
                                                : QString();
    auto* row = new Card(_dueRows, 14);
    row->setObjectName(QStringLiteral("review-item-%1").arg(id));
    row->setProperty("variant", QStringLiteral("outlined"));
    auto* line = new QHBoxLayout();
    line->setSpacing(14);
    // An empty word gets a dot, so the badge never stands blank.
    const QString letter = word.isEmpty() ? QStringLiteral("·") : word.left(word.at(0).isHighSurrogate() ? 2 : 1).toUpper();
    QLabel* badge = styledLabel(letter, "titleMedium", row, "primary");
    badge->setObjectName(QStringLiteral("review-badge"));
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(40, 40);
    badge->setStyleSheet(QStringLiteral("border-radius: 20px; border: 2px solid palette(highlight);"));
    line->addWidget(badge, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    QLabel* wordLabel = styledLabel(word, "titleMedium", row);
    QFont bold = wordLabel->font();
    bold.setBold(true);
    wordLabel->setFont(bold);
    texts->addWidget(wordLabel);
    QLabel* reason = wrappedLabel(QString(), "bodyMedium", row, "muted");
    accessibility::setShownText(reason, QStringLiteral("%1 · 进度 %2")
                                            .arg(dueReasonText(entry[QStringLiteral("due_reason")].toString()),
                                                 progressText(item[QStringLiteral("review_progress")])));
    reason->setObjectName(QStringLiteral("review-reason"));
    texts->addWidget(reason);
    line->addLayout(texts, 1);
    if (_answering == id) {
      auto* spinner = new CircularSpinner(20, row);
      spinner->setObjectName(QStringLiteral("review-answering"));
      line->addWidget(spinner, 0, Qt::AlignVCenter);
    } else {
      QPushButton* unknown = themedButton(QStringLiteral("不认识"), "outlined", row);
      unknown->setObjectName(QStringLiteral("review-unknown"));
      QPushButton* known = themedButton(QStringLiteral("认识"), "", row);
      known->setObjectName(QStringLiteral("review-known"));
      // One pair a word: the names say which.
      unknown->setAccessibleName(QStringLiteral("不认识：") + word);
      known->setAccessibleName(QStringLiteral("认识：") + word);
      connect(unknown, &QPushButton::clicked, this, [this, id] { (void)answer(id, false); });
      connect(known, &QPushButton::clicked, this, [this, id] { (void)answer(id, true); });
      line->addWidget(unknown, 0, Qt::AlignVCenter);
      line->addWidget(known, 0, Qt::AlignVCenter);
      _answerButtons << unknown << known;
    }
    row->body()->addLayout(line);
    _dueColumn->addWidget(row);
  }
}

// Each call raises _loads and keeps its own value. Once both requests are done, a load that is no
// longer the latest returns without touching state; the latest one clears _loading.
OwnedTask<> ReviewPage::load() {
  const int generation = ++_loads;
  // Words answered while this load runs may still be in its answer.
  const qsizetype acceptedBefore = _accepted.size();
  _loading = true;
  _error.clear();
  render();
  ApiClient& api = AppScope::of(this).api();
  try {
    // Both at once; either failing fails the load.
    QCoro::Task<JsonValue> plansRequest = api.request(kPlansPath + QStringLiteral("?limit=100"));
    QCoro::Task<JsonValue> dueRequest =
        api.request(QStringLiteral("/api/v1/review/vocabulary/due?include_new=true&limit=100"));
    // Both requests are awaited even when the first fails. The plans failure is kept over the due
    // failure.
    std::exception_ptr failure;
    JsonValue plans;
    JsonValue due;
    try {
      plans = co_await std::move(plansRequest);
    } catch (...) {
      failure = std::current_exception();
    }
    try {
      due = co_await std::move(dueRequest);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    // A stale load returns before rethrowing, so its error is never shown either.
    if (generation != _loads) co_return;
    if (failure) std::rethrow_exception(failure);
    // An answer without its list ({}, "items": null, an empty body) is a failed load, not an
    // empty account: showing "no plans" would offer to create a second standard plan.
    _plans = itemsOf(plans);
    _due = itemsOf(due);
    for (qsizetype i = acceptedBefore; i < _accepted.size(); ++i)
      if (const qsizetype at = dueIndexOf(_accepted.at(i)); at >= 0) _due.removeAt(at);
    rebuildPlans();
    rebuildDue();
  } catch (...) {
    // On failure _plans and _due keep their previous contents, and render hides the empty states
    // and the "0" count.
    _error = errorMessage(std::current_exception());
  }
  _loading = false;
  render();
}

// Handles one answer at a time. The row shows a spinner while the answer is posted with a fresh
// idempotency key. On success the word is recorded in _accepted and removed locally, a message
// shows, and the page reloads. On failure only the message shows, and the word stays.
OwnedTask<> ReviewPage::answer(qint64 itemId, bool correct) {
  if (_answering) co_return;
  // Where the word stands: afterwards the word that takes its place gets the focus.
  const qsizetype place = dueIndexOf(itemId);
  _answering = itemId;
  rebuildDue();
  render();
  try {
    const JsonValue answer = co_await AppScope::of(this).api().post(
        QStringLiteral("/api/v1/review/vocabulary/items/%1/answers")
            .arg(apiPathSegment(QString::number(itemId))),
        JsonObject{{"exercise", _exercise}, {"correct", correct}},
        {{QStringLiteral("Idempotency-Key"), newRequestId()}});
    // Taken by the service: the word leaves the list now, so a reload that fails, or one that
    // was asked before the answer, cannot leave it there to be answered a second time. The
    // reload brings what is due now.
    _accepted.append(itemId);
    if (const qsizetype at = dueIndexOf(itemId); at >= 0) _due.removeAt(at);
    SnackBar::show(this, correct ? QStringLiteral("回答正确，进度 %1")
                                       .arg(progressText(answer[QStringLiteral("review_progress")]))
                                 : QStringLiteral("已加入待重学队列"));
    // _answering still holds the id during this reload, so the reload's render keeps the other
    // answer buttons disabled.
    co_await load();
  } catch (...) {
    SnackBar::show(this, errorMessage(std::current_exception()));
  }
  _answering.reset();
  rebuildDue();
  render();
  // After a success the next word has moved into `place`. After a failure the same word is still
  // there.
  focusDueEntry(place, correct);
}

// Linear scan comparing the integer part of each entry's item.id. The first match wins.
qsizetype ReviewPage::dueIndexOf(qint64 itemId) const {
  for (qsizetype i = 0; i < _due.size(); ++i)
    if (wholeNumber(_due.at(i)[QStringLiteral("item")][QStringLiteral("id")]) == itemId) return i;
  return -1;
}

// Moves the focus only when none is set, or it is on the page itself, on an ancestor of the page,
// or inside the due rows. The row index is clamped to the last row: place 4 with three rows left
// picks index 2. With place -1 or no rows left, the reload button gets the focus.
void ReviewPage::focusDueEntry(qsizetype place, bool known) {
  // Only the focus the answer took away: one the learner moved meanwhile stays where it is.
  QWidget* focus = QApplication::focusWidget();
  if (focus && focus != this && !focus->isAncestorOf(this) && !_dueRows->isAncestorOf(focus)) return;
  QWidget* target = _reload;
  if (place >= 0 && !_due.isEmpty()) {
    QLayoutItem* row = _dueColumn->itemAt(int(std::min(place, _due.size() - 1)));
    if (QWidget* button = row && row->widget()
                              ? row->widget()->findChild<QWidget*>(
                                    known ? QStringLiteral("review-known") : QStringLiteral("review-unknown"))
                              : nullptr)
      target = button;
  }
  target->setFocus(Qt::OtherFocusReason);
  revealInScrollArea(target);
}

// Posts standardPlan(). On success it shows a message and reloads, so the new plan appears as a
// chip.
OwnedTask<> ReviewPage::createDefaultPlan() {
  // No busy state: each press sends one creation.
  try {
    co_await AppScope::of(this).api().post(kPlansPath, standardPlan());
    SnackBar::show(this, QStringLiteral("标准复习计划已创建并启用"), 4000);
    co_await load();
  } catch (...) {
    SnackBar::show(this, errorMessage(std::current_exception()));
  }
}

// The message shows after the reload. load reports its own request failures on the page, so this
// catch sees only failures of the activation itself.
OwnedTask<> ReviewPage::activatePlan(qint64 planId) {
  try {
    co_await AppScope::of(this).api().post(
        kPlansPath + u'/' + apiPathSegment(QString::number(planId)) + QStringLiteral("/activate"));
    co_await load();
    SnackBar::show(this, QStringLiteral("复习计划已启用"), 4000);
  } catch (...) {
    SnackBar::show(this, errorMessage(std::current_exception()));
  }
}
