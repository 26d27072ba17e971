/*
 * Builds the groups screen and runs its service calls under the account binding of
 * `OwnedLearningState`. Three actions go through `sendAction()`: creating, joining and opening a
 * group, plus renewing its code and toggling the leaderboard. Only one may run at a time, guarded
 * by `_busy`. Each success replaces `_detail`, rebuilds the detail area with `showDetail()`, then
 * awaits `loadList()` so the list reflects the change before `_busy` clears. `loadList()` runs on
 * its own counter, so only the newest list answer is shown. `render()` applies `_busy`,
 * `_listLoading` and `_kind` to the controls, including every control recorded in `_locked`.
 */
#include "tools/screens/learning_groups_page.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "courses/screens/course_detail_page.h"
#include "session/api_path.h"
#include "tools/learning_values.h"
#include "tools/screens/tool_screen_parts_p.h"
#include "ui/accessibility.h"
#include "ui/card.h"
#include "ui/circular_spinner.h"
#include "ui/form_field.h"
#include "ui/labels.h"
#include "ui/navigator.h"
#include "ui/progress_bars.h"
#include "ui/style.h"
#include "ui/text_limits.h"

namespace {

const QString kGroupsPath = QStringLiteral("/api/v1/learning/groups");
// Typing limits for the group name and the invite code fields.
constexpr int kNameLength = 160;
constexpr int kCodeLength = 24;

}  // namespace

LearningGroupsPage::LearningGroupsPage(QWidget* parent) : QWidget(parent), OwnedLearningState(this) {
  setObjectName(QStringLiteral("learning-groups-page"));
  const AccountPage frame = buildAccountPage(
      this,
      {QStringLiteral(u"班级与小组"), QStringLiteral(u"刷新小组"), QStringLiteral("learning-groups"),
       QStringLiteral(u"请登录后查看自己的小组和作业。")},
      [this] {
        // Refresh is refused while an action runs, because that action already reloads the list
        // when it finishes.
        if (!_busy) load();
      });
  _refresh = frame.refresh;
  _signInHint = frame.signInHint;
  QWidget* host = frame.host;
  QVBoxLayout* column = frame.column;

  _errorLabel = errorLine(host, QStringLiteral("learning-groups-error"));
  column->addWidget(_errorLabel);
  _progress = thinProgressBar(QStringLiteral("learning-groups-progress"), QStringLiteral(u"学习小组加载进度"), host);
  column->addWidget(_progress);

  _create = new FoldingSection(QStringLiteral(u"创建班级或小组"), QStringLiteral("learning-groups-create"), host);
  _name = new FormField(QStringLiteral(u"名称"), _create);
  _name->setFieldName(QStringLiteral("learning-groups-name"));
  limitTyping(_name->edit(), kNameLength);
  _create->content()->addWidget(_name);
  auto* kinds = new QHBoxLayout();
  kinds->setSpacing(8);
  _kinds = new QButtonGroup(this);
  const auto kindChip = [&](const QString& label, const QString& value) {
    auto* chip = new QPushButton(label, _create);
    chip->setObjectName(QStringLiteral("learning-groups-kind-") + value);
    chip->setProperty("chip", true);
    chip->setCheckable(true);
    chip->setProperty("kind", value);
    _kinds->addButton(chip);
    kinds->addWidget(chip);
  };
  kindChip(QStringLiteral(u"学习小组"), QStringLiteral("group"));
  kindChip(QStringLiteral(u"班级"), QStringLiteral("class"));
  kinds->addStretch(1);
  connect(_kinds, &QButtonGroup::buttonClicked, this, [this](QAbstractButton* chip) {
    const QString value = chip->property("kind").toString();
    // A chip without a kind property falls back to "group", so `_kind` is never empty.
    _kind = value.isEmpty() ? QStringLiteral("group") : value;
    // `render()` re-checks the chip that matches `_kind` and unchecks the others.
    render();
  });
  _create->content()->addLayout(kinds);
  _createButton = themedButton(QStringLiteral(u"创建"), "", _create);
  _createButton->setObjectName(QStringLiteral("learning-groups-create-button"));
  connect(_createButton, &QPushButton::clicked, this, [this] {
    (void)sendAction(kGroupsPath, QStringLiteral("POST"),
               JsonValue(JsonObject{{QStringLiteral("title"), _name->text().trimmed()},
                                    {QStringLiteral("kind"), _kind}}));
  });
  _create->content()->addWidget(_createButton, 0, Qt::AlignLeft);
  column->addWidget(_create);

  auto* join = new QHBoxLayout();
  join->setSpacing(12);
  join->setContentsMargins(12, 0, 12, 0);  // in line with the fields of the section above
  _code = new FormField(QStringLiteral(u"邀请码"), host);
  _code->setFieldName(QStringLiteral("learning-groups-code"));
  limitTyping(_code->edit(), kCodeLength);
  join->addWidget(_code, 1);
  _joinButton = themedButton(QStringLiteral(u"加入小组"), "tonal", host);
  _joinButton->setObjectName(QStringLiteral("learning-groups-join"));
  connect(_joinButton, &QPushButton::clicked, this, [this] {
    (void)sendAction(kGroupsPath + QStringLiteral("/join"), QStringLiteral("POST"),
               JsonValue(JsonObject{{QStringLiteral("code"), _code->text().trimmed()}}));
  });
  join->addWidget(_joinButton, 0, Qt::AlignBottom);
  column->addLayout(join);

  // While the list is on its way an empty area would read as "no groups".
  _listSpinner = new CircularSpinner(36, host);
  _listSpinner->setObjectName(QStringLiteral("learning-groups-loading"));
  column->addWidget(_listSpinner, 0, Qt::AlignHCenter);
  _list = new QVBoxLayout();
  _list->setSpacing(8);
  column->addLayout(_list);
  _detailBox = new QVBoxLayout();
  _detailBox->setSpacing(12);
  column->addLayout(_detailBox);
  column->addStretch(1);
  render();
}

void LearningGroupsPage::resetAccount() {
  _groups.clear();
  _detail.reset();
  _error.reset();
  // Any action still awaited for the old account returns early on its stale binding without
  // clearing `_busy`, so it is cleared here.
  _busy = false;
  _name->edit()->clear();
  _code->edit()->clear();
  // Both areas are rebuilt from the now empty state, which removes the previous account's rows and
  // buttons.
  showGroups();
  showDetail();
}

void LearningGroupsPage::load() { (void)loadList(); }

QString LearningGroupsPage::groupPath(const JsonValue& id, const QString& tail) const {
  // The id goes through `shownText()` and `apiPathSegment()`, so an id shown as 42 with tail
  // "/invite" gives "/api/v1/learning/groups/42/invite".
  return kGroupsPath + u'/' + apiPathSegment(shownText(id)) + tail;
}

OwnedTask<> LearningGroupsPage::loadList() {
  if (!accountId()) co_return;
  const Binding bound = binding();
  // Each load takes a fresh number. With loads 1 and 2 in flight, an answer to 1 sees 1 != 2 and
  // is dropped while the spinner stays up; only load 2's answer clears it.
  const int started = ++_listLoads;
  _listLoading = true;
  render();
  const ServiceAnswer answer = co_await askService(*this, kGroupsPath, JsonValue::Type::Array);
  // The last list asked for ends the wait; an older list answered late never replaces a newer one.
  if (started == _listLoads) _listLoading = false;
  // A load started under another account, or already overtaken by a newer one, only re-renders:
  // neither groups nor error are touched.
  if (!bound.current() || started != _listLoads) {
    render();
    co_return;
  }
  if (answer.value) {
    _groups = answer.value->toArray();
    showGroups();
  } else {
    // A failure keeps the groups already shown. A success does not clear an earlier error either.
    _error = answer.failure;
  }
  render();
}

OwnedTask<> LearningGroupsPage::sendAction(QString path, QString method, std::optional<JsonValue> body) {
  // A second action while one runs, or any action when signed out, is dropped silently rather than
  // queued.
  if (_busy || !accountId()) co_return;
  const Binding bound = binding();
  _busy = true;
  _error.reset();
  render();
  ServiceAnswer answer =
      co_await askService(*this, path, JsonValue::Type::Object, method, std::move(body));
  // The account may have changed during the await; then nothing from this answer is applied.
  if (!bound.current()) co_return;
  if (answer.value) {
    _detail = std::move(answer.value);
    // On failure the previous detail stays on screen and only the error changes.
    showDetail();
    // `_busy` stays set through the list reload, so the locked controls remain disabled until both
    // answers are in.
    co_await loadList();
    // The list reload awaits again, so the binding is checked a second time before `_busy` is
    // cleared.
    if (!bound.current()) co_return;
  } else {
    _error = answer.failure;
  }
  _busy = false;
  render();
}

void LearningGroupsPage::showGroups() {
  clearLayout(_list);
  // Entries whose widgets have been destroyed read as null. Removing them keeps `_locked` limited
  // to live controls across rebuilds.
  _locked.removeAll(nullptr);
  // The join field's parent is the page's content widget, which hosts the list rows.
  QWidget* host = _code->parentWidget();
  for (qsizetype i = 0; i < _groups.size(); ++i) {
    const JsonValue& group = _groups.at(i);
    auto* row = new EntryRow(0,
                             shownText(group["title"]) + QStringLiteral(u" · ") +
                                 shownText(group["member_count"]) + QStringLiteral(u" 人"),
                             isJsonTrue(group["is_owner"]) ? QStringLiteral(u"我创建的") : QString(), host);
    row->setObjectName(QStringLiteral("learning-group-%1").arg(i));
    connect(row, &QAbstractButton::clicked, this,
            [this, id = group["id"]] { (void)sendAction(groupPath(id), QStringLiteral("GET")); });
    _locked.append(row);
    _list->addWidget(row);
  }
}

void LearningGroupsPage::showDetail() {
  clearLayout(_detailBox);
  _locked.removeAll(nullptr);
  // Without an object under "group" the detail area stays empty, even if the answer has other
  // fields.
  if (!_detail || !(*_detail)["group"].isObject()) return;
  QWidget* host = _code->parentWidget();
  const JsonValue& group = (*_detail)["group"];
  // The id is copied out so the button lambdas keep a value that outlives later changes to
  // `_detail`.
  const JsonValue id = group["id"];
  // Only buttons made here join `_locked`. Course buttons and leaderboard rows stay enabled during
  // actions.
  const auto lockedButton = [&](const QString& label, const char* variant, const QString& name) {
    QPushButton* button = themedButton(label, variant, host);
    button->setObjectName(name);
    _locked.append(button);
    return button;
  };

  _detailBox->addWidget(dividerLine(host));
  QLabel* title = wrappedLabel(group["title"].toString(), "titleLarge", host);
  title->setObjectName(QStringLiteral("learning-group-title"));
  _detailBox->addWidget(title);
  // The invite code, its expiry and the renew button appear only when the answer carries a
  // non-null join code.
  if (!group["join_code"].isNull()) {
    QLabel* code = selectableLine(QStringLiteral(u"邀请码：") + shownText(group["join_code"]),
                                  "titleMedium", host, "primary");
    code->setObjectName(QStringLiteral("learning-group-code"));
    _detailBox->addWidget(code);
    _detailBox->addWidget(wrappedLabel(QStringLiteral(u"有效期至 ") + shownText(group["invite_expires_at"]),
                                       "bodyMedium", host, "muted"));
    QPushButton* renew = lockedButton(QStringLiteral(u"更换邀请码"), "outlined",
                                      QStringLiteral("learning-group-renew"));
    connect(renew, &QPushButton::clicked, this,
            [this, id] { (void)sendAction(groupPath(id, QStringLiteral("/invite"))); });
    _detailBox->addWidget(renew, 0, Qt::AlignLeft);
  }
  if (isJsonTrue(group["is_owner"]))
    _detailBox->addWidget(wrappedLabel(QStringLiteral(u"作业可在网页版发布。本页可查看成员完成情况。"),
                                       "bodyMedium", host, "muted"));

  const JsonArray& assignments = (*_detail)["assignments"].toArray();
  for (qsizetype i = 0; i < assignments.size(); ++i) {
    const JsonValue& assignment = assignments.at(i);
    auto* card = new Card(host, 18);
    card->setObjectName(QStringLiteral("learning-assignment-%1").arg(i));
    QVBoxLayout* body = card->body();
    body->setSpacing(6);
    body->addWidget(wrappedLabel(assignment["title"].toString(), "titleMedium", card));
    // The target is read once and reused as the denominator of every member's progress line,
    // giving, e.g., "name：3 / 10".
    const QString target = shownText(assignment["target_units"]);
    QLabel* mode = wrappedLabel(QString(), "bodyMedium", card);
    accessibility::setShownText(mode, practiceModeLabel(assignment["mode"].toString()) +
                                          QStringLiteral(u" · 独立答对 ") + target + QStringLiteral(u" 句"));
    body->addWidget(mode);
    if (!assignment["due_at"].isNull())
      body->addWidget(wrappedLabel(QStringLiteral(u"截止 ") + shownText(assignment["due_at"]),
                                   "bodyMedium", card, "muted"));
    for (const JsonValue& member : assignment["progress"].toArray())
      body->addWidget(wrappedLabel(member["username"].toString() + QStringLiteral(u"：") +
                                       shownText(member["independent_units"]) + QStringLiteral(" / ") + target,
                                   "bodyMedium", card));
    QPushButton* course = themedButton(
        literalButtonText(shownText(assignment["course_title"])) + QStringLiteral(u" →"), "text", card);
    course->setObjectName(QStringLiteral("learning-assignment-course-%1").arg(i));
    const JsonValue& courseId = assignment["course_id"];
    // An assignment without a course to open keeps its button, inert.
    course->setEnabled(courseId.isInteger());
    connect(course, &QPushButton::clicked, this, [this, courseId = courseId.toInt64()] {
      Navigator::pushFrom(this, new CourseDetailPage(courseId));
    });
    body->addWidget(course, 0, Qt::AlignLeft);
    _detailBox->addWidget(card);
  }

  _detailBox->addWidget(wrappedLabel(
      QStringLiteral(u"最近7天榜单只展示自愿参加的成员，按独立答对的不同句子数排序。"), "bodyMedium", host,
      "muted"));
  const bool visible = isJsonTrue(group["leaderboard_visible"]);
  // The label and the request follow the current flag. With visible true the button reads "退出榜单"
  // and sends `{"visible": false}`; with false it sends true.
  QPushButton* board = lockedButton(visible ? QStringLiteral(u"退出榜单") : QStringLiteral(u"自愿参加榜单"),
                                    "tonal", QStringLiteral("learning-group-leaderboard"));
  connect(board, &QPushButton::clicked, this, [this, id, visible] {
    (void)sendAction(groupPath(id, QStringLiteral("/visibility")), QStringLiteral("PATCH"),
               JsonValue(JsonObject{{QStringLiteral("visible"), !visible}}));
  });
  _detailBox->addWidget(board, 0, Qt::AlignLeft);
  const JsonArray& leaderboard = (*_detail)["leaderboard"].toArray();
  for (qsizetype i = 0; i < leaderboard.size(); ++i) {
    const JsonValue& entry = leaderboard.at(i);
    auto* row = new QWidget(host);
    row->setObjectName(QStringLiteral("learning-leaderboard-%1").arg(i));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 6, 12, 6);
    line->addWidget(styledLabel(entry["username"].toString(), "bodyLarge", row), 1);
    line->addWidget(styledLabel(shownText(entry["independent_units"]) + QStringLiteral(u" 句"),
                                "labelLarge", row, "primary"));
    _detailBox->addWidget(row);
  }
}

void LearningGroupsPage::render() {
  const bool signedIn = accountId().has_value();
  _signInHint->setVisible(!signedIn);
  _refresh->setEnabled(!_busy);
  showOptional(_errorLabel, _error);
  _progress->setVisible(_busy);
  // The list spinner shows only while signed in, so a load left pending across a sign-out is not
  // shown.
  _listSpinner->setVisible(_listLoading && signedIn);
  for (QAbstractButton* chip : _kinds->buttons()) {
    chip->setEnabled(!_busy);
    // Chips are checked here from `_kind` rather than by the button group, so the shown choice
    // always matches the value sent on create.
    chip->setChecked(chip->property("kind").toString() == _kind);
  }
  // Create and join also need an account; the other locked controls exist only after a signed-in
  // load, so they check `_busy` alone.
  _createButton->setEnabled(!_busy && signedIn);
  _joinButton->setEnabled(!_busy && signedIn);
  for (const QPointer<QWidget>& control : _locked)
    if (control) control->setEnabled(!_busy);
}
