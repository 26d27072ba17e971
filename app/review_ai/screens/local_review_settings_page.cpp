/*
 * Builds the local review plan screen and its plan editor dialog. The page mirrors one
 * LocalReviewSettings holder: its `changed` signal, and the AppState's `changed` signal once the
 * page has been shown, both run render. render enables the buttons by busy state and sign-in, then
 * renderCards reconciles one card per plan, keyed by plan id. The card and header buttons start
 * coroutines (activate, remove, edit, importActive) that await the holder's writes and report
 * through a snack bar; the redraw comes from the holder's signal. localReviewErrorText turns any
 * failure into the text shown.
 */
#include "review_ai/screens/local_review_settings_page.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "base/errors.h"
#include "base/files.h"
#include "review_ai/local_review_settings.h"
#include "review_ai/screens/review_ai_widgets.h"
#include "session/app_state.h"
#include "session/screens/app_scope.h"
#include "session/screens/failure_text.h"
#include "ui/app_bar.h"
#include "ui/awaitable_dialog.h"
#include "ui/card.h"
#include "ui/dialog_text_keys.h"
#include "ui/labels.h"
#include "ui/scroll_column.h"
#include "ui/snack_bar.h"
#include "ui/text_limits.h"

namespace {

constexpr int kEditorWidth = 520;

// Joins each interval's own text with the separator. An empty list gives an empty string.
QString intervalsText(const LocalReviewIntervals& intervals, const QString& separator) {
  QStringList parts;
  parts.reserve(intervals.size());
  for (const LocalReviewInterval& interval : intervals) parts.append(localReviewIntervalText(interval));
  return parts.join(separator);
}

// What the editor gives back.
struct PlanEdit {
  QString name;
  LocalReviewIntervals intervals;
  // Whether the saved plan becomes the active one; the dialog's initial value for it comes from
  // its caller.
  bool activate = false;
};

// The plan editor: name, intervals and "保存后启用"; it checks what was typed before it closes.
class PlanEditor : public QDialog {
 public:
  // With no plan the dialog creates a plan from the built-in intervals. A plan with `copy` creates
  // a new plan prefilled from it, with " 副本" added to the name. Only a plan without `copy` counts
  // as editing.
  PlanEditor(const std::optional<LocalReviewPlan>& plan, bool copy, bool activate, QWidget* parent)
      : QDialog(parent) {
    setObjectName(QStringLiteral("local-review-editor"));
    // Only the title depends on this; copying shows the same title as creating.
    const bool editing = plan && !copy;
    const QString title = editing ? QStringLiteral(u"编辑本机复习计划") : QStringLiteral(u"新建本机复习计划");
    setWindowTitle(title);
    setFixedWidth(kEditorWidth);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 24, 0, 16);
    outer->setSpacing(12);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("dialog-title"));
    heading->setTextFormat(Qt::PlainText);
    heading->setContentsMargins(24, 0, 24, 0);
    outer->addWidget(heading);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 0, 24, 0);
    column->setSpacing(8);

    QLabel* nameLabel = styledLabel(QStringLiteral(u"计划名称"), "labelLarge", content);
    column->addWidget(nameLabel);
    _name = new QLineEdit(content);
    _name->setObjectName(QStringLiteral("local-review-name"));
    _name->setAccessibleName(QStringLiteral(u"计划名称"));
    nameLabel->setBuddy(_name);
    // Typing is capped at the plan's own name limit. The plan constructor in checkAndAccept still
    // checks the name.
    limitTyping(_name, int(LocalReviewPlan::maxNameLength));
    if (plan) _name->setText(copy ? plan->name() + QStringLiteral(u" 副本") : plan->name());
    column->addWidget(_name);

    column->addSpacing(4);
    _intervals = addTextArea(column, content, QStringLiteral(u"累计复习间隔"),
                             QStringLiteral("local-review-intervals"), 3, 6);
    // With no plan, the field starts from the built-in plan's intervals, so a new plan never
    // starts empty.
    _intervals->setPlainText(
        intervalsText((plan ? *plan : LocalReviewPlan::builtIn()).intervals(), QStringLiteral(", ")));
    column->addWidget(_intervals);
    column->addWidget(wrappedLabel(QStringLiteral(u"用逗号分隔，按从小到大排列。\ns = 秒，m = 分钟，h = 小时，d = 天。"),
                                   "bodySmall", content, "muted"));

    _activate = new QCheckBox(QStringLiteral(u"保存后启用"), content);
    _activate->setObjectName(QStringLiteral("local-review-activate"));
    _activate->setChecked(activate);
    column->addWidget(_activate);

    _error = wrappedLabel(QString(), "bodyMedium", content, "error");
    _error->setObjectName(QStringLiteral("local-review-editor-error"));
    _error->hide();
    column->addWidget(_error);
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(24, 0, 24, 0);
    buttons->setSpacing(8);
    buttons->addStretch(1);
    QPushButton* cancel = themedButton(QStringLiteral(u"取消"), "text", this);
    cancel->setObjectName(QStringLiteral("local-review-cancel"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    QPushButton* save = themedButton(QStringLiteral(u"保存"), "", this);
    save->setObjectName(QStringLiteral("local-review-save"));
    save->setDefault(true);  // Enter in the name field saves
    // Not wired to accept directly: checkAndAccept keeps the dialog open while the input is
    // rejected.
    connect(save, &QPushButton::clicked, this, [this] { checkAndAccept(); });
    buttons->addWidget(save);
    outer->addLayout(buttons);
    keyboard::useDialogTextKeys(this, save);
    _name->setFocus();
  }

  // Empty until a save has passed the checks. Callers still test it together with the dialog's
  // answer.
  const std::optional<PlanEdit>& result() const { return _result; }

 private:
  // Parses the intervals, then builds a throwaway plan under the validation id, so the plan
  // constructor checks the name and intervals together. The result takes them back from that
  // checked plan rather than from the raw text. On any throw, the error label shows the reason and
  // the dialog stays open with the input as typed.
  void checkAndAccept() {
    try {
      LocalReviewIntervals intervals = parseLocalReviewIntervals(_intervals->toPlainText());
      const LocalReviewPlan checked(LocalReviewPlan::validationId(), intervals, _name->text());
      _result = PlanEdit{checked.name(), checked.intervals(), _activate->isChecked()};
    } catch (...) {
      _error->setText(localReviewErrorText(std::current_exception()));
      _error->show();
      // Below the fields: on a low window it would appear out of sight.
      revealInScrollArea(_error);
      return;
    }
    // Reached only after `_result` is set, so an accepted dialog always carries a result.
    accept();
  }

  QLineEdit* _name;
  QPlainTextEdit* _intervals;
  QCheckBox* _activate;
  QLabel* _error;
  std::optional<PlanEdit> _result;
};

}  // namespace

// One plan's card; kept by id so a refresh never takes the focus from its buttons.
struct LocalReviewSettingsPage::PlanCard {
  Card* card = nullptr;
  QLabel* name = nullptr;
  QPushButton* chip = nullptr;
  QLabel* intervals = nullptr;
  QLabel* source = nullptr;
  QPushButton* activate = nullptr;
  QPushButton* copy = nullptr;
  QPushButton* edit = nullptr;
  QPushButton* remove = nullptr;
  // Replaced on every renderCards, so the button lambdas, which read it at click time, act on the
  // latest version of the plan.
  LocalReviewPlan plan = LocalReviewPlan::builtIn();
};

// `_settings` binds once, to the given holder or else to the shared one. `_settingsArgument` keeps
// the raw pointer, so settings() reports null for the shared holder.
LocalReviewSettingsPage::LocalReviewSettingsPage(LocalReviewSettings* settings, QWidget* parent)
    : QWidget(parent),
      _settingsArgument(settings),
      _settings(settings ? *settings : LocalReviewSettings::shared()) {
  setObjectName(QStringLiteral("local-review-settings-page"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* bar = new AppBar(QStringLiteral(u"本地媒体复习计划"), this);
  bar->setBackVisible(true);
  outer->addWidget(bar);

  auto* body = new ScrollColumn(kFormColumnWidth, this);
  body->setPadding(24, 16);
  outer->addWidget(body, 1);
  QWidget* host = body->columnWidget();
  QVBoxLayout* column = body->column();
  column->setSpacing(12);

  column->addWidget(wrappedLabel(
      QStringLiteral(u"本设备的本地媒体与播放学习共用此计划。修改只影响以后完成的句子，已有复习时间保持不变。"),
      "bodyMedium", host));
  column->addWidget(wrappedLabel(
      QStringLiteral(u"间隔表示本轮学习开始后的累计时间；答错或看答案后重启一轮复习，首次无错及完成周期后仍按旧版规则安排在 365 天后。"),
      "bodyMedium", host, "muted"));

  auto* actions = new QHBoxLayout();
  actions->setSpacing(12);
  _create = themedButton(QStringLiteral(u"新建本机计划"), "", host);
  _create->setObjectName(QStringLiteral("local-review-create"));
  // The returned task is not awaited; the coroutine runs on by itself.
  connect(_create, &QPushButton::clicked, this, [this] { (void)edit(std::nullopt, false); });
  actions->addWidget(_create);
  _import = themedButton(QStringLiteral(u"导入账号当前计划"), "outlined", host);
  _import->setObjectName(QStringLiteral("local-review-import-account"));
  connect(_import, &QPushButton::clicked, this, [this] { (void)importActive(); });
  actions->addWidget(_import);
  actions->addStretch(1);
  column->addLayout(actions);

  _account = wrappedLabel(QString(), "bodyMedium", host, "muted");
  _account->setObjectName(QStringLiteral("local-review-account"));
  column->addWidget(_account);

  _progress = new QProgressBar(host);
  _progress->setAccessibleName(QStringLiteral(u"复习计划加载进度"));
  _progress->setObjectName(QStringLiteral("local-review-progress"));
  // A range of 0 to 0 makes QProgressBar an indeterminate busy indicator.
  _progress->setRange(0, 0);
  _progress->setTextVisible(false);
  _progress->setFixedHeight(4);
  column->addWidget(_progress);

  _errorRow = new QWidget(host);
  auto* errorLayout = new QHBoxLayout(_errorRow);
  errorLayout->setContentsMargins(0, 0, 0, 0);
  _error = wrappedLabel(QString(), "bodyMedium", _errorRow, "error");
  _error->setObjectName(QStringLiteral("local-review-error"));
  errorLayout->addWidget(_error, 1);
  _reload = themedButton(QStringLiteral(u"重新读取"), "text", _errorRow);
  _reload->setObjectName(QStringLiteral("local-review-reload"));
  // Unlike the plain load() in the constructor, this asks the holder to read again.
  connect(_reload, &QPushButton::clicked, this, [this] { (void)_settings.load(true); });
  errorLayout->addWidget(_reload, 0, Qt::AlignVCenter);
  column->addWidget(_errorRow);

  _cards = new QVBoxLayout();
  _cards->setSpacing(12);
  column->addLayout(_cards);
  column->addStretch(1);

  // The connection is made before load(), so a change the load announces is not missed. The render
  // that follows draws whatever state the holder is in already.
  connect(&_settings, &LocalReviewSettings::changed, this, &LocalReviewSettingsPage::render);
  // Without reload: the application started the first read at launch.
  (void)_settings.load();
  render();
}

// Only the PlanCard records are heap objects freed by hand. Their Card widgets become children of
// the column once inserted into `_cards` and go with it.
LocalReviewSettingsPage::~LocalReviewSettingsPage() { qDeleteAll(_planCards); }

// The AppState is looked up on show rather than in the constructor, and connected once while
// `_app` holds it. `_app` is a QPointer, so if that state is destroyed, the next show looks it up
// and connects again.
void LocalReviewSettingsPage::showEvent(QShowEvent* event) {
  if (!_app) {
    if (AppState* state = AppScope::maybeOf(this)) {
      _app = state;
      connect(state, &AppState::changed, this, &LocalReviewSettingsPage::render);
    }
  }
  render();
  QWidget::showEvent(event);
}

// A load, a save, or this page's own import disables every action.
bool LocalReviewSettingsPage::busy() const {
  return _settings.loading() || _settings.saving() || _importing;
}

// Null both when no AppState has been found yet and when the session is in any phase but signed
// in.
std::optional<qint64> LocalReviewSettingsPage::signedInAccount() const {
  if (!_app || _app->phase() != SessionPhase::signedIn) return std::nullopt;
  return _app->accountId();
}

// A FormatException gives its own message. A std::exception that is a file system failure gives
// the holder's write-failed text. Any other std::exception leaves its catch without returning, and
// non-standard throws are swallowed, so both reach failureText.
QString localReviewErrorText(const std::exception_ptr& error) {
  // A rule the plan broke, and a failed write in the plans' own words; the rest as every screen
  // says it.
  try {
    std::rethrow_exception(error);
  } catch (const FormatException& failure) {
    return failure.message();
  } catch (const std::exception& failure) {
    if (isFileSystemFailure(failure)) return LocalReviewSettings::writeFailedText();
  } catch (...) {
  }
  return failureText(error);
}

void LocalReviewSettingsPage::notify(const QString& text) { SnackBar::show(this, text); }

// Recomputes the whole page from the holder and the app state. It runs on both signals, on every
// show, and around an import. Import needs both idleness and a signed-in account. The error row
// shows only while the holder has error text.
void LocalReviewSettingsPage::render() {
  const bool isBusy = busy();
  const std::optional<qint64> account = signedInAccount();
  _create->setEnabled(!isBusy);
  _import->setEnabled(!isBusy && account.has_value());
  // `_app` is set whenever `account` has a value, so the dereference is covered.
  _account->setText(account ? QStringLiteral(u"当前账号：%1。导入是本机副本，后续修改不与账号同步。")
                                  .arg(_app->displayName())
                            : QStringLiteral(u"无需登录即可设置本机计划；登录后还可以导入账号当前启用的计划。"));
  _progress->setVisible(isBusy);
  const QString& error = _settings.errorText();
  _errorRow->setVisible(!error.isEmpty());
  _error->setText(error);
  _reload->setEnabled(!isBusy);
  renderCards();
}

// Returns the existing record for the plan's id, or builds one. The Card has no parent until
// renderCards inserts it into `_cards`. Each button lambda captures the record and reads
// `entry->plan` at click time.
LocalReviewSettingsPage::PlanCard* LocalReviewSettingsPage::cardFor(const LocalReviewPlan& plan) {
  if (PlanCard* existing = _planCards.value(plan.id())) return existing;
  auto* entry = new PlanCard;
  entry->plan = plan;
  entry->card = new Card(nullptr, 16);
  entry->card->setObjectName(QStringLiteral("local-review-plan-") + plan.id());
  QVBoxLayout* body = entry->card->body();
  body->setSpacing(8);

  auto* top = new QHBoxLayout();
  top->setSpacing(8);
  entry->name = wrappedLabel(QString(), "titleMedium", entry->card);
  top->addWidget(entry->name, 1);
  // A checked, unfocusable, mouse-transparent chip used as a "使用中" badge. renderCards shows it
  // only on the active plan.
  entry->chip = new QPushButton(QStringLiteral(u"使用中"), entry->card);
  entry->chip->setProperty("chip", true);
  entry->chip->setCheckable(true);
  entry->chip->setChecked(true);
  entry->chip->setFocusPolicy(Qt::NoFocus);
  entry->chip->setAttribute(Qt::WA_TransparentForMouseEvents);
  top->addWidget(entry->chip, 0, Qt::AlignTop);
  body->addLayout(top);

  entry->intervals = wrappedLabel(QString(), "bodyMedium", entry->card, "muted");
  body->addWidget(entry->intervals);
  entry->source = wrappedLabel(QString(), "bodySmall", entry->card, "primary");
  body->addWidget(entry->source);

  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(4);
  entry->activate = themedButton(QStringLiteral(u"启用"), "tonal", entry->card);
  entry->activate->setObjectName(QStringLiteral("local-review-activate-") + plan.id());
  connect(entry->activate, &QPushButton::clicked, this, [this, entry] { (void)activate(entry->plan); });
  buttons->addWidget(entry->activate);
  entry->copy = themedButton(QStringLiteral(u"复制"), "text", entry->card);
  connect(entry->copy, &QPushButton::clicked, this, [this, entry] { (void)edit(entry->plan, true); });
  buttons->addWidget(entry->copy);
  // Built-in plans get no edit or delete button, so those fields stay null and renderCards tests
  // them.
  if (!plan.isBuiltIn()) {
    entry->edit = themedButton(QStringLiteral(u"编辑"), "text", entry->card);
    entry->edit->setObjectName(QStringLiteral("local-review-edit-") + plan.id());
    connect(entry->edit, &QPushButton::clicked, this, [this, entry] { (void)edit(entry->plan, false); });
    buttons->addWidget(entry->edit);
    entry->remove = themedButton(QStringLiteral(u"删除"), "text", entry->card);
    entry->remove->setObjectName(QStringLiteral("local-review-delete-") + plan.id());
    connect(entry->remove, &QPushButton::clicked, this, [this, entry] { (void)remove(entry->plan); });
    buttons->addWidget(entry->remove);
  }
  buttons->addStretch(1);
  body->addLayout(buttons);
  _planCards.insert(plan.id(), entry);
  return entry;
}

// Reconciles the cards with the holder's list in place. For example, cards [A,B,C] followed by
// plans [C,A]: at i=0, C sits at index 2, so it is taken out and inserted at 0, giving [C,A,B]. At
// i=1, A is already at 1 and stays. B is missing from `shown` and is dropped in the second loop.
// Unmoved cards keep their widgets and focus.
void LocalReviewSettingsPage::renderCards() {
  const QList<LocalReviewPlan> plans = _settings.plans();
  const QString activeId = _settings.activePlan().id();
  const bool isBusy = busy();
  QSet<QString> shown;
  for (qsizetype i = 0; i < plans.size(); ++i) {
    const LocalReviewPlan& plan = plans[i];
    shown.insert(plan.id());
    PlanCard* entry = cardFor(plan);
    entry->plan = plan;
    entry->name->setText(plan.name());
    entry->chip->setVisible(plan.id() == activeId);
    entry->intervals->setText(intervalsText(plan.intervals(), QStringLiteral(u" → ")));
    entry->source->setVisible(plan.sourceAccountId().has_value());
    if (plan.sourceAccountId())
      entry->source->setText(QStringLiteral(u"账号 #%1 的计划副本 · 仅保存在本设备").arg(*plan.sourceAccountId()));
    // The active plan's own activate button is always disabled.
    entry->activate->setEnabled(!isBusy && plan.id() != activeId);
    entry->copy->setEnabled(!isBusy);
    if (entry->edit) entry->edit->setEnabled(!isBusy);
    if (entry->remove) entry->remove->setEnabled(!isBusy);
    // Only a card at the wrong index is moved; moving every card would disturb focus.
    if (_cards->indexOf(entry->card) != int(i)) {
      _cards->removeWidget(entry->card);
      _cards->insertWidget(int(i), entry->card);
    }
    entry->card->show();
  }
  for (auto it = _planCards.begin(); it != _planCards.end();) {
    if (shown.contains(it.key())) {
      ++it;
      continue;
    }
    // The card is deleted later because the click that led here may still be on its stack. The
    // record goes now and leaves the map.
    it.value()->card->deleteLater();
    delete it.value();
    it = _planCards.erase(it);
  }
}

// The plan is taken by value, so the coroutine is unaffected if renderCards drops this card's
// record while the activation is awaited.
OwnedTask<> LocalReviewSettingsPage::activate(LocalReviewPlan plan) {
  LocalReviewSettings& settings = _settings;
  try {
    co_await settings.activate(plan.id());
    notify(QStringLiteral(u"已启用「%1」，以后完成的句子按此安排复习").arg(plan.name()));
  } catch (...) {
    notify(localReviewErrorText(std::current_exception()));
  }
}

OwnedTask<> LocalReviewSettingsPage::remove(LocalReviewPlan plan) {
  // Decided before the dialog opens, to pick the text. Deleting the active plan warns that the old
  // standard plan takes over.
  const bool active = plan.id() == _settings.activePlan().id();
  const bool yes = co_await openConfirmDialog(
      this, {QStringLiteral(u"删除「%1」？").arg(plan.name()),
             active ? QStringLiteral(u"删除后启用旧版标准复习计划。已有的句子复习时间和学习记录保留。")
                    : QStringLiteral(u"已有的句子复习时间和学习记录保留。"),
             QStringLiteral(u"删除"), QStringLiteral(u"取消"), true});
  // A cancel leaves the holder untouched and shows nothing.
  if (!yes) co_return;
  LocalReviewSettings& settings = _settings;
  try {
    co_await settings.remove(plan.id());
    notify(QStringLiteral(u"本机计划已删除"));
  } catch (...) {
    notify(localReviewErrorText(std::current_exception()));
  }
}

// On a new plan or a copy, "保存后启用" starts checked. On an edit it starts checked only when the
// edited plan is the active one. For example, editing inactive plan B starts unchecked; copying B
// starts checked.
OwnedTask<> LocalReviewSettingsPage::edit(std::optional<LocalReviewPlan> plan, bool copy) {
  const bool editing = plan && !copy;
  const bool activate = !editing || plan->id() == _settings.activePlan().id();
  // Kept in a QPointer, so the check below sees null if the dialog was destroyed while it was
  // awaited.
  QPointer<PlanEditor> editor = new PlanEditor(plan, copy, activate, this);
  const int answer = co_await openDialog(editor);
  if (!editor || answer != QDialog::Accepted || !editor->result()) co_return;
  const PlanEdit edit = *editor->result();
  LocalReviewSettings& settings = _settings;
  try {
    // The source account and source plan carry over from the original for both edits and copies,
    // so a copy of an imported plan keeps its origin. An id is passed only when editing, so new
    // plans and copies are added rather than overwritten.
    co_await settings.savePlan(edit.name, edit.intervals, edit.activate,
                               plan ? plan->sourceAccountId() : std::nullopt,
                               plan ? plan->sourcePlanId() : std::nullopt,
                               editing ? std::optional<QString>(plan->id()) : std::nullopt);
    notify(edit.activate ? QStringLiteral(u"本机复习计划已保存并启用")
                         : QStringLiteral(u"本机复习计划已保存"));
  } catch (...) {
    notify(localReviewErrorText(std::current_exception()));
  }
}

// Returns at once unless someone is signed in. `_importing` is set and rendered first, so the
// buttons lock and the progress bar shows during the network read.
OwnedTask<> LocalReviewSettingsPage::importActive() {
  const std::optional<qint64> account = signedInAccount();
  if (!account || !_app) co_return;
  QPointer<AppState> app = _app;
  LocalReviewSettings& settings = _settings;
  const QString switched = QStringLiteral(u"账号已切换，请重新导入当前账号的计划");
  _importing = true;
  render();
  try {
    const std::optional<LocalReviewPlan> plan = co_await readActiveAccountReviewPlan(app->api(), *account);
    // The account is compared again after the read; signing out or switching accounts meanwhile
    // drops the answer.
    if (signedInAccount() != account) {
      notify(switched);
    } else if (!plan) {
      notify(QStringLiteral(u"当前账号没有启用的复习计划"));
    } else {
      // Cleared before the confirmation, so the page is not shown busy while the user decides.
      _importing = false;
      render();
      const bool yes = co_await openConfirmDialog(
          this, {QStringLiteral(u"导入为本机计划并启用？"),
                 QStringLiteral(u"「%1」\n%2\n\n只复制当前账号的计划定义。本机计划供本设备使用，退出或更换账号后仍保留；以后修改不会同步到账号。")
                     .arg(plan->name(), intervalsText(plan->intervals(), QStringLiteral(u" → "))),
                 QStringLiteral(u"导入并启用"), QStringLiteral(u"取消")});
      if (!yes) co_return;
      // The account is checked once more, because it may have changed while the dialog was open.
      if (signedInAccount() != account) {
        notify(switched);
      } else {
        // The import is saved as a new plan that is active at once, marked with the account and
        // the account plan it came from.
        co_await settings.savePlan(plan->name(), plan->intervals(), true, *account, plan->sourcePlanId());
        notify(QStringLiteral(u"账号计划已复制到本机并启用"));
      }
    }
  } catch (...) {
    notify(localReviewErrorText(std::current_exception()));
  }
  // Every path ends here except the cancel above, where `_importing` was already cleared and
  // rendered.
  _importing = false;
  render();
}
