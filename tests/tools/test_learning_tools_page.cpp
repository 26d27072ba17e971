// The tools index: its seven entries in order, each opening its screen over the index, for a
// guest too; and every tool screen laid out at three sizes in both layouts, each picture written
// into the test's temporary folder.

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <gtest/gtest.h>

#include "courses/screens/offline_courses_page.h"
#include "library/screens/local_media_library_page.h"
#include "tools/screens/learning_commerce_page.h"
#include "tools/screens/learning_groups_page.h"
#include "tools/screens/learning_notes_page.h"
#include "tools/screens/learning_report_page.h"
#include "tools/screens/learning_tools_page.h"
#include "tools/screens/tool_screen_parts_p.h"
#include "tools/screens/scenes_page.h"
#include "tools_fixture.h"
#include "ui/scroll_column.h"

namespace {

// Describes one expected index entry. The key completes the row's object name after
// "learning-tool-", title and subtitle are its two texts, and opened checks the screen pushed when
// the row is clicked.
struct Entry {
  const char* key;
  const char* title;
  const char* subtitle;
  std::function<bool(QWidget*)> opened;
};

// Makes a check that passes only when the widget casts to Page by qobject_cast, so null or any
// other screen fails.
template <class Page>
std::function<bool(QWidget*)> is() {
  return [](QWidget* page) { return qobject_cast<Page*>(page) != nullptr; };
}

// Where `control` shows in `window`: its rectangle cut to what its scrolling parents let show.
QRect shownRect(const QWidget* control, const QWidget* window) {
  // This is the control's origin in window coordinates, used to move its visible region out of the
  // control's own coordinates.
  const QPoint at = control->mapTo(window, QPoint());
  // visibleRegion drops what parents clip, so a control half scrolled out of a scroll area counts
  // only by its shown part.
  return control->visibleRegion().boundingRect().translated(at);
}

// Every control that `window` shows lies inside it, and no two of them overlap.
void expectLaidOut(QWidget* window, const QString& picture) {
  // Pending layout and show events are handled first, so the geometry read is the one being drawn.
  QCoreApplication::processEvents();
  QList<QWidget*> controls;
  for (QWidget* widget : window->findChildren<QWidget*>()) {
    // Only buttons, line edits, plain text editors and combo boxes are checked; labels and
    // containers may overlap freely.
    const bool control = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
                         qobject_cast<QPlainTextEdit*>(widget) || qobject_cast<QComboBox*>(widget);
    // Hidden controls and those scrolled fully out of view are left out.
    if (control && widget->isVisible() && !widget->visibleRegion().isEmpty()) controls << widget;
  }
  // With no controls found every check below would pass, so an empty list fails the picture.
  EXPECT_FALSE(controls.isEmpty()) << picture.toStdString();
  // Names a control in failure messages by its object name, or by its class when it has none.
  const auto label = [](const QWidget* w) {
    return (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName())
        .toStdString();
  };
  for (qsizetype i = 0; i < controls.size(); ++i) {
    const QRect a = shownRect(controls[i], window);
    // The shown part must sit inside the window's rectangle, so at 800x600 a control pushed past
    // the right edge fails here.
    EXPECT_TRUE(window->rect().contains(a)) << picture.toStdString() << ": " << label(controls[i]);
    for (qsizetype j = i + 1; j < controls.size(); ++j) {
      // A control inside another control overlaps its ancestor by nature, so such pairs are
      // skipped.
      if (controls[i]->isAncestorOf(controls[j]) || controls[j]->isAncestorOf(controls[i])) continue;
      // Each pair is compared once, since j starts past i.
      EXPECT_FALSE(a.intersects(shownRect(controls[j], window)))
          << picture.toStdString() << ": " << label(controls[i]) << " overlaps " << label(controls[j]);
    }
  }
}

}  // namespace

// Runs signed out, so every screen opens as a guest sees it.
TEST(LearningToolsPage, AGuestOpensEverySevenEntryAndComesBack) {
  ToolsFixture t;
  t.f.startSignedOut();
  auto* index = t.open<LearningToolsPage>();
  const Entry entries[] = {
      {"local-media", "本地媒体学习", "导入音视频与字幕，逐句复读、听词练习", is<LocalMediaLibraryPage>()},
      {"report", "学习报告", "每日目标、课程练习和待巩固统计", is<LearningReportPage>()},
      {"notes", "学习笔记", "查看网页和 App 共同保存的理解与讲解", is<LearningNotesPage>()},
      {"scenes", "场景口语", "咖啡店、旅行与工作场景的表达练习", is<ScenesPage>()},
      {"groups", "班级与小组", "加入小组、查看作业和自愿参加榜单", is<LearningGroupsPage>()},
      {"commerce", "会员与订单", "查看账号共享的课程购买与会员权益", is<LearningCommercePage>()},
      {"offline", "离线课程", "管理本机文字下载与待同步练习", is<OfflineCoursesPage>()},
  };
  // Guests see the public scenes; nothing else is asked for.
  const auto sentToAccount = [&] {
    // Counts requests to any path except public scenes, which is the one a guest's scenes screen
    // may load.
    qsizetype sent = 0;
    for (const FakeRequest& request : t.f.service.requests())
      sent += request.path != QStringLiteral("/api/v1/public/scenes");
    return sent;
  };
  // Requests made while the index opened are taken as the baseline.
  const qsizetype sentBefore = sentToAccount();
  // The loop below relies on the rows being found in the index's order.
  const QList<EntryRow*> rows = index->findChildren<EntryRow*>();
  ASSERT_EQ(rows.size(), 7);
  for (int i = 0; i < 7; ++i) {
    const Entry& entry = entries[i];
    EntryRow* row = rows.at(i);
    EXPECT_EQ(row->objectName(), QStringLiteral("learning-tool-") + QLatin1String(entry.key));
    EXPECT_EQ(row->titleLabel()->text(), QString::fromUtf8(entry.title));
    EXPECT_EQ(row->subtitleLabel()->text(), QString::fromUtf8(entry.subtitle));
    click(row);
    // Clicking the row pushes its screen over the index.
    ASSERT_TRUE(entry.opened(t.f.top())) << entry.key;
    // Lets the pushed screen start, so any request it would send is counted before it is popped.
    QCoreApplication::processEvents();
    // maybePop resolves true when the screen was popped.
    EXPECT_TRUE(awaitTask(t.f.navigator().maybePop())) << entry.key;
    EXPECT_EQ(t.f.top(), index) << "going back returns to the index";
  }
  EXPECT_EQ(sentToAccount(), sentBefore)
      << "the index and the guests' screens ask the service for nothing of an account";
  // The scenes screen loads public scenes once, for the single time it is opened.
  EXPECT_EQ(t.f.service.count("GET", QStringLiteral("/api/v1/public/scenes")), 1);
}

TEST(LearningToolsPage, TheLocalMediaEntryOpensTheLibraryAsAPushedScreen) {
  ToolsFixture t;
  t.f.startSignedOut();
  auto* index = t.open<LearningToolsPage>();
  click(t.f.find<QAbstractButton>(QStringLiteral("learning-tool-local-media"), index));
  auto* library = qobject_cast<LocalMediaLibraryPage*>(t.f.top());
  ASSERT_NE(library, nullptr);
  // Opened from the index, the library is its own screen rather than embedded in another.
  EXPECT_FALSE(library->embedded());
}

TEST(LearningToolsPage, TheEntriesAreReachedByKeyboard) {
  ToolsFixture t;
  t.f.startSignedOut();
  auto* index = t.open<LearningToolsPage>();
  auto* report = t.f.find<QAbstractButton>(QStringLiteral("learning-tool-report"), index);
  report->setFocus();
  // Space on the focused row acts as a click.
  QTest::keyClick(report, Qt::Key_Space);
  EXPECT_TRUE(qobject_cast<LearningReportPage*>(t.f.top()));
}

// Every tool screen at three sizes in both layouts: its controls inside the window and apart,
// and its picture in the test's temporary folder for looking at by eye.
TEST(LearningToolsScreens, RenderAtThreeSizesInBothLayouts) {
  QTemporaryDir pictures;
  ASSERT_TRUE(pictures.isValid());
  pictures.setAutoRemove(false);  // kept for looking at; the system's temporary folder clears it
  const QString folder = pictures.path();
  // Three window sizes, each tried in both layouts below.
  const QSize sizes[] = {{800, 600}, {1280, 720}, {1920, 1080}};
  for (const LocalMediaLayout layout : {LocalMediaLayout::classic, LocalMediaLayout::cards}) {
    for (const QSize size : sizes) {
      // A fresh fixture for each layout and size keeps state from one run out of the next.
      ToolsFixture t(layout);
      // Two notes with a page size of 1, so the fake hands them out one per page.
      t.tools.notes = JsonArray{FakeLearningTools::note(1, "Could I get a latte, please?", "ai"),
                                FakeLearningTools::note(2, "Where is the gate?", "own", nullptr)};
      t.tools.notesPageSize = 1;
      t.tools.groups.append(FakeLearningTools::group(8, QStringLiteral(u"周末英语班")));
      t.tools.report = FakeLearningTools::sampleReport();
      // One paid and one pending order, with an expiry date and no channels, so both order states
      // are drawn.
      t.tools.commerce = JsonObject{
          {QStringLiteral("membership_expires_at"), QStringLiteral("2027-01-31")},
          {QStringLiteral("channels"), JsonArray{}},
          {QStringLiteral("orders"),
           JsonArray{JsonObject{{QStringLiteral("title"), QStringLiteral(u"商务英语进阶")},
                                {QStringLiteral("amount_cents"), 1990},
                                {QStringLiteral("status"), QStringLiteral("paid")},
                                {QStringLiteral("course_id"), 7}},
                     JsonObject{{QStringLiteral("title"), QStringLiteral(u"旅行口语")},
                                {QStringLiteral("amount_cents"), 990},
                                {QStringLiteral("status"), QStringLiteral("pending")},
                                {QStringLiteral("course_id"), 8}}}}};
      t.f.startSignedIn(3, size);
      // Names each picture by screen, layout name and size, such as the report picture ending in
      // -1280x720.png.
      const QString suffix = QStringLiteral("-%1-%2x%3.png")
                                 .arg(localMediaLayoutName(layout))
                                 .arg(size.width())
                                 .arg(size.height());
      // Pictures and checks a screen in the same step.
      const auto shoot = [&](QWidget* page, const QString& name) {
        QTest::qWait(100);  // lets the layouts settle before the picture
        // The screen must be on top, or the picture would show another one.
        ASSERT_EQ(t.f.top(), page) << name.toStdString();
        const QString file = folder + u'/' + name + suffix;
        // grab draws the whole view, and save returns false if the file cannot be written.
        EXPECT_TRUE(t.f.view->grab().save(file)) << file.toStdString();
        expectLaidOut(t.f.view.get(), name + suffix);
      };
      auto* index = t.open<LearningToolsPage>();
      shoot(index, QStringLiteral("tools"));
      // Giving Tab as the reason makes the focused entry show its focus frame in the next picture.
      t.f.find<QWidget>(QStringLiteral("learning-tool-report"), index)->setFocus(Qt::TabFocusReason);
      shoot(index, QStringLiteral("tools-focus"));
      auto* notes = t.open<LearningNotesPage>();
      ASSERT_TRUE(waitUntil([&] { return !notes->notes().isEmpty() && !notes->loading(); }));
      shoot(notes, QStringLiteral("notes"));
      auto* groups = t.open<LearningGroupsPage>();
      ASSERT_TRUE(waitUntil([&] { return groups->groups().size() == 1; }));
      // Opening the first group loads its detail, which the wait below needs before the picture.
      click(t.f.find<QAbstractButton>(QStringLiteral("learning-group-0"), groups));
      ASSERT_TRUE(waitUntil([&] { return groups->detail().has_value() && !groups->busy(); }));
      shoot(groups, QStringLiteral("groups"));
      auto* report = t.open<LearningReportPage>();
      ASSERT_TRUE(waitUntil([&] { return report->report().has_value() && !report->loading(); }));
      shoot(report, QStringLiteral("report"));
      auto* commerce = t.open<LearningCommercePage>();
      ASSERT_TRUE(waitUntil([&] { return commerce->commerce().has_value() && !commerce->loading(); }));
      shoot(commerce, QStringLiteral("commerce"));
      // Three scenes cover each card shape: one with an opening and two suggested replies, one
      // with an opening only, and one with neither.
      t.scenes.scenes = JsonArray{
          FakeScenes::scene("cafe", QStringLiteral(u"咖啡店点单"), "Hi! What can I get for you today?",
                            {QStringLiteral("Could I get a large latte, please?"),
                             QStringLiteral("Do you have any oat milk?")},
                            QStringLiteral(u"点一杯咖啡，询问杯型和付款方式")),
          FakeScenes::scene("airport", QStringLiteral(u"机场值机"), "Good morning. May I see your passport?",
                            {}, QStringLiteral(u"办理登机牌、托运行李")),
          FakeScenes::scene("office", QStringLiteral(u"工作会议"), nullptr, {},
                            QStringLiteral(u"在会议上提出自己的看法"))};
      // One stored session on the cafe scene, so the session list is not empty.
      t.scenes.addSession(1, "cafe", 0);
      auto* scenes = t.open<ScenesPage>();
      ASSERT_TRUE(waitUntil([&] { return scenes->sessions().size() == 1 && !scenes->loading(); }));
      shoot(scenes, QStringLiteral("scenes"));
      // Selecting the first scene shows its opening before any session starts.
      click(t.f.find<QAbstractButton>(QStringLiteral("scene-0"), scenes));
      shoot(scenes, QStringLiteral("scenes-opening"));
      click(t.f.find<QAbstractButton>(QStringLiteral("scenes-session-0"), scenes));
      ASSERT_TRUE(waitUntil([&] { return scenes->sessionDetail() && !scenes->busy(); }));
      // Two turns are sent one after another, each waiting for the last to finish.
      for (const char* said : {"Could I get a large latte, please?", "Oat milk, if you have it."}) {
        t.f.find<QPlainTextEdit>(QStringLiteral("scenes-input"), scenes)->setPlainText(QString::fromUtf8(said));
        click(t.f.find<QAbstractButton>(QStringLiteral("scenes-send"), scenes));
        ASSERT_TRUE(waitUntil([&] { return !scenes->busy(); }));
      }
      // Asking for a suggestion fills the feedback shown in the dialogue picture.
      click(t.f.find<QAbstractButton>(QStringLiteral("scenes-suggest"), scenes));
      ASSERT_TRUE(waitUntil([&] { return scenes->feedback() && !scenes->busy(); }));
      t.f.find<QWidget>(QStringLiteral("scenes-input"), scenes)->setFocus(Qt::TabFocusReason);
      shoot(scenes, QStringLiteral("scenes-dialogue"));
      // A value far past the end is clamped to the bar's maximum, which scrolls to the bottom.
      t.f.find<ScrollColumn>(QString(), scenes)->verticalScrollBar()->setValue(1 << 20);
      shoot(scenes, QStringLiteral("scenes-dialogue-end"));
      // The fake fails the next turn, so the error picture shows a failed send.
      t.scenes.failingTurns = 1;
      t.f.find<QPlainTextEdit>(QStringLiteral("scenes-input"), scenes)->setPlainText(QStringLiteral("Can I pay by card?"));
      click(t.f.find<QAbstractButton>(QStringLiteral("scenes-send"), scenes));
      ASSERT_TRUE(waitUntil([&] { return scenes->error() && !scenes->busy(); }));
      shoot(scenes, QStringLiteral("scenes-failed"));
      // Signing out keeps the scenes screen open, and the second scene is then opened as a guest.
      awaitTask(t.f.state->logout());
      click(t.f.find<QAbstractButton>(QStringLiteral("scene-1"), scenes));
      shoot(scenes, QStringLiteral("scenes-guest"));
    }
  }
}
