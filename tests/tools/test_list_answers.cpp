// The list screens against answers that carry no list ({}, "items": null, an empty body): each
// is a failed load that shows the error and a way to retry, never the screen's empty state.

#include <gtest/gtest.h>

#include "courses/screens/review_page.h"
#include "shell_tools_fixture.h"
#include "support/fake_learning_tools_routes.h"
#include "support/fake_review_routes.h"
#include "tools/screens/learning_notes_page.h"
#include "ui/navigator.h"

namespace {

// The five list screens under test; the first two are parts of the review screen.
enum class Screen { reviewPlans, reviewDue, vocabulary, sentences, notes };

// One case: its name becomes the test name, then the screen it targets and the body answered with
// status 200.
struct ListCase {
  const char* name;
  Screen screen;
  QByteArray body;
};

class ListAnswers : public testing::TestWithParam<ListCase> {};

// Every case expects this text, the same one a network failure shows.
const QString kNetworkText = QStringLiteral("无法连接服务，请检查网络和服务器地址");

}  // namespace

TEST_P(ListAnswers, AnAnswerWithoutItsListIsAFailedLoad) {
  const ListCase& c = GetParam();
  ShellToolsFixture f;
  FakeReviewRoutes review;
  review.install(f.service);
  FakeLearningTools tools(f.service);
  // The status is a success, so the failure can come only from the body.
  const auto answer = FakeAnswer(200, c.body);

  QString error, retry;
  QStringList empties;  // what an empty account would show
  QWidget* page = nullptr;
  switch (c.screen) {
    case Screen::reviewPlans:
    case Screen::reviewDue:
      // Only the chosen review list's route gets the bad body.
      f.service.on("GET", c.screen == Screen::reviewPlans ? "/api/v1/review/plans" : "/api/v1/review/vocabulary/due",
                   answer);
      page = f.open<ReviewPage>(4);
      error = "review-error";
      retry = "review-reload";
      empties = {"review-no-plans", "review-create-plan", "review-no-due", "review-due-count"};
      break;
    case Screen::vocabulary:
    case Screen::sentences: {
      FakeNotebooks& books = c.screen == Screen::vocabulary ? f.vocabulary : f.sentences;
      f.service.on("GET", books.prefix() + "/notebooks", answer);
      page = f.open<QWidget>(c.screen == Screen::vocabulary ? 3 : 5);
      const QString kind = c.screen == Screen::vocabulary ? "vocabulary" : "sentences";
      error = kind + "-error";
      retry = kind + "-retry";
      empties = {kind + "-no-notebooks", kind + "-create-first"};
      break;
    }
    case Screen::notes:
      f.service.on("GET", "/api/v1/learning/notes", answer);
      // The notes screen is pushed by hand after sign-in rather than opened through the shell.
      f.startSignedIn(3);
      page = new LearningNotesPage;
      (void)f.navigator().push(page);
      error = "learning-notes-error";
      retry = "learning-notes-refresh";
      empties = {"learning-notes-empty"};
      break;
  }
  ASSERT_NE(page, nullptr);
  // The error line must appear, so a screen showing only its empty state times out here.
  ASSERT_TRUE(waitUntil([&] { return shown(f, error); })) << "no error line";
  // Lets the retry control and labels finish showing before they are read.
  QCoreApplication::processEvents();
  EXPECT_EQ(labelText(f, error), kNetworkText);
  EXPECT_TRUE(shown(f, retry)) << "a way to load again";
  // None of the empty-state parts may show, since the list was never read.
  for (const QString& empty : empties) EXPECT_FALSE(shown(f, empty)) << empty.toStdString();
}

// Eleven cases, each named by its name field through the lambda.
INSTANTIATE_TEST_SUITE_P(
    Screens, ListAnswers,
    testing::Values(ListCase{"ReviewPlansEmptyObject", Screen::reviewPlans, "{}"},
                    ListCase{"ReviewPlansNullItems", Screen::reviewPlans, R"({"items":null})"},
                    ListCase{"ReviewPlansEmptyBody", Screen::reviewPlans, ""},
                    ListCase{"ReviewDueEmptyObject", Screen::reviewDue, "{}"},
                    ListCase{"ReviewDueNullItems", Screen::reviewDue, R"({"items":null})"},
                    ListCase{"ReviewDueEmptyBody", Screen::reviewDue, ""},
                    ListCase{"VocabularyNullItems", Screen::vocabulary, R"({"items":null})"},
                    ListCase{"VocabularyEmptyBody", Screen::vocabulary, ""},
                    ListCase{"SentencesEmptyObject", Screen::sentences, "{}"},
                    ListCase{"NotesEmptyObject", Screen::notes, "{}"},
                    ListCase{"NotesNullItems", Screen::notes, R"({"items":null})"}),
    [](const testing::TestParamInfo<ListCase>& info) { return info.param.name; });
