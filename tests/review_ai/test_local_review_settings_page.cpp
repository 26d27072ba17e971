// The review plan screen on the real root, over plans in a temporary folder and the fake
// learning service for the account's plan.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>

#include <filesystem>
#include <system_error>

#include "base/errors.h"
#include "review_ai/local_review_settings.h"
#include "session/api_exception.h"
#include "review_ai/screens/local_review_settings_page.h"
#include "review_ai_screen_support.h"
#include "support/title_ring_probe.h"
#include "ui/style.h"

namespace {

// The built-in plan's id. Page object names append it, as in "local-review-activate-" + kBuiltIn.
const QString kBuiltIn = QStringLiteral("legacy-default");
// The editor shows this text, and localReviewErrorText passes it through from a FormatException.
const QString kNameRule = QStringLiteral(u"计划名称需为 1–80 个字符");

// Fake response holding one account plan with id 7. Its intervals are listed with progress 2 (3600
// s) before progress 1 (600 s), yet the import dialog shows "10m → 1h", so the import does not
// keep the listed order. The active argument decides whether any plan is enabled.
QByteArray accountPlans(bool active) {
  return QByteArray(R"({"items":[{"id":7,"name":"账号计划","is_active":)") + (active ? "true" : "false") +
         R"(,"status":true,"intervals":[{"review_progress":2,"review_time_seconds":3600},)"
         R"({"review_progress":1,"review_time_seconds":600}]}]})";
}

class ReviewPlanScreenTest : public ::testing::Test {
 protected:
  ScreenHarness screen;
  TempSupportDir plansDir;
  // The settings object is built over the test's own folder and handed to each page by pointer.
  LocalReviewSettings settings{FileLocalReviewStore(plansDir.provider())};
  // A QPointer becomes null if the page is deleted, so a closed page is not left dangling.
  QPointer<LocalReviewSettingsPage> page;

  // Signs in as account 3, or stays signed out. It then loads the settings before building the
  // page, so the first frame already shows the plans read from the folder.
  void open(bool signedIn = false, QSize size = {1000, 720}) {
    if (signedIn)
      screen.app.startSignedIn(3, size);
    else
      screen.app.startSignedOut(size);
    awaitTask(settings.load());
    page = new LocalReviewSettingsPage(&settings);
    screen.push(page);
  }

  // Each plan's card is found by the object name "local-review-plan-<id>".
  QWidget* card(const QString& id) const { return page->findChild<QWidget*>("local-review-plan-" + id); }
  QAbstractButton* button(const QString& name) const { return buttonNamed(page, name); }
  bool chipShown(const QString& id) const {
    // The "in use" chip is looked up inside the card. isVisibleTo(card) judges it relative to the
    // card, not the whole window.
    QAbstractButton* chip = buttonLabelled(card(id), QStringLiteral(u"使用中"));
    return chip && chip->isVisibleTo(card(id));
  }
  QStringList cardOrder() const {
    QStringList ids;
    for (const LocalReviewPlan& plan : settings.plans()) {
      QWidget* c = card(plan.id());
      if (c) ids << plan.id();
    }
    return ids;
  }
  QDialog* editor() const { return openDialogOf(page, QStringLiteral("local-review-editor")); }

  // Opens the editor through `opener`, fills it and presses save.
  void fillEditor(std::optional<QString> name, std::optional<QString> intervals, std::optional<bool> activate) {
    ASSERT_TRUE(waitUntil([&] { return editor() != nullptr; }));
    QDialog* dialog = editor();
    if (name) {
      auto* field = dialog->findChild<QLineEdit*>("local-review-name");
      // Selecting all text and inserting replaces it through editing rather than setText, so the
      // field's own limits apply as they would to typing.
      field->selectAll();
      field->insert(*name);
    }
    if (intervals) dialog->findChild<QPlainTextEdit*>("local-review-intervals")->setPlainText(*intervals);
    if (activate) dialog->findChild<QCheckBox*>("local-review-activate")->setChecked(*activate);
    // Clears any earlier snack, so a waitForSnack after this save cannot match a message from a
    // previous action.
    screen.dismissSnack();
    click(dialog->findChild<QAbstractButton*>("local-review-save"));
  }

  QString editorError() const {
    QDialog* dialog = editor();
    auto* label = dialog ? dialog->findChild<QLabel*>("local-review-editor-error") : nullptr;
    // Returns empty unless the error label is actually shown inside the dialog, so a hidden label
    // with stale text counts as no error.
    return label && label->isVisibleTo(dialog) ? label->text() : QString();
  }

  void confirm(bool yes) {
    screen.dismissSnack();
    // Waits for the confirmation dialog and then presses accept or reject, which are found by
    // object name.
    ASSERT_TRUE(waitUntil([&] { return openDialogOf(page, QStringLiteral("message-dialog")) != nullptr; }));
    click(openDialogOf(page, QStringLiteral("message-dialog"))
              ->findChild<QAbstractButton*>(yes ? "dialog-accept" : "dialog-reject"));
  }

  // Saves append and edits move the plan to the end, so the last plan is the one just saved or
  // edited.
  QString newestId() const { return settings.plans().last().id(); }
};

}  // namespace

TEST_F(ReviewPlanScreenTest, TheBuiltInPlanCanOnlyBeActivatedOrCopied) {
  open();
  ASSERT_NE(card(kBuiltIn), nullptr);
  EXPECT_TRUE(chipShown(kBuiltIn));
  // The built-in plan is already active, so its activate button is disabled. It has no edit or
  // delete button, only copy.
  EXPECT_FALSE(button("local-review-activate-" + kBuiltIn)->isEnabled());
  EXPECT_NE(buttonLabelled(card(kBuiltIn), QStringLiteral(u"复制")), nullptr);
  EXPECT_EQ(button("local-review-edit-" + kBuiltIn), nullptr);
  EXPECT_EQ(button("local-review-delete-" + kBuiltIn), nullptr);
  EXPECT_TRUE(visibleTexts(card(kBuiltIn))
                  .contains(QStringLiteral(u"5m → 30m → 12h → 1d → 2d → 4d → 7d → 15d → 30d → 90d → 180d → 360d")));
  // Signed out: no import, the guest line.
  EXPECT_FALSE(button("local-review-import-account")->isEnabled());
  EXPECT_EQ(page->findChild<QLabel*>("local-review-account")->text(),
            QStringLiteral(u"无需登录即可设置本机计划；登录后还可以导入账号当前启用的计划。"));
}

TEST_F(ReviewPlanScreenTest, CreateEditActivateAndDelete) {
  open();
  click(button("local-review-create"));
  ASSERT_TRUE(waitUntil([&] { return editor() != nullptr; }));
  EXPECT_EQ(editor()->findChild<QLineEdit*>("local-review-name")->text(), QString());
  EXPECT_EQ(editor()->findChild<QPlainTextEdit*>("local-review-intervals")->toPlainText(),
            QStringLiteral("5m, 30m, 12h, 1d, 2d, 4d, 7d, 15d, 30d, 90d, 180d, 360d"));
  EXPECT_TRUE(editor()->findChild<QCheckBox*>("local-review-activate")->isChecked());
  // The name is trimmed. The intervals accept Chinese unit words, full-width comma and semicolon,
  // a newline and an uppercase D; for example "10分钟，1小时；1天\n3D" shows as 10m → 1h → 1d → 3d.
  fillEditor(QStringLiteral(u"  晨间计划 "), QStringLiteral(u"10分钟，1小时；1天\n3D"), std::nullopt);
  ASSERT_TRUE(screen.waitForSnack(QStringLiteral(u"本机复习计划已保存并启用")));
  const QString morning = newestId();
  EXPECT_EQ(settings.activePlan().name(), QStringLiteral(u"晨间计划"));
  EXPECT_TRUE(waitUntil([&] { return chipShown(morning) && !chipShown(kBuiltIn); }));
  EXPECT_TRUE(visibleTexts(card(morning)).contains(QStringLiteral(u"10m → 1h → 1d → 3d")));
  EXPECT_TRUE(button("local-review-activate-" + kBuiltIn)->isEnabled());

  // A second plan, not activated.
  click(button("local-review-create"));
  // Display picks the largest unit that divides evenly. 90s stays 90s, 120s becomes 2m, and 1440m
  // becomes 1d.
  fillEditor(QStringLiteral(u"周末"), QStringLiteral("90s, 120s, 1440m"), false);
  ASSERT_TRUE(screen.waitForSnack(QStringLiteral(u"本机复习计划已保存")));
  const QString weekend = newestId();
  EXPECT_EQ(settings.activePlan().id(), morning);
  EXPECT_TRUE(visibleTexts(card(weekend)).contains(QStringLiteral(u"90s → 2m → 1d")));

  // Editing the active plan unticked keeps it active and moves it last.
  click(button("local-review-edit-" + morning));
  ASSERT_TRUE(waitUntil([&] { return editor() != nullptr; }));
  EXPECT_TRUE(editor()->findChild<QCheckBox*>("local-review-activate")->isChecked());
  EXPECT_EQ(editor()->windowTitle(), QStringLiteral(u"编辑本机复习计划"));
  fillEditor(QStringLiteral(u"晨间计划二"), std::nullopt, false);
  ASSERT_TRUE(screen.waitForSnack(QStringLiteral(u"本机复习计划已保存")));
  EXPECT_EQ(settings.activePlan().id(), morning);
  EXPECT_EQ(settings.activePlan().name(), QStringLiteral(u"晨间计划二"));
  EXPECT_EQ(newestId(), morning);
  // Editing another plan ticked activates it; its box started unticked.
  click(button("local-review-edit-" + weekend));
  ASSERT_TRUE(waitUntil([&] { return editor() != nullptr; }));
  EXPECT_FALSE(editor()->findChild<QCheckBox*>("local-review-activate")->isChecked());
  fillEditor(std::nullopt, std::nullopt, true);
  ASSERT_TRUE(screen.waitForSnack(QStringLiteral(u"本机复习计划已保存并启用")));
  EXPECT_EQ(settings.activePlan().id(), weekend);

  // Activate the other one.
  screen.dismissSnack();
  click(button("local-review-activate-" + morning));
  ASSERT_TRUE(screen.waitForSnack(QStringLiteral(u"已启用「晨间计划二」，以后完成的句子按此安排复习")));
  EXPECT_TRUE(chipShown(morning));
  EXPECT_FALSE(chipShown(weekend));

  // Deleting a plan that is not active: the shorter text; cancel keeps it.
  click(button("local-review-delete-" + weekend));
  ASSERT_TRUE(waitUntil([&] { return openDialogOf(page, QStringLiteral("message-dialog")) != nullptr; }));
  EXPECT_TRUE(visibleTexts(openDialogOf(page, QStringLiteral("message-dialog")))
                  .contains(QStringLiteral(u"已有的句子复习时间和学习记录保留。")));
  confirm(false);
  // After cancelling there is nothing to wait for, so a short pause lets any wrongly queued delete
  // show up before the check.
  QTest::qWait(50);
  EXPECT_NE(card(weekend), nullptr);
  // Deleting the active plan says the built-in plan takes over, and it does.
  click(button("local-review-delete-" + morning));
  ASSERT_TRUE(waitUntil([&] { return openDialogOf(page, QStringLiteral("message-dialog")) != nullptr; }));
  const QStringList texts = visibleTexts(openDialogOf(page, QStringLiteral("message-dialog")));
  EXPECT_TRUE(texts.contains(QStringLiteral(u"删除「晨间计划二」？")));
  EXPECT_TRUE(texts.contains(QStringLiteral(u"删除后启用旧版标准复习计划。已有的句子复习时间和学习记录保留。")));
  confirm(true);
  ASSERT_TRUE(screen.waitForSnack(QStringLiteral(u"本机计划已删除")));
  EXPECT_EQ(settings.activePlan().id(), kBuiltIn);
  EXPECT_TRUE(waitUntil([&] { return card(morning) == nullptr; }));
  EXPECT_TRUE(chipShown(kBuiltIn));
}

TEST_F(ReviewPlanScreenTest, CopyProposesTheNameWithSuffixAndTheLimitStopsTypingOnly) {
  open();
  QAbstractButton* copy = buttonLabelled(card(kBuiltIn), QStringLiteral(u"复制"));
  click(copy);
  ASSERT_TRUE(waitUntil([&] { return editor() != nullptr; }));
  EXPECT_EQ(editor()->windowTitle(), QStringLiteral(u"新建本机复习计划"));
  // A copy opens as a new plan, proposing the source's name followed by a space and the copy
  // suffix.
  EXPECT_EQ(editor()->findChild<QLineEdit*>("local-review-name")->text(), QStringLiteral(u"旧版标准复习计划 副本"));
  fillEditor(std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(screen.waitForSnack(QStringLiteral(u"本机复习计划已保存并启用")));
  EXPECT_EQ(settings.activePlan().name(), QStringLiteral(u"旧版标准复习计划 副本"));
  EXPECT_EQ(settings.activePlan().intervals(), LocalReviewPlan::builtIn().intervals());

  // A name of 78 units: its copy proposes 81, kept whole, refused on save until shortened.
  const QString longName(78, u'名');
  // Saved directly through settings; the page picks up the new plan from the settings object.
  awaitTask(settings.savePlan(longName, {std::chrono::minutes(5)}, false, std::nullopt, std::nullopt));
  const QString longId = newestId();
  // Gives the page a moment to build the new plan's card before it is clicked.
  QTest::qWait(20);
  click(buttonLabelled(card(longId), QStringLiteral(u"复制")));
  ASSERT_TRUE(waitUntil([&] { return editor() != nullptr; }));
  auto* name = editor()->findChild<QLineEdit*>("local-review-name");
  EXPECT_EQ(name->text(), longName + QStringLiteral(u" 副本"));
  name->end(false);
  QTest::keyClicks(name, QStringLiteral("x"));
  EXPECT_EQ(name->text().size(), 81);  // typing cannot lengthen it
  click(editor()->findChild<QAbstractButton*>("local-review-save"));
  // The save is refused and the editor stays open, with the name-length rule shown.
  EXPECT_EQ(editorError(), kNameRule);
  ASSERT_NE(editor(), nullptr);
  // One Backspace brings 81 units down to 80, which is within the limit.
  QTest::keyClick(name, Qt::Key_Backspace);
  EXPECT_EQ(editorError(), kNameRule);  // stays until the next save
  screen.dismissSnack();
  click(editor()->findChild<QAbstractButton*>("local-review-save"));
  ASSERT_TRUE(screen.waitForSnack(QStringLiteral(u"本机复习计划已保存并启用")));
  // The 80-unit name is accepted, and the copy gets a new id instead of replacing the source.
  EXPECT_EQ(settings.activePlan().name().size(), 80);
  EXPECT_NE(settings.activePlan().id(), longId);
}

TEST_F(ReviewPlanScreenTest, TheEditorShowsTheFirstFailureAndStaysOpen) {
  open();
  struct Case {
    QString name, intervals, error;
  };
  // All cases run in one open editor. The second case shows that an interval parse error is
  // reported before the blank name. 315360001s is one second past 3650 days × 86400 = 315360000,
  // and it gets the "too large" text rather than the range text.
  const QList<Case> cases = {
      {QStringLiteral("   "), QStringLiteral("5m"), kNameRule},
      {QStringLiteral("   "), QStringLiteral("5x"), QStringLiteral(u"每项请填写数字和单位，如 5m、12h、1d，用逗号分隔")},
      {QStringLiteral("a"), QStringLiteral(",5m"), QStringLiteral(u"每项请填写数字和单位，如 5m、12h、1d，用逗号分隔")},
      {QStringLiteral("a"), QStringLiteral("30s"), QStringLiteral(u"每项间隔需为 1 分钟到 3650 天之间的整秒")},
      {QStringLiteral("a"), QStringLiteral("10m, 5m"), QStringLiteral(u"复习间隔必须从小到大排列，不能重复")},
      {QStringLiteral("a"), QStringLiteral("315360001s"), QStringLiteral(u"间隔数值过大")},
  };
  click(button("local-review-create"));
  for (const Case& c : cases) {
    fillEditor(c.name, c.intervals, std::nullopt);
    EXPECT_EQ(editorError(), c.error) << c.intervals.toStdString();
  }
  click(editor()->findChild<QAbstractButton*>("local-review-cancel"));
  EXPECT_TRUE(waitUntil([&] { return editor() == nullptr; }));
  // Cancelling leaves only the built-in plan.
  EXPECT_EQ(settings.plans().size(), 1);
}

TEST_F(ReviewPlanScreenTest, CopiesTheAccountsActivePlan) {
  screen.app.service.on("GET", "/api/v1/review/plans", 200, accountPlans(true));
  open(true);
  // The import button enables only after the page has dealt with the signed-in account.
  ASSERT_TRUE(waitUntil([&] { return button("local-review-import-account")->isEnabled(); }));
  EXPECT_EQ(page->findChild<QLabel*>("local-review-account")->text(),
            QStringLiteral(u"当前账号：dora。导入是本机副本，后续修改不与账号同步。"));
  click(button("local-review-import-account"));
  ASSERT_TRUE(waitUntil([&] { return openDialogOf(page, QStringLiteral("message-dialog")) != nullptr; }));
  const QStringList texts = visibleTexts(openDialogOf(page, QStringLiteral("message-dialog")));
  EXPECT_TRUE(texts.contains(QStringLiteral(u"导入为本机计划并启用？")));
  EXPECT_TRUE(texts.contains(QStringLiteral(
      u"「账号计划」\n10m → 1h\n\n只复制当前账号的计划定义。本机计划供本设备使用，退出或更换账号后仍保留；以后修改不会同步到账号。")));
  confirm(true);
  ASSERT_TRUE(screen.waitForSnack(QStringLiteral(u"账号计划已复制到本机并启用")));
  const LocalReviewPlan copied = settings.activePlan();
  EXPECT_EQ(copied.name(), QStringLiteral(u"账号计划"));
  // The copy records the signed-in account 3 and the account plan's id 7.
  EXPECT_EQ(copied.sourceAccountId(), 3);
  EXPECT_EQ(copied.sourcePlanId(), 7);
  EXPECT_TRUE(waitUntil([&] {
    return card(copied.id()) &&
           visibleTexts(card(copied.id())).contains(QStringLiteral(u"账号 #3 的计划副本 · 仅保存在本设备"));
  }));
  // Copying again stores one more plan.
  click(button("local-review-import-account"));
  confirm(true);
  ASSERT_TRUE(waitUntil([&] { return settings.plans().size() == 3; }));

  // No active plan.
  screen.app.service.on("GET", "/api/v1/review/plans", 200, accountPlans(false));
  screen.dismissSnack();
  click(button("local-review-import-account"));
  ASSERT_TRUE(screen.waitForSnack(QStringLiteral(u"当前账号没有启用的复习计划")));
  EXPECT_TRUE(button("local-review-import-account")->isEnabled());
}

TEST_F(ReviewPlanScreenTest, ASwitchedAccountStoresNothing) {
  // The account request is held unanswered, so the page stays busy while the account changes
  // underneath it.
  screen.app.service.on("GET", "/api/v1/review/plans", FakeAnswer::hold());
  open(true);
  ASSERT_TRUE(waitUntil([&] { return button("local-review-import-account")->isEnabled(); }));
  click(button("local-review-import-account"));
  EXPECT_TRUE(waitUntil([&] { return page->busy(); }));
  // While busy, creating a plan is disabled as well.
  EXPECT_FALSE(button("local-review-create")->isEnabled());
  ASSERT_TRUE(screen.app.service.waitForHeld(1));
  // Signs out before the answer arrives. The late reply must then be dropped instead of being
  // stored for an account that is gone.
  awaitTask(screen.app.state->logout());
  screen.app.service.releaseAll(FakeAnswer(200, accountPlans(true)));
  ASSERT_TRUE(screen.waitForSnack(QStringLiteral(u"账号已切换，请重新导入当前账号的计划")));
  EXPECT_EQ(settings.plans().size(), 1);
  EXPECT_FALSE(page->busy());
  // Signed out now, so import stays disabled.
  EXPECT_FALSE(button("local-review-import-account")->isEnabled());
}

TEST_F(ReviewPlanScreenTest, ALoadFailureShowsTheErrorAndReloads) {
  plansDir.writeFile(QStringLiteral("local_review_plans.json"), "{broken");
  open();
  auto* error = page->findChild<QLabel*>("local-review-error");
  // A broken file makes the page show the load error label.
  EXPECT_TRUE(waitUntil([&] { return error->isVisibleTo(page) && !error->text().isEmpty(); }));
  click(button("local-review-create"));
  fillEditor(QStringLiteral("a"), QStringLiteral("5m"), std::nullopt);
  // Changes are refused until the file is read again.
  ASSERT_TRUE(screen.waitForSnack(QStringLiteral(u"请先重新读取本机复习计划，再进行修改")));
  plansDir.writeFile(QStringLiteral("local_review_plans.json"), R"({"version":1,"activeId":"legacy-default","plans":[]})");
  // After a valid file is written, the reload button reads it again and the error label hides.
  click(button("local-review-reload"));
  EXPECT_TRUE(waitUntil([&] { return !error->isVisibleTo(page); }));
}

// The plans file cannot be written (here a folder stands where its "<file>.next" goes): the
// snack bar shows the user's text, never the file system's, and the plans stay as they were.
TEST_F(ReviewPlanScreenTest, AFailedWriteShowsTheUsersText) {
  open();
  ASSERT_TRUE(QDir(plansDir.path()).mkpath(QStringLiteral("local_review_plans.json.next/inside")));
  click(button("local-review-create"));
  fillEditor(QStringLiteral("a"), QStringLiteral("5m"), true);
  EXPECT_TRUE(screen.waitForSnack(QStringLiteral(u"无法保存本机计划，请检查存储空间和文件权限后重试")))
      << screen.snack().toStdString();
  EXPECT_EQ(settings.plans().size(), 1);
  EXPECT_TRUE(settings.activePlan().isBuiltIn());
  // The initial load does not create the file, and the failed write leaves none.
  EXPECT_FALSE(plansDir.exists(QStringLiteral("local_review_plans.json")));
  EXPECT_TRUE(chipShown(kBuiltIn));
}

// File system errors of both kinds map to the storage text. StateError and FormatException
// messages pass through unchanged. An ApiException with status 429 and a NetworkError get their
// own fixed texts.
TEST(ReviewPlanScreenErrors, EveryFailureInTheUsersTerms) {
  const QString fileText = QStringLiteral(u"无法保存本机计划，请检查存储空间和文件权限后重试");
  const struct {
    std::exception_ptr error;
    QString shown;
  } cases[] = {
      {std::make_exception_ptr(FileSystemError(QStringLiteral("cannot write file: No space left on device"))), fileText},
      {std::make_exception_ptr(std::filesystem::filesystem_error(
           "rename", std::make_error_code(std::errc::no_space_on_device))),
       fileText},
      {std::make_exception_ptr(StateError(QStringLiteral(u"计划不存在，请重新打开设置"))),
       QStringLiteral(u"计划不存在，请重新打开设置")},
      {std::make_exception_ptr(FormatException(kNameRule)), kNameRule},
      {std::make_exception_ptr(ApiException(429, QStringLiteral("RATE_LIMITED"))),
       QStringLiteral(u"请求过于频繁，请稍后再试")},
      {std::make_exception_ptr(NetworkError(QStringLiteral("Connection refused"))),
       QStringLiteral(u"无法连接服务，请检查网络和服务器地址")},
  };
  for (const auto& c : cases) EXPECT_EQ(localReviewErrorText(c.error), c.shown);
}

TEST_F(ReviewPlanScreenTest, Screenshots) {
  for (LocalMediaLayout layout : {LocalMediaLayout::classic, LocalMediaLayout::cards}) {
    // Each layout gets its own harness, folder and settings, so the shots in one layout do not
    // depend on plans from the other.
    ScreenHarness shots(layout);
    TempSupportDir dir;
    LocalReviewSettings held{FileLocalReviewStore(dir.provider())};
    awaitTask(held.load());
    awaitTask(held.savePlan(QStringLiteral(u"晨间计划"), parseLocalReviewIntervals(QStringLiteral("10m, 1h, 1d, 3d, 7d")),
                            true, std::nullopt, std::nullopt));
    // Saved with source ids 3 and 7, so one card shows the account-copy line in the shot.
    awaitTask(held.savePlan(QStringLiteral(u"账号计划"), parseLocalReviewIntervals(QStringLiteral("10m, 1h")), false, 3, 7));
    shots.app.startSignedIn(3);
    auto* shown = new LocalReviewSettingsPage(&held);
    shots.push(shown);
    const QString name = layout == LocalMediaLayout::classic ? QStringLiteral("classic") : QStringLiteral("cards");
    shots.shootSizes("review-plans-" + name);
    click(buttonLabelled(shown, QStringLiteral(u"复制")));
    ASSERT_TRUE(waitUntil([&] { return openDialogOf(shown, QStringLiteral("local-review-editor")) != nullptr; }));
    // Gives the dialog a moment to settle its layout before it is captured.
    QTest::qWait(80);
    ScreenHarness::shootWidget(openDialogOf(shown, QStringLiteral("local-review-editor")), "review-plans-editor-" + name);
    // Closes the editor so the next layout starts with no dialog open.
    openDialogOf(shown, QStringLiteral("local-review-editor"))->reject();
    QTest::qWait(20);
  }
}

// The page holds the focus itself when it opens (it has no field): its first frame rings the
// title, in both layouts.
TEST_F(ReviewPlanScreenTest, TheOpenedPageRingsItsTitleFromTheFirstFrame) {
  for (LocalMediaLayout layout : {LocalMediaLayout::classic, LocalMediaLayout::cards}) {
    SCOPED_TRACE(layout == LocalMediaLayout::classic ? "classic" : "cards");
    ScreenHarness shown(layout);
    shown.app.startSignedOut({1280, 720});
    auto* opened = new LocalReviewSettingsPage(&settings);
    // The probe is attached before the page is pushed, so it can watch the ring from the first
    // frame.
    TitleRingProbe probe(opened->findChild<AppBar*>());
    shown.push(opened);
    ASSERT_TRUE(waitUntil([&] { return opened->hasFocus() && probe.ring()->isVisible(); }));
    QTest::qWait(50);
    // Each layout has its own focus ring style.
    probe.expectAroundTheTitle(layout == LocalMediaLayout::classic ? style::kClassicFocusRing : style::kCardsFocusRing);
  }
}

// On a low screen the editor's fields fill its visible part: a refused list, saved by keys
// alone, shows its message in view.
TEST_F(ReviewPlanScreenTest, ARefusedIntervalListIsScrolledIntoView) {
  open(false, {1280, 720});
  QAbstractButton* create = button("local-review-create");
  // The editor is opened from the keyboard, as a user without a mouse would open it.
  create->setFocus(Qt::TabFocusReason);
  QTest::keyClick(create, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return editor() != nullptr; }));
  QDialog* dialog = editor();
  // As a 720-pixel screen with a panel leaves it: lower than what it holds.
  dialog->resize(dialog->width(), 360);
  QTest::qWait(50);
  auto* intervals = dialog->findChild<QPlainTextEdit*>("local-review-intervals");
  // One Tab from the editor's first focused field moves focus to the interval list.
  QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), intervals);
  intervals->selectAll();
  QTest::keyClicks(intervals, QStringLiteral("10m, 5m"));
  // Ctrl+Return saves from inside the multi-line field, where a plain Return would add a new line.
  QTest::keyClick(intervals, Qt::Key_Return, Qt::ControlModifier);
  ASSERT_EQ(editorError(), QStringLiteral(u"复习间隔必须从小到大排列，不能重复"));
  auto* error = dialog->findChild<QLabel*>("local-review-editor-error");
  auto* area = dialog->findChild<QScrollArea*>();
  const auto inView = [&] {
    // Maps the label's top-left corner into viewport coordinates and requires its whole rectangle
    // to fit inside the viewport.
    const QRect at(error->mapTo(area->viewport(), QPoint()), error->size());
    return area->viewport()->rect().contains(at);
  };
  EXPECT_TRUE(waitUntil(inView)) << "the message is out of sight";
  // The refused save leaves focus in the interval field, so the user can correct it right away.
  EXPECT_EQ(QApplication::focusWidget(), intervals);
  ScreenHarness::shootWidget(dialog, "review-plans-editor-refused");
}
