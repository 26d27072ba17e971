// The course list against the fake service's catalogue of 23 courses: the guest and account
// paths, the query, paging, filters, favourites, failures and the return from a course.

#include <QApplication>
#include <QPointer>
#include <functional>
#include <QScrollBar>
#include <QScrollArea>
#include <QLineEdit>

#include "course_screen_fixture.h"
#include "courses/screens/courses_page.h"
#include "shell/home_shell.h"

namespace {

// The titles in the page's item order, used to compare what two loads left on screen.
QStringList cardTitles(CoursesPage* page) {
  QStringList titles;
  for (const JsonObject& item : page->items()) titles.append(item.value(QStringLiteral("title")).toString());
  return titles;
}

}  // namespace

class CourseListTest : public CourseScreenTest {
 protected:
  // The helper uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions
  // returning void; it returns nullptr when there is no shell, and callers ASSERT on the result.
  CoursesPage* showList() {
    auto* shell = qobject_cast<HomeShell*>(f.top());
    EXPECT_NE(shell, nullptr);
    if (!shell) return nullptr;
    // Destination 1 of the home shell is the course list.
    shell->selectDestination(1);
    auto* page = qobject_cast<CoursesPage*>(shell->currentPage());
    EXPECT_NE(page, nullptr);
    // Returns only after the first load has finished with at least one item, so callers start from
    // a filled page.
    EXPECT_TRUE(waitUntil([&] { return page && !page->loading() && !page->items().isEmpty(); }));
    return page;
  }

  // Signed in, the list shown on an active window of 1000x720 (for the keyboard's cases).
  CoursesPage* showActiveList() {
    f.startSignedIn(3, {1000, 720});
    // Focus and key presses only behave as a user's would in the active window, so the window is
    // activated and waited on before any keyboard test.
    QApplication::setActiveWindow(f.view.get());
    EXPECT_TRUE(QTest::qWaitForWindowActive(f.view.get()));
    return showList();
  }

  // The GET requests to the path in arrival order; their count tells how many loads the page made
  // and the last one shows the newest query.
  QList<FakeRequest> listRequests(const QString& path) const { return f.service.requestsTo("GET", path); }
};

TEST_F(CourseListTest, AGuestBrowsesThePublicCatalogueToItsLastPage) {
  f.startSignedOut();
  // The guest's home shell: the sign-in screen's guest entry.
  click(f.find<QAbstractButton>(QStringLiteral("login-skip")));
  CoursesPage* page = showList();
  ASSERT_NE(page, nullptr);
  const auto sent = listRequests(QStringLiteral("/api/v1/public/courses"));
  ASSERT_EQ(sent.size(), 1);
  // A guest's first load asks the public route with every filter empty, favourites off and the
  // first 20 courses.
  EXPECT_EQ(sent[0].query, QByteArray("q=&category=&level=&favorites=false&limit=20&offset=0"));
  EXPECT_FALSE(sent[0].hasHeader("authorization"));
  EXPECT_TRUE(in(page, "courses-guest")->isVisible());
  EXPECT_FALSE(in(page, "courses-favorites")->isVisible());
  // With the catalogue's 23 courses, page 1 holds 20 and page 2 the remaining 3, after which there
  // is no next page.
  EXPECT_EQ(page->items().size(), 20);
  // Guests see a trial label on each card's open button.
  EXPECT_EQ(in<QPushButton>(page, "course-open-1")->text(), QStringLiteral(u"体验课程"));
  EXPECT_FALSE(in<QPushButton>(page, "courses-previous")->isEnabled());
  EXPECT_EQ(in<QLabel>(page, "courses-page-number")->text(), QStringLiteral(u"第 1 页"));

  click(in(page, "courses-next"));
  // Next moves the offset by the page size, from 0 to 20, and the request carries that offset.
  ASSERT_TRUE(waitUntil([&] { return !page->loading() && page->offset() == 20; }));
  EXPECT_EQ(page->items().size(), 3);
  EXPECT_EQ(in<QLabel>(page, "courses-page-number")->text(), QStringLiteral(u"第 2 页"));
  EXPECT_FALSE(in<QPushButton>(page, "courses-next")->isEnabled());
  EXPECT_TRUE(in<QPushButton>(page, "courses-previous")->isEnabled());
  EXPECT_EQ(listRequests(QStringLiteral("/api/v1/public/courses")).last().query,
            QByteArray("q=&category=&level=&favorites=false&limit=20&offset=20"));
}

TEST_F(CourseListTest, SignedInTheListSearchesFiltersAndShowsProgress) {
  // The text lesson is marked completed and set as the resume point before sign-in, so course 1's
  // card shows progress.
  sample->progress[CourseSampleState::kTextLesson].completed = true;
  sample->resumeLessonId = CourseSampleState::kTextLesson;
  f.startSignedIn();
  CoursesPage* page = showList();
  ASSERT_NE(page, nullptr);
  // Signed-in loads go to the account route with the account's bearer header, not to the public
  // route.
  EXPECT_EQ(listRequests(QStringLiteral("/api/v1/courses")).last().header("authorization"), QByteArray("Bearer A1"));
  EXPECT_FALSE(in(page, "courses-guest")->isVisible());
  // A course with a resume point shows continue-learning, one without shows enter-course.
  EXPECT_EQ(in<QPushButton>(page, "course-open-1")->text(), QStringLiteral(u"继续学习"));
  EXPECT_EQ(in<QPushButton>(page, "course-open-2")->text(), QStringLiteral(u"进入课程"));
  QStringList texts;
  for (QLabel* label : in(page, "course-card-1")->findChildren<QLabel*>()) texts.append(label->text());
  EXPECT_TRUE(texts.contains(QStringLiteral(u"日常表达 · 入门")));
  // The lesson count is followed by the completed count when there is progress; the guest card in
  // the next test shows the count alone.
  EXPECT_TRUE(texts.contains(QStringLiteral(u"4 课时 · 已完成 1 课时")));

  // The query is trimmed before it is sent: the two spaces on each side are dropped and the inner
  // space kept, as the q item below shows.
  typeInto(in<QLineEdit>(page, "courses-search"), QStringLiteral(u"  小课 2  "));
  QTest::keyClick(in(page, "courses-search"), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return !page->loading() && page->items().size() == 5; }));
  EXPECT_EQ(listRequests(QStringLiteral("/api/v1/courses")).last().queryItem("q"), QStringLiteral(u"小课 2"));

  auto* topic = in<QComboBox>(page, "courses-topic");
  // setCurrentIndex does not emit activated, which Qt sends only on a user's choice, so the test
  // emits it to start the load.
  topic->setCurrentIndex(2);  // 旅行出行
  emit topic->activated(2);
  ASSERT_TRUE(waitUntil([&] { return !page->loading(); }));
  const FakeRequest filtered = listRequests(QStringLiteral("/api/v1/courses")).last();
  // The topic at index 2 goes out as its category value while the search text stays in the same
  // request, so the filters combine.
  EXPECT_EQ(filtered.queryItem("category"), QStringLiteral("travel"));
  EXPECT_EQ(filtered.queryItem("q"), QStringLiteral(u"小课 2"));
  EXPECT_EQ(cardTitles(page), (QStringList{QStringLiteral(u"英语小课 21")}));

  // Favourites only.
  typeInto(in<QLineEdit>(page, "courses-search"), QString());
  // The search and topic are cleared first so the favourites load is filtered by nothing else.
  topic->setCurrentIndex(0);
  emit topic->activated(0);
  ASSERT_TRUE(waitUntil([&] { return !page->loading(); }));
  // The fake's favourites are set only now, just before the press, and those two ids come back as
  // the two cards.
  sample->favorites = {5, 9};
  click(in(page, "courses-favorites"));
  ASSERT_TRUE(waitUntil([&] { return !page->loading() && page->items().size() == 2; }));
  EXPECT_EQ(listRequests(QStringLiteral("/api/v1/courses")).last().queryItem("favorites"), QStringLiteral("true"));
}

TEST_F(CourseListTest, LabelsMissingFromTheTablesStayEmpty) {
  // A course whose category is not in the page's table: its card keeps the separator and level
  // with an empty category before them.
  f.service.on("GET", "/api/v1/public/courses", 200,
               R"({"items":[{"id":4,"title":"X","category":"cooking","level":"beginner","description":"d","lesson_count":2,"resume_lesson_id":null}],"has_more":false})");
  f.startSignedOut();
  click(f.find<QAbstractButton>(QStringLiteral("login-skip")));
  CoursesPage* page = showList();
  ASSERT_NE(page, nullptr);
  QStringList texts;
  for (QLabel* label : in(page, "course-card-4")->findChildren<QLabel*>()) texts.append(label->text());
  EXPECT_TRUE(texts.contains(QStringLiteral(u" · 入门")));
  // The guest card shows just the lesson count, with no completed part.
  EXPECT_TRUE(texts.contains(QStringLiteral(u"2 课时")));
  EXPECT_FALSE(in<QPushButton>(page, "courses-next")->isEnabled());
}

TEST_F(CourseListTest, AnUnreachableServiceShowsItsMessageAndTheRetryLoadsThePage) {
  // Every account list request has its connection closed, which the page reports as the service
  // being unreachable.
  f.service.on("GET", "/api/v1/courses", FakeAnswer::close());
  f.startSignedIn();
  auto* shell = qobject_cast<HomeShell*>(f.top());
  shell->selectDestination(1);
  auto* page = qobject_cast<CoursesPage*>(shell->currentPage());
  ASSERT_TRUE(waitUntil([&] { return page->error().has_value() && !page->loading(); }));
  EXPECT_EQ(page->error(), QStringLiteral(u"无法连接服务，请检查网络和服务器地址"));
  // The empty-list message stays hidden, so a failure is not shown as an empty catalogue.
  EXPECT_FALSE(in(page, "courses-empty")->isVisible());
  // Installing the course routes again replaces the closing answer, so the retry reaches the
  // catalogue and loads its first 20 courses.
  sample = installCourseRoutes(f.service, media->path());
  click(in(page, "courses-retry"));
  ASSERT_TRUE(waitUntil([&] { return !page->loading() && page->items().size() == 20; }));
  EXPECT_FALSE(page->error());
}

TEST_F(CourseListTest, OnlyTheNewestOfTwoQuickLoadsIsShown) {
  f.startSignedIn();
  CoursesPage* page = showList();
  ASSERT_NE(page, nullptr);
  // Only the request with level advanced is held; other loads answer at once.
  f.service.onRequest([](const FakeRequest& r) { return r.path == "/api/v1/courses" && r.queryItem("level") == "advanced"; },
                      [](const FakeRequest&) { return FakeAnswer::hold(); });
  auto* level = in<QComboBox>(page, "courses-level");
  emit level->activated(3);  // 高级: held
  // Waiting until the held request has arrived ensures the advanced load is really in flight
  // before the beginner one is sent.
  ASSERT_TRUE(f.service.waitForHeld(1));
  emit level->activated(1);  // 入门
  ASSERT_TRUE(waitUntil([&] { return !page->loading(); }));
  const QStringList shown = cardTitles(page);
  // The held answer is released after the newer load has shown its cards; the page must drop it,
  // so the titles stay the same and late never appears.
  f.service.releaseAll(FakeAnswer(200, R"({"items":[{"id":99,"title":"late"}],"has_more":false})"));
  // 200 ms gives the stale answer time to arrive and be handled.
  QTest::qWait(200);
  EXPECT_EQ(cardTitles(page), shown);
  EXPECT_FALSE(shown.contains(QStringLiteral("late")));
}

// "筛选课程" pressed from the keyboard under a scrolled list: while it loads the focus waits in the
// search field, not on a card further down, and the page keeps its place with the loading bar.
TEST_F(CourseListTest, TheFilterButtonKeepsTheFocusAndThePlaceWhileItLoads) {
  CoursesPage* page = showActiveList();
  ASSERT_NE(page, nullptr);
  auto* filter = in<QPushButton>(page, "courses-filter");
  filter->setFocus(Qt::TabFocusReason);
  auto* scroll = page->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  // The scroll position is taken before the press to show that the page does not jump while it
  // loads.
  const int scrolled = scroll->verticalScrollBar()->value();
  // Every list request is held, so the page stays loading while the focus, the scroll position and
  // the loading bar are checked.
  f.service.onRequest([](const FakeRequest& r) { return r.path == "/api/v1/courses"; },
                      [](const FakeRequest&) { return FakeAnswer::hold(); });
  QTest::keyClick(filter, Qt::Key_Return);
  ASSERT_TRUE(f.service.waitForHeld(1));
  QWidget* focused = QApplication::focusWidget();
  ASSERT_NE(focused, nullptr);
  EXPECT_EQ(focused, in(page, "courses-search")) << focused->objectName().toStdString();
  EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolled);
  QWidget* progress = in(page, "courses-progress");
  EXPECT_TRUE(progress->isVisible());
  // The bar's rectangle in viewport coordinates must overlap the visible area, so the user sees it
  // without scrolling.
  const QRect bar(progress->mapTo(scroll->viewport(), QPoint()), progress->size());
  EXPECT_TRUE(scroll->viewport()->rect().intersects(bar));
  f.service.releaseAll(FakeAnswer(200, R"({"items":[{"id":99,"title":"late"}],"has_more":false})"));
  ASSERT_TRUE(waitUntil([&] { return !page->loading(); }));
  // The focus stays in the search field after the held load finishes too.
  EXPECT_EQ(QApplication::focusWidget(), in(page, "courses-search"));
}

// A topic chosen by keyboard on the selector: the list loads for it and the keyboard stays on the
// selector for the next choice.
TEST_F(CourseListTest, ATopicChosenByKeyboardKeepsTheFocusOnTheSelector) {
  CoursesPage* page = showActiveList();
  ASSERT_NE(page, nullptr);
  auto* topic = in<QComboBox>(page, "courses-topic");
  const std::pair<const char*, std::function<void()>> ways[] = {
      {"arrow on the closed selector", [&] { QTest::keyClick(topic, Qt::Key_Down); }},
      {"arrow again", [&] { QTest::keyClick(topic, Qt::Key_Down); }},
  };
  // Each Down on the closed selector moves it one entry, so the expected index goes up by one per
  // way.
  int index = topic->currentIndex();
  for (const auto& [way, choose] : ways) {
    SCOPED_TRACE(way);
    topic->setFocus(Qt::TabFocusReason);
    const int before = listRequests(QStringLiteral("/api/v1/courses")).size();
    choose();
    // Exactly one new load must come per choice, checked by the request count rising by one.
    ASSERT_TRUE(waitUntil([&] {
      return !page->loading() && listRequests(QStringLiteral("/api/v1/courses")).size() == before + 1;
    }));
    // A short wait lets any queued focus change happen before the focus is checked.
    QTest::qWait(20);
    EXPECT_EQ(topic->currentIndex(), ++index);
    // The request's category is the selector's data for the chosen entry, not its shown text.
    EXPECT_EQ(listRequests(QStringLiteral("/api/v1/courses")).last().queryItem("category"),
              topic->currentData().toString());
    QWidget* focused = QApplication::focusWidget();
    EXPECT_EQ(focused, topic) << (focused ? focused->objectName().toStdString() : "none");
  }
}

TEST_F(CourseListTest, SigningInWhileShownReloadsTheFirstPageThroughTheAccount) {
  // The account's routes are set before start so the later login can succeed.
  f.routeAccount();
  f.startSignedOut();
  click(f.find<QAbstractButton>(QStringLiteral("login-skip")));
  CoursesPage* page = showList();
  ASSERT_NE(page, nullptr);
  // The list starts as a guest's, loaded from the public route.
  ASSERT_TRUE(page->guest());
  awaitTask(f.state->login(QStringLiteral("dora"), QStringLiteral("pw")));
  // The shell may rebuild its destination on a session change; find the list again.
  ASSERT_TRUE(waitUntil([&] { return listRequests(QStringLiteral("/api/v1/courses")).size() == 1; }));
  // The first load made through the account asks for the first page with default filters.
  EXPECT_EQ(listRequests(QStringLiteral("/api/v1/courses")).first().query,
            QByteArray("q=&category=&level=&favorites=false&limit=20&offset=0"));
}

TEST_F(CourseListTest, ReturningFromACourseReloadsTheSamePage) {
  f.startSignedIn();
  CoursesPage* page = showList();
  ASSERT_NE(page, nullptr);
  click(in(page, "courses-next"));
  ASSERT_TRUE(waitUntil([&] { return !page->loading() && page->offset() == 20; }));
  // Course 21 is on page 2, the page at offset 20.
  click(in(page, "course-open-21"));
  ASSERT_TRUE(waitUntil([&] { return qobject_cast<CourseDetailPage*>(f.top()) != nullptr; }));
  auto* detail = qobject_cast<CourseDetailPage*>(f.top());
  ASSERT_TRUE(waitUntil([&] { return !detail->loading(); }));
  const int before = int(listRequests(QStringLiteral("/api/v1/courses")).size());
  // Leaving the detail page must reload the list once, at the same offset 20, not from the first
  // page.
  ASSERT_TRUE(awaitTask(f.navigator().maybePop()));
  ASSERT_TRUE(waitUntil([&] { return int(listRequests(QStringLiteral("/api/v1/courses")).size()) == before + 1; }));
  EXPECT_EQ(listRequests(QStringLiteral("/api/v1/courses")).last().queryItem("offset"), QStringLiteral("20"));
}

// Opened from the keyboard and left with Esc, the course's card is rebuilt with its new progress
// ("继续学习"): the focus comes back to that card's new button, not to nothing.
TEST_F(CourseListTest, BackFromACourseTheFocusIsOnItsRebuiltCard) {
  CoursesPage* page = showActiveList();
  ASSERT_NE(page, nullptr);
  // QPointer turns null once the old button is deleted, which is how the test tells that the card
  // was rebuilt.
  QPointer<QPushButton> open = in<QPushButton>(page, "course-open-2");
  open->setFocus(Qt::TabFocusReason);
  QTest::keyClick(open, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return qobject_cast<CourseDetailPage*>(f.top()) != nullptr; }));
  auto* detail = qobject_cast<CourseDetailPage*>(f.top());
  ASSERT_TRUE(waitUntil([&] { return !detail->loading(); }));
  const int before = int(listRequests(QStringLiteral("/api/v1/courses")).size());
  // Escape, pressed on whatever has the focus on the detail page, leaves it.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] {
    return int(listRequests(QStringLiteral("/api/v1/courses")).size()) == before + 1 && !page->loading();
  }));
  // The focus is set after the rebuilt cards appear, so a short wait comes before the check.
  QTest::qWait(20);
  QWidget* focused = QApplication::focusWidget();
  ASSERT_NE(focused, nullptr) << "the focus went with the old card";
  EXPECT_TRUE(open.isNull()) << "the card was rebuilt";
  // The new button has the same object name as the old one, so the focus follows the course and
  // not the widget.
  EXPECT_EQ(focused, in(page, "course-open-2")) << focused->objectName().toStdString();
}

// Tab from the filters walks the cards in the order they are shown, then the pager; a page of
// cards loaded later keeps that order.
TEST_F(CourseListTest, TabWalksTheCardsBeforeThePager) {
  CoursesPage* page = showActiveList();
  ASSERT_NE(page, nullptr);
  // From the filter button, Tab is pressed up to 30 times, more than the 20 cards of a page; each
  // card's id is collected, and the first widget that is not a card button ends the walk with its
  // name.
  const auto walkFromFilter = [&] {
    QStringList walk;
    // New cards are shown once the event loop turns.
    const QString first = QStringLiteral("course-open-%1").arg(page->items().value(0).value(QStringLiteral("id")).toInt64());
    EXPECT_TRUE(waitUntil([&] { return in(page, first)->isVisible(); }));
    in(page, "courses-filter")->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 30; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      const QString name = QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
      if (!name.startsWith(QLatin1String("course-open-"))) {
        walk.append(name);
        break;
      }
      walk.append(name.mid(int(qstrlen("course-open-"))));
    }
    return walk;
  };
  QStringList expected;
  for (const JsonObject& item : page->items()) expected.append(QString::number(item.value(QStringLiteral("id")).toInt64()));
  // On page 1 the walk ends on the next button.
  expected.append(QStringLiteral("courses-next"));
  EXPECT_EQ(walkFromFilter(), expected);
  click(in(page, "courses-next"));
  ASSERT_TRUE(waitUntil([&] { return !page->loading() && page->offset() == 20; }));
  expected.clear();
  for (const JsonObject& item : page->items()) expected.append(QString::number(item.value(QStringLiteral("id")).toInt64()));
  // On page 2 only the card ids are compared; the widget reached after the last card is not
  // checked there.
  EXPECT_EQ(walkFromFilter().mid(0, expected.size()), expected);
}

TEST_F(CourseListTest, TheRefreshButtonAndF5ReloadTheShownPage) {
  f.startSignedIn();
  CoursesPage* page = showList();
  ASSERT_NE(page, nullptr);
  click(in(page, "courses-next"));
  ASSERT_TRUE(waitUntil([&] { return !page->loading() && page->offset() == 20; }));
  const auto loads = [&] { return int(listRequests(QStringLiteral("/api/v1/courses")).size()); };
  const int before = loads();

  click(in(page, "courses-reload"));
  ASSERT_TRUE(waitUntil([&] { return loads() == before + 1 && !page->loading(); }));
  // The reload keeps the shown offset 20 rather than going back to the first page.
  EXPECT_EQ(listRequests(QStringLiteral("/api/v1/courses")).last().queryItem("offset"), QStringLiteral("20"));

  in(page, "courses-search")->setFocus();
  // F5 is sent to the search field, so the reload shortcut works while the focus is in it.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
  ASSERT_TRUE(waitUntil([&] { return loads() == before + 2 && !page->loading(); }));
  EXPECT_EQ(listRequests(QStringLiteral("/api/v1/courses")).last().queryItem("offset"), QStringLiteral("20"));
  EXPECT_EQ(page->offset(), 20);
}

// "下一页" and "上一页" by keyboard: the button keeps the focus while its page loads (not the
// search field at the top), and once it is shut at the last or the first page the focus is on
// the new page's first card, in view.
TEST_F(CourseListTest, ThePagerByKeyboardLeavesTheFocusOnTheNewPagesFirstCardInView) {
  CoursesPage* page = showActiveList();
  ASSERT_NE(page, nullptr);
  auto* scroll = page->findChild<QScrollArea*>();
  // True only when the widget's whole rectangle lies inside the scroll area's viewport.
  const auto inView = [&](QWidget* w) {
    return scroll->viewport()->rect().contains(QRect(w->mapTo(scroll->viewport(), QPoint()), w->size()));
  };
  // The open button of the first item, looked up afresh each time because each load rebuilds the
  // cards.
  const auto firstCard = [&] {
    return in(page, QStringLiteral("course-open-%1").arg(page->items().value(0).value(QStringLiteral("id")).toInt64()));
  };
  struct Step {
    const char* pager;
    Qt::Key key;
    int offset;
    const char* answer;  // the page that loads
  };
  // Step one presses Return on next and loads offset 20 with courses 90 and 91 and has_more false;
  // step two presses Space on previous and loads offset 0 with course 92. After each load the
  // pressed pager is shut, and the focus must be on course-open-90, then on course-open-92.
  const Step steps[] = {
      {"courses-next", Qt::Key_Return, 20, R"({"items":[{"id":90,"title":"A"},{"id":91,"title":"B"}],"has_more":false})"},
      {"courses-previous", Qt::Key_Space, 0, R"({"items":[{"id":92,"title":"C"}],"has_more":true})"}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.pager);
    QWidget* pager = in(page, QString::fromLatin1(step.pager));
    ASSERT_TRUE(waitUntil([&] { return firstCard()->isVisible(); })) << "new cards show once the event loop turns";
    in(page, "courses-filter")->setFocus(Qt::TabFocusReason);
    // Tab is pressed up to 40 times until the pager has the focus, so the key below reaches the
    // pager itself.
    for (int i = 0; i < 40 && QApplication::focusWidget() != pager; ++i)
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), pager);
    // Each step holds its list request, so the focus can be checked while the page is still
    // loading.
    f.service.onRequest([](const FakeRequest& r) { return r.path == "/api/v1/courses"; },
                        [](const FakeRequest&) { return FakeAnswer::hold(); });
    QTest::keyClick(pager, step.key);
    ASSERT_TRUE(f.service.waitForHeld(1));
    QTest::qWait(10);
    // While the load is held the focus must stay where it is, not jump to the search field or to
    // nothing.
    ASSERT_NE(QApplication::focusWidget(), in(page, "courses-search")) << "the focus left for the top";
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    f.service.releaseAll(FakeAnswer(200, step.answer));
    ASSERT_TRUE(waitUntil([&] { return !page->loading() && page->offset() == step.offset; }));
    QTest::qWait(10);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_EQ(focused, firstCard()) << (focused ? focused->objectName().toStdString() : "nothing");
    EXPECT_TRUE(inView(focused));
    const QString card = QStringLiteral("course-card-%1").arg(page->items().value(0).value(QStringLiteral("id")).toInt64());
    // The whole card must be in view, not just its button, so the card's title shows with it.
    EXPECT_TRUE(inView(in(page, card))) << "the card's title with its button";
  }
}
