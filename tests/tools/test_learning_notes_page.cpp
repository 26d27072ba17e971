// The learning notes against the fake service: paging and search queries, the latest fetch
// winning, deletes after confirmation, failures and account changes (a guest's view and a load
// overtaken by an account change: test_account_screens.cpp).

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include "courses/screens/course_detail_page.h"
#include "tools/screens/learning_notes_page.h"
#include "tools_fixture.h"

namespace {

// The notes endpoint; lastQuery reads the query string of the most recent request to it.
const QString kNotes = QStringLiteral("/api/v1/learning/notes");

struct Notes : ScreenFixture<LearningNotesPage> {
  // Ready means the page exists and no fetch is pending.
  bool settled() const { return page && !page->loading(); }
  QLineEdit* search() const { return f.find<QLineEdit>(QStringLiteral("learning-notes-search"), page); }
  // Types the text and presses Return, which is what starts a search.
  void searchFor(const QString& text) {
    typeInto(search(), text);
    QTest::keyClick(search(), Qt::Key_Return);
  }
};

}  // namespace

// Pages hold two notes; note 43 has a null course, so it gets no open-course button.
TEST(LearningNotesPage, PagesAndSearchesWithFormEncodedQueries) {
  Notes n;
  n.tools.notesPageSize = 2;
  n.tools.notes = JsonArray{FakeLearningTools::note(40, "Time to go"),
                            FakeLearningTools::note(42, "to go please", "ai"),
                            FakeLearningTools::note(43, "Last one", "own", nullptr)};
  n.openSignedIn();
  ASSERT_TRUE(waitUntil([&] { return n.page->notes().size() == 2 && n.settled(); }));
  // The empty search is sent with the name alone, following the form rule for empty values.
  EXPECT_EQ(n.lastQuery(kNotes), "q") << "the first page without a search sends q alone";
  EXPECT_TRUE(shows(n.page, QStringLiteral(u"日常口语 · 我的笔记")));
  EXPECT_TRUE(shows(n.page, QStringLiteral(u"日常口语 · AI 讲解")));
  EXPECT_TRUE(shows(n.page, QStringLiteral("to go please")));
  EXPECT_TRUE(shows(n.page, QStringLiteral(u"笔记 to go please")));
  ASSERT_TRUE(n.named(QStringLiteral("learning-notes-more"))->isVisible());

  // The next page asks for ids before 42, the last id shown, and is appended after the existing
  // rows.
  click(n.named(QStringLiteral("learning-notes-more")));
  ASSERT_TRUE(waitUntil([&] { return n.page->notes().size() == 3 && n.settled(); }));
  EXPECT_EQ(n.lastQuery(kNotes), "q&before=42");
  EXPECT_EQ(n.page->notes().at(2)["id"].toInt64(), 43) << "the next page goes after the shown ones";
  EXPECT_FALSE(n.page->hasMore());
  EXPECT_FALSE(n.named(QStringLiteral("learning-notes-more"))->isVisible());
  EXPECT_TRUE(n.named(QStringLiteral("learning-note-open-1")));
  EXPECT_FALSE(n.named(QStringLiteral("learning-note-open-2"))) << "no course, no 返回课程";

  // Surrounding spaces are trimmed and the inner space becomes '+'; both "Time to go" and "to go
  // please" match.
  n.searchFor(QStringLiteral("  to go "));
  ASSERT_TRUE(waitUntil([&] { return n.lastQuery(kNotes) == "q=to+go" && n.settled(); }));
  EXPECT_EQ(n.page->notes().size(), 2) << "a new search replaces the list";
  // '&' and '=' are escaped so that they cannot start a new pair, and the Chinese characters go
  // out as UTF-8 bytes.
  n.searchFor(QStringLiteral(u"心得&x=1"));
  ASSERT_TRUE(waitUntil([&] { return n.lastQuery(kNotes) != "q=to+go" && n.settled(); }));
  EXPECT_EQ(n.lastQuery(kNotes), "q=%E5%BF%83%E5%BE%97%26x%3D1");
  EXPECT_TRUE(n.page->notes().isEmpty());
  // With no matches, the empty-state label is shown.
  EXPECT_TRUE(n.f.find<QLabel>(QStringLiteral("learning-notes-empty"), n.page)->isVisible());
}

// A note with course 77 opens that course's page.
TEST(LearningNotesPage, OpensTheNotesCourse) {
  Notes n;
  n.tools.notes = JsonArray{FakeLearningTools::note(1, "Hi", "own", 77)};
  n.openSignedIn();
  ASSERT_TRUE(waitUntil([&] { return n.page->notes().size() == 1; }));
  click(n.named(QStringLiteral("learning-note-open-0")));
  auto* course = qobject_cast<CourseDetailPage*>(n.f.top());
  ASSERT_NE(course, nullptr);
  EXPECT_EQ(course->courseId(), 77);
}

TEST(LearningNotesPage, OnlyTheLatestFetchApplies) {
  Notes n;
  n.tools.notes = JsonArray{FakeLearningTools::note(1, "first"), FakeLearningTools::note(2, "second")};
  n.openSignedIn();
  ASSERT_TRUE(waitUntil([&] { return n.page->notes().size() == 2 && n.settled(); }));

  // Holds both searches so that their answers can be released in either order.
  n.f.service.on("GET", kNotes, FakeAnswer::hold());
  n.searchFor(QStringLiteral("first"));
  n.searchFor(QStringLiteral("second"));
  ASSERT_TRUE(n.f.service.waitForHeld(2));
  const QList<int> held = n.f.service.held();
  // Answers the later search ("second") first, then the earlier one; the earlier answer, with
  // has_more true, must not replace the list.
  n.f.service.release(held.at(1), FakeAnswer(200, R"({"items":[{"id":2,"sentence":"second"}],"has_more":false})"));
  ASSERT_TRUE(waitUntil([&] { return n.settled(); }));
  n.f.service.release(held.at(0), FakeAnswer(200, R"({"items":[{"id":1,"sentence":"first"}],"has_more":true})"));
  QTest::qWait(50);  // lets a late answer arrive if it were to apply
  EXPECT_TRUE(waitUntil([&] { return n.f.service.held().isEmpty(); }));
  ASSERT_EQ(n.page->notes().size(), 1);
  EXPECT_EQ(n.page->notes().at(0)["id"].toInt64(), 2);
  EXPECT_FALSE(n.page->hasMore());

  // While the later fetch is out, loading stays on even after the earlier one answered.
  n.searchFor(QStringLiteral("a"));
  // Both fetches are held; once the older one is answered, loading must stay on until the newer
  // one returns.
  n.searchFor(QStringLiteral("b"));
  ASSERT_TRUE(n.f.service.waitForHeld(2));
  n.f.service.releaseOldest(FakeAnswer(200, R"({"items":[],"has_more":false})"));
  QTest::qWait(50);
  EXPECT_TRUE(n.page->loading());
  n.f.service.releaseOldest(FakeAnswer(200, R"({"items":[],"has_more":false})"));
  EXPECT_TRUE(waitUntil([&] { return n.settled(); }));
}

// One note's id is the string "a/b c?", whose slash, space and question mark must each be escaped
// in the path.
TEST(LearningNotesPage, DeletesOnlyAfterConfirmationWithTheIdAsOneSegment) {
  Notes n;
  n.tools.notes = JsonArray{FakeLearningTools::note(1, "keep me")};
  JsonValue odd = FakeLearningTools::note(0, "odd id");
  odd.mutableObject()->insert(QStringLiteral("id"), QStringLiteral("a/b c?"));
  n.tools.notes.append(odd);
  n.openSignedIn();
  ASSERT_TRUE(waitUntil([&] { return n.page->notes().size() == 2; }));

  // Delete asks for confirmation first; clicking the reject button sends nothing.
  click(n.named(QStringLiteral("learning-note-delete-1")));
  MessageDialog* ask = openMessage(n.page);
  ASSERT_NE(ask, nullptr);
  EXPECT_EQ(ask->findChild<QLabel*>(QStringLiteral("dialog-title"))->text(), QStringLiteral(u"删除学习笔记？"));
  EXPECT_EQ(ask->textLabel()->text(), QStringLiteral(u"这条笔记会从账号中删除。"));
  EXPECT_EQ(ask->rejectButton()->text(), QStringLiteral(u"保留"));
  click(ask->rejectButton());
  ASSERT_TRUE(waitUntil([&] { return !n.page->findChild<MessageDialog*>(); }));
  EXPECT_EQ(n.f.service.requestsTo("DELETE", kNotes + QStringLiteral("/a%2Fb%20c%3F")).size(), 0);

  click(n.named(QStringLiteral("learning-note-delete-1")));
  ask = openMessage(n.page);
  ASSERT_NE(ask, nullptr);
  QTest::keyClick(ask, Qt::Key_Escape);  // closing otherwise counts as no
  ASSERT_TRUE(waitUntil([&] { return !n.page->findChild<MessageDialog*>(); }));
  EXPECT_EQ(n.f.service.count("DELETE", kNotes + QStringLiteral("/a%2Fb%20c%3F")), 0);

  const QString deletePath = kNotes + QStringLiteral("/a%2Fb%20c%3F");
  // The DELETE is held so that the removing state can be checked.
  n.f.service.on("DELETE", deletePath, FakeAnswer::hold());
  click(n.named(QStringLiteral("learning-note-delete-1")));
  ask = openMessage(n.page);
  ASSERT_NE(ask, nullptr);
  click(ask->acceptButton());
  ASSERT_TRUE(n.f.service.waitForHeld(1));
  EXPECT_EQ(n.f.service.last().path, deletePath) << "the id stays one encoded segment";
  EXPECT_TRUE(n.page->removing());
  EXPECT_EQ(n.page->notes().size(), 2) << "the note leaves only once the service accepted";
  // While one delete runs, the other rows' delete buttons are disabled.
  EXPECT_FALSE(n.named(QStringLiteral("learning-note-delete-0"))->isEnabled());
  // A 204 with no body counts as success, and only then does the note leave the list.
  n.f.service.releaseOldest(FakeAnswer(204));
  ASSERT_TRUE(waitUntil([&] { return !n.page->removing(); }));
  ASSERT_EQ(n.page->notes().size(), 1);
  EXPECT_EQ(n.page->notes().at(0)["sentence"].toString(), QStringLiteral("keep me"));
}

TEST(LearningNotesPage, AFailedDeleteKeepsTheNoteAndAFailedFetchIsRetried) {
  Notes n;
  n.tools.notes = JsonArray{FakeLearningTools::note(5, "stay")};
  // The first fetch fails with 503; the refresh below is answered by a handler built from the
  // fake's notes.
  n.f.service.on("GET", kNotes, 503, R"({"code":"DEPENDENCY_UNAVAILABLE"})");
  n.openSignedIn();
  ASSERT_TRUE(waitUntil([&] { return n.page->error().has_value() && n.settled(); }));
  EXPECT_TRUE(shows(n.page, QStringLiteral(u"服务暂时不可用，请稍后重试")));

  n.f.service.on("GET", kNotes, [&](const FakeRequest&) {
    return FakeAnswer(200, jsonBytes(JsonObject{{QStringLiteral("items"), n.tools.notes},
                                                {QStringLiteral("has_more"), false}}));
  });
  click(n.named(QStringLiteral("learning-notes-refresh")));
  ASSERT_TRUE(waitUntil([&] { return n.page->notes().size() == 1 && n.settled(); }));
  EXPECT_FALSE(n.page->error());

  // Deleting note 5 answers 404; the page shows its not-found message and keeps the note.
  n.f.service.on("DELETE", kNotes + QStringLiteral("/5"), 404, R"({"code":"LEARNING_NOT_FOUND"})");
  click(n.named(QStringLiteral("learning-note-delete-0")));
  MessageDialog* ask = openMessage(n.page);
  ASSERT_NE(ask, nullptr);
  click(ask->acceptButton());
  ASSERT_TRUE(waitUntil([&] { return n.page->error().has_value() && !n.page->removing(); }));
  EXPECT_EQ(*n.page->error(), QStringLiteral(u"记录不存在或已不可访问"));
  EXPECT_EQ(n.page->notes().size(), 1);
}

TEST(LearningNotesPage, AnswersForAnEarlierAccountAreDropped) {
  Notes n;
  n.tools.notes = JsonArray{FakeLearningTools::note(1, "mine")};
  n.f.service.on("GET", kNotes, FakeAnswer::hold());
  n.openSignedIn();
  ASSERT_TRUE(n.f.service.waitForHeld(1));
  // Text typed before the logout lets the test check that the reset empties the search.
  typeInto(n.search(), QStringLiteral("typed"));
  awaitTask(n.f.state->logout());
  EXPECT_TRUE(n.search()->text().isEmpty()) << "the reset empties the search";
  EXPECT_FALSE(n.page->loading());
  // The first account's held answer arrives after the logout and must change nothing.
  n.f.service.releaseOldest(FakeAnswer(200, R"({"items":[{"id":9,"sentence":"old account"}]})"));
  QTest::qWait(50);
  EXPECT_TRUE(waitUntil([&] { return n.f.service.held().isEmpty(); }));
  EXPECT_TRUE(n.page->notes().isEmpty());
  EXPECT_TRUE(shows(n.page, QStringLiteral(u"请登录后查看自己的学习笔记。")));

  // Another account: its own answer shows, the first account's late one does not.
  n.signInAs(4);
  // Signing in as account 4 starts a new held fetch; releasing it by id shows that account's note.
  ASSERT_TRUE(n.f.service.waitForHeld(1));
  const int forFour = n.f.service.held().at(0);
  n.f.service.release(forFour, FakeAnswer(200, R"({"items":[{"id":10,"sentence":"four"}]})"));
  ASSERT_TRUE(waitUntil([&] { return n.page->notes().size() == 1 && n.settled(); }));
  EXPECT_EQ(n.page->notes().at(0)["sentence"].toString(), QStringLiteral("four"));
}
