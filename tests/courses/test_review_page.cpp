// The vocabulary review screen against the fake service's review routes.
#include <QComboBox>
#include <QLabel>
#include <QApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include "courses/screens/review_page.h"
#include "session/api_exception.h"
#include "support/app_fixture.h"
#include "support/fake_review_routes.h"
#include "ui/snack_bar.h"

namespace {

// Drives the vocabulary review screen inside a signed-in app window while FakeReviewRoutes serves
// plans, the due list and answers from lists and status fields that tests edit between steps.
// Tests click or press keys, then poll the service's request log and the page's named widgets
// until loads settle, so each check sees both what was sent and what is shown. Held and delayed
// answers let tests reorder loads and answers to show that a later list wins and that an answered
// word does not come back. The free functions near the end send real key events to the focused
// widget and test whether a widget lies fully inside its scroll area's viewport.
struct ReviewFixture : AppFixture {
  FakeReviewRoutes review;
  ReviewPage* page = nullptr;

  // Routes are installed on construction, before any page exists, so the page's first load is
  // already served.
  ReviewFixture() { review.install(service); }

  // Signs in as account 3, pushes a fresh page and waits for its first due load to finish; an
  // ASSERT failure here returns only from open, so the calling test goes on with a page that may
  // not have loaded.
  void open(QSize size = {1000, 720}) {
    startSignedIn(3, size);
    page = new ReviewPage;
    Navigator::pushFrom(top(), page);
    ASSERT_TRUE(waitUntil([&] { return !spinnerShown() && loads() >= 1; }));
  }

  bool spinnerShown() const { return find<QWidget>("review-loading", page)->isVisible(); }
  // Every load, initial or after an answer or a reload press, asks the due route once, so this
  // count tells the tests how many loads have started.
  int loads() const { return service.count("GET", "/api/v1/review/vocabulary/due"); }
  // An empty string when no snack bar exists or it is hidden, so comparisons fail plainly instead
  // of dereferencing null.
  QString snack() const {
    SnackBar* bar = SnackBar::find(page);
    return bar && bar->isVisible() ? bar->text() : QString();
  }
  // Rows are named by the item's id; the lookup returns null once the row has gone from the list.
  QWidget* item(qint64 id) const { return find<QWidget>(QStringLiteral("review-item-%1").arg(id), page); }
  QString dueCount() const { return find<QLabel>("review-due-count", page)->text(); }
  // Only answer posts, in the order sent, so tests can check their paths, bodies and headers.
  QList<FakeRequest> answers() const {
    QList<FakeRequest> found;
    for (const FakeRequest& r : service.requests())
      if (r.path.endsWith("/answers")) found.append(r);
    return found;
  }
};

TEST(ReviewPage, ShowsDueWordsAndEachAnswerReReadsTheLists) {
  ReviewFixture f;
  f.review.plans.append(FakeReviewRoutes::plan(1, "标准复习计划", true, 12));
  // The id 12.0 is a real number, yet the row is still named with the integer 12.
  f.review.due.append(FakeReviewRoutes::dueEntry(12.0, "apple", "new"));
  f.review.due.append(FakeReviewRoutes::dueEntry(13, "banana", "incorrect", 2));
  f.review.due.append(FakeReviewRoutes::dueEntry(14, "", "planned", 5));
  f.open();

  EXPECT_EQ(f.dueCount(), "3");
  ASSERT_NE(f.item(12), nullptr) << "a real id is answered by its integer part";
  const auto reason = [&](qint64 id) { return f.find<QLabel>("review-reason", f.item(id))->text(); };
  EXPECT_EQ(reason(12), "新词，开始学习 · 进度 0");
  EXPECT_EQ(reason(13), "上次答错，立即重学 · 进度 2");
  EXPECT_EQ(reason(14), "已到计划复习时间 · 进度 5");
  EXPECT_EQ(f.find<QLabel>("review-badge", f.item(12))->text(), "A");
  EXPECT_FALSE(f.find<QLabel>("review-badge", f.item(14))->text().isEmpty());

  auto* exercise = f.find<QComboBox>("review-exercise", f.page);
  ASSERT_EQ(exercise->count(), 5);
  EXPECT_EQ(exercise->currentText(), "母语 → 目标语");
  exercise->setCurrentIndex(2);  // 拼写

  // Answering triggers a reload, so the count of due loads reaching 2 marks when the answer and
  // its reload are done.
  click(f.find<QPushButton>("review-known", f.item(12)));
  ASSERT_TRUE(waitUntil([&] { return f.loads() == 2 && !f.spinnerShown(); }));
  EXPECT_EQ(f.snack(), "回答正确，进度 3");
  EXPECT_EQ(f.dueCount(), "2");
  EXPECT_EQ(f.item(12), nullptr);

  click(f.find<QPushButton>("review-unknown", f.item(13)));
  ASSERT_TRUE(waitUntil([&] { return f.loads() == 3 && !f.spinnerShown(); }));
  EXPECT_EQ(f.snack(), "已加入待重学队列");

  const QList<FakeRequest> sent = f.answers();
  ASSERT_EQ(sent.size(), 2);
  EXPECT_EQ(sent[0].path, "/api/v1/review/vocabulary/items/12/answers");
  // Index 2 chosen above is sent as "spell" for both answers, and the known and unknown buttons
  // differ only in "correct".
  EXPECT_EQ(parseJson(sent[0].body), JsonValue(JsonObject{{"exercise", "spell"}, {"correct", true}}));
  EXPECT_EQ(parseJson(sent[1].body), JsonValue(JsonObject{{"exercise", "spell"}, {"correct", false}}));
  // Each answer carries its own idempotency key, which is different for different answers.
  EXPECT_FALSE(sent[0].header("Idempotency-Key").isEmpty());
  EXPECT_NE(sent[0].header("Idempotency-Key"), sent[1].header("Idempotency-Key"));
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer A1");
}

TEST(ReviewPage, WithoutAPlanEachPressOfTheButtonSendsOneStandardPlan) {
  ReviewFixture f;
  f.open();
  EXPECT_TRUE(f.find<QWidget>("review-no-plans", f.page)->isVisible());
  EXPECT_TRUE(f.find<QWidget>("review-no-due", f.page)->isVisible()) << "今天已经清空";

  auto* create = f.find<QPushButton>("review-create-plan", f.page);
  ASSERT_TRUE(create->isVisible());
  click(create);
  EXPECT_TRUE(create->isEnabled()) << "no busy state guards the button";
  click(create);
  // Two presses give two creation requests; the test then waits for the plan chip, which shows the
  // plan list has been reloaded.
  ASSERT_TRUE(waitUntil([&] { return f.service.count("POST", "/api/v1/review/plans") == 2; }));
  ASSERT_TRUE(waitUntil([&] { return f.find<QWidget>("review-plan-1", f.page) != nullptr; }));
  EXPECT_EQ(f.snack(), "标准复习计划已创建并启用");
  EXPECT_FALSE(create->isVisible());
  // No separate activation call follows creation, and the created plan is shown as active.
  EXPECT_EQ(f.service.count("POST", "/api/v1/review/plans/1/activate"), 0);

  const JsonValue body = parseJson(f.service.requestsTo("POST", "/api/v1/review/plans")[0].body);
  EXPECT_EQ(body["name"].toString(), "标准复习计划");
  EXPECT_EQ(body["plan_type"], JsonValue(1));
  // Stage i+1 of the standard plan pairs with seconds[i]; the loop checks all 12 pairs as whole
  // objects, so the field names must match as well.
  const qint64 seconds[] = {300,    1800,    43200,   86400,   172800,   345600,
                            604800, 1296000, 2592000, 7776000, 15552000, 31104000};
  ASSERT_EQ(body["intervals"].toArray().size(), 12);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(body["intervals"][i], JsonValue(JsonObject{{"review_progress", i + 1},
                                                         {"review_time_seconds", seconds[i]}}))
        << "stage " << i + 1;
  }
}

// Before the first load has answered nobody knows that the account has no plan: the plans card
// shows that it loads and offers nothing to create.
TEST(ReviewPage, UntilTheFirstLoadAnswersThereIsNothingToCreate) {
  ReviewFixture f;
  // The plans request is held, so the page sits in its first load for as long as the test wants.
  f.service.on("GET", "/api/v1/review/plans", FakeAnswer::hold());
  f.startSignedIn(3);
  f.page = new ReviewPage;
  Navigator::pushFrom(f.top(), f.page);
  ASSERT_TRUE(f.service.waitForHeld(1));
  ASSERT_TRUE(waitUntil([&] { return f.page->isVisible(); }));
  auto* create = f.find<QPushButton>("review-create-plan", f.page);
  EXPECT_FALSE(create->isVisible());
  EXPECT_FALSE(f.find<QWidget>("review-no-plans", f.page)->isVisible());
  EXPECT_TRUE(f.find<QWidget>("review-plans-loading", f.page)->isVisible());

  // Releasing with one active plan ends the plans loading; the create button stays hidden because
  // a plan exists.
  f.service.releaseAll(FakeAnswer(
      200, R"({"items":[{"id":1,"name":"标准复习计划","is_active":true,"intervals":[]}]})"));
  ASSERT_TRUE(waitUntil([&] { return f.find<QWidget>("review-plan-1", f.page) != nullptr; }));
  EXPECT_FALSE(create->isVisible());
  EXPECT_FALSE(f.find<QWidget>("review-no-plans", f.page)->isVisible());
  EXPECT_FALSE(f.find<QWidget>("review-plans-loading", f.page)->isVisible());
}

TEST(ReviewPage, PlanChipsActivateOnlyInactivePlans) {
  ReviewFixture f;
  f.review.plans.append(FakeReviewRoutes::plan(1, "标准复习计划", true, 12));
  // The second plan has no intervals key at all, which the chip shows as 0 stages.
  JsonObject bare = FakeReviewRoutes::plan(2, "冲刺", false, 0);
  bare.remove("intervals");
  f.review.plans.append(bare);
  f.open();

  auto* active = f.find<QPushButton>("review-plan-1", f.page);
  auto* other = f.find<QPushButton>("review-plan-2", f.page);
  EXPECT_EQ(active->text(), "标准复习计划 · 12 阶段 · 已启用");
  EXPECT_EQ(other->text(), "冲刺 · 0 阶段");
  EXPECT_FALSE(f.find<QWidget>("review-create-plan", f.page)->isVisible());
  click(active);
  // A short wait gives a click on the active chip time to send something; none is sent.
  QTest::qWait(50);
  EXPECT_EQ(f.service.count("POST", "/api/v1/review/plans/1/activate"), 0);

  click(other);
  ASSERT_TRUE(waitUntil([&] { return f.snack() == "复习计划已启用"; }));
  EXPECT_EQ(f.service.count("POST", "/api/v1/review/plans/2/activate"), 1);
  // Activating reloads once, and the chip text comes from that reload, marked active.
  EXPECT_EQ(f.loads(), 2);
  EXPECT_EQ(f.find<QPushButton>("review-plan-2", f.page)->text(), "冲刺 · 0 阶段 · 已启用");
}

TEST(ReviewPage, AFailedListFailsTheLoadAndKeepsWhatWasShown) {
  ReviewFixture f;
  f.review.plans.append(FakeReviewRoutes::plan(1, "标准复习计划", true, 12));
  f.review.due.append(FakeReviewRoutes::dueEntry(12, "apple", "new"));
  f.open();
  auto* error = f.find<QLabel>("review-error", f.page);
  EXPECT_FALSE(error->isVisible());

  f.review.due.append(FakeReviewRoutes::dueEntry(13, "pear", "new"));
  // The plans list is emptied and the due route fails, so the checks below show that the failed
  // load leaves the old plan chip and count in place.
  f.review.plans = {};
  f.review.dueStatus = 500;
  click(f.find<QWidget>("review-reload", f.page));
  ASSERT_TRUE(waitUntil([&] { return f.loads() == 2 && !f.spinnerShown(); }));
  EXPECT_TRUE(error->isVisible());
  EXPECT_FALSE(error->text().isEmpty());
  EXPECT_EQ(f.dueCount(), "1") << "neither list replaced";
  EXPECT_NE(f.find<QWidget>("review-plan-1", f.page), nullptr);

  f.review.dueStatus = 200;
  // The reload now succeeds but answers fail, so the answered row comes back with its button
  // enabled after the error snack.
  f.review.answerStatus = 500;
  click(f.find<QWidget>("review-reload", f.page));
  ASSERT_TRUE(waitUntil([&] { return f.loads() == 3 && !f.spinnerShown(); }));
  EXPECT_FALSE(error->isVisible());
  click(f.find<QPushButton>("review-known", f.item(12)));
  // The expected snack is built through the same userMessage as the page uses, so the test does
  // not repeat its wording.
  const QString refused = ApiException(500, QStringLiteral("REVIEW_FAILED")).userMessage();
  ASSERT_TRUE(waitUntil([&] { return f.snack() == refused; }));
  ASSERT_TRUE(waitUntil([&] { return f.find<QPushButton>("review-known", f.item(12)) != nullptr; }));
  EXPECT_TRUE(f.find<QPushButton>("review-known", f.item(12))->isEnabled());
}

// Two reloads answered out of order: the later one's lists stay, whatever the earlier one brings.
TEST(ReviewPage, AnEarlierLoadAnsweredLateLeavesTheLaterLists) {
  ReviewFixture f;
  f.review.plans.append(FakeReviewRoutes::plan(1, "标准复习计划", true, 12));
  f.review.due.append(FakeReviewRoutes::dueEntry(12, "apple", "new"));
  f.open();
  int dueAsked = 0;
  // Only the first due request after open is delayed by 600 ms; every later one answers at once.
  f.service.shapeAnswers([&](const FakeRequest& request, FakeAnswer& answer) {
    if (request.path == QLatin1String("/api/v1/review/vocabulary/due") && ++dueAsked == 1) answer.delayMs = 600;
  });
  click(f.find<QWidget>("review-reload", f.page));
  ASSERT_TRUE(waitUntil([&] { return dueAsked == 1; }));
  // Changed after the first reload has been received, so only the second reload sees word 13.
  f.review.due = {FakeReviewRoutes::dueEntry(13, "pear", "new")};
  click(f.find<QWidget>("review-reload", f.page));
  ASSERT_TRUE(waitUntil([&] { return f.item(13) != nullptr; }));
  // Waits longer than the 600 ms delay so the late answer to the first reload has arrived before
  // the checks.
  QTest::qWait(900);
  EXPECT_NE(f.item(13), nullptr) << "the earlier answer replaced the later list";
  EXPECT_EQ(f.item(12), nullptr);
  EXPECT_EQ(f.dueCount(), "1");
  EXPECT_FALSE(f.spinnerShown());
}

// Object and accessible names of a widget, or "nothing", for failure messages about the focus.
std::string nameOf(const QWidget* w) {
  if (!w) return "nothing";
  return (w->objectName() + u' ' + w->accessibleName()).toStdString();
}

// A key on whatever has the focus, as the keyboard sends it.
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* target = QApplication::focusWidget();
  ASSERT_NE(target, nullptr) << "nothing has the focus";
  QTest::keyClick(target, key, modifiers);
  QCoreApplication::processEvents();
}

// Uses the nearest QScrollArea ancestor; with none, visibility alone decides. Otherwise the
// widget's rectangle, mapped into the viewport, must lie wholly inside it, so a half-scrolled
// button counts as out of view.
bool inView(const QWidget* w) {
  const QScrollArea* scroll = nullptr;
  for (const QWidget* at = w->parentWidget(); at && !scroll; at = at->parentWidget())
    scroll = qobject_cast<const QScrollArea*>(at);
  if (!scroll) return w->isVisible();
  const QRect shown(w->mapTo(scroll->viewport(), QPoint()), w->size());
  return w->isVisible() && scroll->viewport()->rect().contains(shown);
}

// By keyboard alone, on a window too small for the list: an answer the service took takes the
// word off the list at once, also when the reload after it fails, so it cannot be answered twice;
// the focus moves on to the next word's button, in view, after "认识" and "不认识" alike, and to
// the reload once the list is empty.
TEST(ReviewPage, ByKeyboardEachAnswerTakesItsWordOffAndTheFocusMovesToTheNextWord) {
  ReviewFixture f;
  f.review.plans.append(FakeReviewRoutes::plan(1, "标准复习计划", true, 12));
  const QStringList words{"apple", "banana", "cherry", "damson", "elder", "fig", "grape"};
  // Seven words with ids 11 to 17 do not fit the 800x600 window, so focus changes have to scroll
  // the list.
  for (int i = 0; i < words.size(); ++i) f.review.due.append(FakeReviewRoutes::dueEntry(11 + i, words[i], "new"));
  f.open({800, 600});
  // The window must be active for the focus and key events to reach it.
  QApplication::setActiveWindow(f.view.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(f.view.get()));
  const auto button = [&](qint64 id, bool known) {
    QWidget* row = f.item(id);
    return row ? f.find<QWidget>(known ? "review-known" : "review-unknown", row) : nullptr;
  };
  const auto expectFocusOn = [&](QWidget* expected) {
    ASSERT_NE(expected, nullptr);
    // The focus is in view once the list has been laid out.
    waitUntil([&] { return QApplication::focusWidget() == expected && inView(expected); }, 2000);
    QWidget* now = QApplication::focusWidget();
    EXPECT_EQ(now, expected) << nameOf(now) << " has the focus";
    EXPECT_TRUE(now && inView(now)) << nameOf(now) << " is out of view";
  };
  // An answer counts as finished once its post is logged, no answering indicator remains and no
  // load is running.
  const auto answered = [&](int count) {
    return waitUntil([&] {
      return f.answers().size() == count && f.find<QWidget>("review-answering", f.page) == nullptr &&
             !f.spinnerShown();
    });
  };

  // Tab from the reload to the sixth word's "认识", in view at every step.
  f.find<QWidget>("review-reload", f.page)->setFocus(Qt::TabFocusReason);
  // At most 40 Tabs, each checked to land in view, so a focus chain that never reaches word 16
  // ends the loop instead of hanging.
  for (int i = 0; i < 40 && QApplication::focusWidget() != button(16, true); ++i) {
    press(Qt::Key_Tab);
    QWidget* now = QApplication::focusWidget();
    ASSERT_TRUE(now && inView(now)) << nameOf(now) << " after " << i + 1 << " Tabs";
  }
  expectFocusOn(button(16, true));

  // The service takes the answer, the reload after it fails.
  f.review.dueStatus = 500;
  press(Qt::Key_Space);
  ASSERT_TRUE(answered(1));
  EXPECT_TRUE(f.find<QLabel>("review-error", f.page)->isVisible());
  EXPECT_EQ(f.item(16), nullptr) << "the answered word left the list";
  EXPECT_EQ(f.dueCount(), "6");
  expectFocusOn(button(17, true));

  // Enter answers the next word, never the one already answered.
  press(Qt::Key_Return);
  ASSERT_TRUE(answered(2));
  EXPECT_EQ(f.answers()[1].path, "/api/v1/review/vocabulary/items/17/answers");
  EXPECT_EQ(f.item(17), nullptr);
  // The last word answered: the focus goes to the one before it, which now stands last.
  expectFocusOn(button(15, true));

  // "不认识" moves on in the same way, with the reload answering again.
  f.review.dueStatus = 200;
  // Shift+Tab from word 15's known button reaches its unknown button in the same row.
  press(Qt::Key_Tab, Qt::ShiftModifier);
  expectFocusOn(button(15, false));
  press(Qt::Key_Space);
  ASSERT_TRUE(answered(3));
  EXPECT_FALSE(f.find<QLabel>("review-error", f.page)->isVisible());
  EXPECT_EQ(f.item(15), nullptr);
  expectFocusOn(button(14, false));

  QStringList paths;
  // Section 6 of "/api/v1/review/vocabulary/items/16/answers", split at each '/', is "16", since
  // section 0 is the empty text before the first slash.
  for (const FakeRequest& r : f.answers()) paths.append(r.path.section(u'/', 6, 6));
  EXPECT_EQ(paths, (QStringList{"16", "17", "15"})) << "one answer per word";

  // An empty list leaves the focus on the reload.
  int sent = 3;
  // The remaining words 14 down to 11 are answered with "不认识", each moving the focus to the row
  // above, until the list is empty.
  for (qint64 id : {14, 13, 12, 11}) {
    SCOPED_TRACE(id);
    expectFocusOn(button(id, false));
    press(Qt::Key_Space);
    ASSERT_TRUE(answered(++sent));
    EXPECT_EQ(f.item(id), nullptr);
  }
  ASSERT_TRUE(waitUntil([&] { return f.find<QWidget>("review-no-due", f.page)->isVisible(); }));
  expectFocusOn(f.find<QWidget>("review-reload", f.page));
}

}  // namespace

namespace {

// A reload asked while an answer was on its way, answered after the answer's own reload, still
// lists the word from before: the word the service took stays off the list.
TEST(ReviewPage, AReloadAskedBeforeAnAnswerWasTakenDoesNotBringTheWordBack) {
  ReviewFixture f;
  f.review.due.append(FakeReviewRoutes::dueEntry(12, "apple", "new"));
  f.review.due.append(FakeReviewRoutes::dueEntry(13, "pear", "new"));
  f.open();
  QApplication::setActiveWindow(f.view.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(f.view.get()));
  // A copy of both due words, used below to build the stale and the fresh list.
  const JsonArray before = f.review.due;
  // Both the answer for word 12 and every due load are held, so the test decides the order in
  // which they are answered.
  f.service.on("POST", "/api/v1/review/vocabulary/items/12/answers", FakeAnswer::hold());
  f.service.on("GET", "/api/v1/review/vocabulary/due", FakeAnswer::hold());

  QWidget* known = f.find<QWidget>("review-known", f.item(12));
  known->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Space);
  ASSERT_TRUE(f.service.waitForHeld(1));
  QWidget* reload = f.find<QWidget>("review-reload", f.page);
  reload->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Space);
  // The reload pressed while the answer was still held is itself held, so two requests now wait.
  ASSERT_TRUE(f.service.waitForHeld(2)) << "the reload asked before the answer was taken";
  // The oldest held request is the answer; releasing it makes the page start its own reload, which
  // is held again.
  ASSERT_TRUE(f.service.releaseOldest(FakeAnswer(200, R"({"review_progress":3})")));
  ASSERT_TRUE(f.service.waitForHeld(2)) << "the answer's own reload";
  const auto list = [](const JsonArray& items) { return FakeAnswer(200, toJson(JsonObject{{"items", items}})); };
  // held() now holds the earlier reload at 0 and the answer's reload at 1; the answer's reload
  // gets the list without word 12 first, and the earlier reload then gets the list that still
  // holds it.
  ASSERT_TRUE(f.service.release(f.service.held().at(1), list(JsonArray{before.at(1)})));
  ASSERT_TRUE(f.service.release(f.service.held().at(0), list(before)));
  ASSERT_TRUE(waitUntil([&] { return f.service.held().isEmpty() && !f.spinnerShown(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(f.item(12), nullptr) << "the answered word came back";
  EXPECT_NE(f.item(13), nullptr);
  EXPECT_EQ(f.dueCount(), "1");
  // The focus remains on the reload button pressed above.
  EXPECT_EQ(QApplication::focusWidget(), reload) << nameOf(QApplication::focusWidget());
}

}  // namespace
