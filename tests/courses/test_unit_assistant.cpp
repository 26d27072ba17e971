// The unit assistant under a practice sentence, over the fake service: the capabilities, an
// explanation shown as plain text, notes of the learner's own and saved explanations, request ids
// that stay with their body, guests, sign-out and downloaded courses.

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>

#include "course_screen_fixture.h"
#include "courses/screens/course_practice.h"
#include "courses/screens/unit_assistant.h"
#include "session/api_exception.h"
#include "support/fake_assistant_routes.h"
#include "support/fake_learning_tools_routes.h"

namespace {

const QString kAssistance = QStringLiteral("/api/v1/learning/unit-assistance");
const QString kNotes = QStringLiteral("/api/v1/learning/notes");
const QString kCapabilities = QStringLiteral("/api/v1/learning/capabilities");
// The question the assistant fills in by default; its 20 characters give the counter "20/1000"
// checked in the explanation test, and the retry test appends "?" to it to make a changed
// question.
const QString kQuestion = QStringLiteral(u"请解释本句的用法，并给出一个简短的例子。");

// The request id the client put in the body; tests compare these between requests to see whether a
// retry reused its id or a new request got a fresh one.
QString submissionOf(const FakeRequest& request) {
  return parseJson(request.body).toObject().value(QStringLiteral("submission_id")).toString();
}

// The body as sent, its request id replaced by "ID" so the rest compares exactly.
QByteArray withoutId(const FakeRequest& request) {
  // The copy is needed because QByteArray::replace works in place and the recorded request is
  // const.
  QByteArray body = request.body;
  return body.replace(submissionOf(request).toUtf8(), "ID");
}

// Expected error texts are built by errorMessage from an ApiException, so the tests follow that
// function's wording; the assistant's own errors add a retry hint after it.
QString failure(int status, const char* code) {
  return errorMessage(ApiException(status, QString::fromLatin1(code)));
}

}  // namespace

// Fixture: one practice sentence with its assistant, over the fake service with the learning-tools
// and assistant routes added.
class UnitAssistantTest : public OneSentencePracticeTest {
 protected:
  // Unit 1001 at revision 2; guest gives the signed-out view, and a set offlineOwner makes the
  // course a downloaded one, which has no assistant in any mode.
  std::unique_ptr<CoursePractice> practiceFor(bool guest,
                                              std::optional<qint64> offlineOwner = std::nullopt) {
    return practiceOf(sentenceUnit(1001, 2, QStringLiteral("Good morning, everyone."), QStringLiteral(u"大家早上好。")),
                      guest, offlineOwner, {800, 900});
  }

  // Expands the practice's assistant and waits for its capability check.
  UnitAssistant* open(CoursePractice* practice) {
    UnitAssistant* assistant = practice->assistant();
    EXPECT_NE(assistant, nullptr);
    if (!assistant) return nullptr;
    // Only expanding starts the capability check, so a practice whose header is never clicked
    // sends no GET to the capabilities route.
    click(assistant->findChild<QWidget*>(QStringLiteral("unit-assistant-header")));
    EXPECT_TRUE(waitUntil([&] { return !assistant->checking(); }));
    return assistant;
  }

  // Finds a child by object name; null when no child of that name and type exists.
  template <class T = QWidget>
  static T* part(UnitAssistant* assistant, const char* name) {
    return assistant->findChild<T*>(QString::fromLatin1(name));
  }

  // A missing part and a hidden part both count as not shown.
  static bool shown(UnitAssistant* assistant, const char* name) {
    QWidget* widget = part(assistant, name);
    return widget && widget->isVisible();
  }

  // Presses the button and waits for the request it starts to end.
  static void press(UnitAssistant* assistant, const char* name) {
    click(part(assistant, name));
    // Also returns at once when no request started, as for an empty note, because busy() is then
    // already false.
    EXPECT_TRUE(waitUntil([&] { return !assistant->busy(); }));
  }

  // Sets the text directly, with no key events.
  static void write(UnitAssistant* assistant, const char* field, const QString& text) {
    part<QPlainTextEdit>(assistant, field)->setPlainText(text);
  }

  // Declared before service because service is built with a reference to it, and members are
  // initialised in declaration order.
  FakeLearningTools tools{f.service};
  FakeAssistant service{f.service, tools};
};

// Capabilities that lack ai_available or hold anything but boolean true leave AI off, yet an own
// note is still trimmed and saved with a null ai_request_id.
TEST_F(UnitAssistantTest, WithoutAiOwnNotesAreStillSavedWithTheirExactBody) {
  f.startSignedIn();
  // Only exactly true counts as available.
  for (const JsonObject& capabilities :
       {JsonObject{}, JsonObject{{QStringLiteral("ai_available"), QStringLiteral("true")}},
        JsonObject{{QStringLiteral("ai_available"), 1}}}) {
    // Each round builds and opens a fresh practice, so three capability requests are sent in all.
    service.capabilities = capabilities;
    auto practice = practiceFor(false);
    UnitAssistant* assistant = open(practice.get());
    ASSERT_TRUE(assistant);
    EXPECT_EQ(assistant->aiAvailable(), false) << toJson(capabilities).toStdString();
    EXPECT_EQ(part<QLabel>(assistant, "assistant-unavailable")->text(),
              QStringLiteral(u"AI 讲解暂未启用。你仍可以保存自己的学习笔记。"));
    EXPECT_TRUE(shown(assistant, "assistant-unavailable"));
    EXPECT_FALSE(shown(assistant, "assistant-ask"));
    EXPECT_FALSE(shown(assistant, "assistant-question"));
    EXPECT_FALSE(shown(assistant, "assistant-recheck"));
    EXPECT_TRUE(shown(assistant, "assistant-save-note"));
  }
  // One check per opened assistant, and no ask, since the ask button is hidden each time.
  EXPECT_EQ(f.service.count("GET", kCapabilities), 3);
  EXPECT_TRUE(f.service.requestsTo("POST", kAssistance).isEmpty());

  auto practice = practiceFor(false);
  UnitAssistant* assistant = open(practice.get());
  // An empty note sends nothing and says nothing.
  write(assistant, "assistant-note", QStringLiteral("  \n "));
  press(assistant, "assistant-save-note");
  EXPECT_TRUE(f.service.requestsTo("POST", kNotes).isEmpty());
  EXPECT_FALSE(assistant->notice());

  // The leading spaces and the trailing newline are trimmed before sending, which leaves the
  // content "morning = 早上".
  write(assistant, "assistant-note", QStringLiteral("  morning = 早上 \n"));
  press(assistant, "assistant-save-note");
  auto saved = f.service.requestsTo("POST", kNotes);
  ASSERT_EQ(saved.size(), 1);
  // The byte-exact match fixes the key order too: unit id, revision, content, ai_request_id (null
  // for an own note), then the request id.
  EXPECT_EQ(withoutId(saved[0]),
            QByteArray(R"({"unit_id":1001,"unit_revision":2,"content":"morning = 早上","ai_request_id":null,"submission_id":"ID"})"));
  EXPECT_EQ(assistant->notice(), QStringLiteral(u"已保存到学习笔记"));
  EXPECT_TRUE(shown(assistant, "assistant-notice"));
  // A successful own note clears the field for the next one.
  EXPECT_TRUE(part<QPlainTextEdit>(assistant, "assistant-note")->toPlainText().isEmpty());
  ASSERT_EQ(tools.notes.size(), 1);
  EXPECT_EQ(tools.notes.at(0)["source"].toString(), QStringLiteral("own"));
  EXPECT_EQ(tools.notes.at(0)["content"].toString(), QStringLiteral(u"morning = 早上"));

  // After a success the same text is a new note with a new id.
  write(assistant, "assistant-note", QStringLiteral(u"morning = 早上"));
  press(assistant, "assistant-save-note");
  saved = f.service.requestsTo("POST", kNotes);
  ASSERT_EQ(saved.size(), 2);
  EXPECT_NE(submissionOf(saved[1]), submissionOf(saved[0]));
  EXPECT_EQ(tools.notes.size(), 2);
}

// Markup in the explanation is neither stripped nor rendered: the answer label uses plain text and
// shows the string exactly as received.
TEST_F(UnitAssistantTest, AnExplanationIsShownAsPlainTextAndSavedAsANote) {
  f.startSignedIn();
  service.explanation = QStringLiteral("<b>Good morning</b> greets <img src=x> & more");
  auto practice = practiceFor(false);
  UnitAssistant* assistant = open(practice.get());
  ASSERT_TRUE(assistant);
  EXPECT_EQ(assistant->aiAvailable(), true);
  EXPECT_EQ(part<QPlainTextEdit>(assistant, "assistant-question")->toPlainText(), kQuestion);
  EXPECT_EQ(part<QLabel>(assistant, "assistant-question-count")->text(), QStringLiteral("20/1000"));
  EXPECT_FALSE(shown(assistant, "assistant-answer"));
  EXPECT_FALSE(shown(assistant, "assistant-save-answer"));

  // The surrounding spaces are trimmed and the inner quotes are escaped in the JSON body.
  write(assistant, "assistant-question", QStringLiteral("  What does \"everyone\" add?  "));
  click(part(assistant, "assistant-ask"));
  // Checked right after the click, while the answer is pending: ask and the note field stay
  // disabled until busy() ends.
  EXPECT_TRUE(assistant->busy());
  EXPECT_FALSE(part(assistant, "assistant-ask")->isEnabled());
  EXPECT_FALSE(part(assistant, "assistant-note")->isEnabled());
  ASSERT_TRUE(waitUntil([&] { return !assistant->busy(); }));
  const auto asked = f.service.requestsTo("POST", kAssistance);
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(withoutId(asked[0]),
            QByteArray(R"({"submission_id":"ID","unit_id":1001,"unit_revision":2,"question":"What does \"everyone\" add?"})"));
  // The ask is an authenticated request.
  EXPECT_FALSE(asked[0].header("Authorization").isEmpty());
  auto* answer = part<QLabel>(assistant, "assistant-answer");
  EXPECT_TRUE(answer->isVisible());
  EXPECT_EQ(answer->textFormat(), Qt::PlainText);
  EXPECT_EQ(answer->text(), service.explanation);
  EXPECT_TRUE(answer->textInteractionFlags() & Qt::TextSelectableByMouse);

  // Saving the explanation leaves the learner's draft alone.
  write(assistant, "assistant-note", QStringLiteral("draft"));
  // Saving the explanation sends empty content plus the explanation's id "ai-1" from the fake
  // service, and the stored note gets source "ai".
  press(assistant, "assistant-save-answer");
  const auto saved = f.service.requestsTo("POST", kNotes);
  ASSERT_EQ(saved.size(), 1);
  EXPECT_EQ(withoutId(saved[0]),
            QByteArray(R"({"unit_id":1001,"unit_revision":2,"content":"","ai_request_id":"ai-1","submission_id":"ID"})"));
  EXPECT_EQ(assistant->notice(), QStringLiteral(u"已保存到学习笔记"));
  EXPECT_EQ(part<QPlainTextEdit>(assistant, "assistant-note")->toPlainText(), QStringLiteral("draft"));
  ASSERT_EQ(tools.notes.size(), 1);
  EXPECT_EQ(tools.notes.at(0)["source"].toString(), QStringLiteral("ai"));
}

// Ids stay the same across a failed ask, its retry and a repeat of the same text, and across
// failed note saves; they change when the text changes or after a save succeeds.
TEST_F(UnitAssistantTest, RetriesKeepTheirRequestIdsAndChangesGetNewOnes) {
  f.startSignedIn();
  auto practice = practiceFor(false);
  UnitAssistant* assistant = open(practice.get());
  ASSERT_TRUE(assistant);

  // The explanation: a failure, the unchanged retry, then the same question asked again.
  f.service.on("POST", kAssistance, 503, R"({"code":"AI_UNAVAILABLE"})");
  press(assistant, "assistant-ask");
  // A failed ask appends a hint saying that retrying the same question reuses the original
  // request.
  EXPECT_EQ(assistant->error(),
            failure(503, "AI_UNAVAILABLE") + QStringLiteral(u"。相同问题重试会复用原请求。"));
  EXPECT_FALSE(assistant->answer());
  f.service.on("POST", kAssistance, 200, R"({"id":77,"text":"Hello."})");
  press(assistant, "assistant-ask");
  EXPECT_FALSE(assistant->error());
  ASSERT_TRUE(assistant->answer());
  // Asking the same text again after a success still sends the first id.
  press(assistant, "assistant-ask");
  // Changed text gets a new id.
  write(assistant, "assistant-question", kQuestion + QStringLiteral("?"));
  press(assistant, "assistant-ask");
  // An empty question is not asked.
  write(assistant, "assistant-question", QStringLiteral("   "));
  press(assistant, "assistant-ask");
  const auto asked = f.service.requestsTo("POST", kAssistance);
  // Four requests: the failure, its retry, the repeat and the changed question; the blank question
  // is never sent.
  ASSERT_EQ(asked.size(), 4);
  EXPECT_EQ(submissionOf(asked[1]), submissionOf(asked[0]));
  EXPECT_EQ(submissionOf(asked[2]), submissionOf(asked[0]));
  EXPECT_NE(submissionOf(asked[3]), submissionOf(asked[0]));

  // The note: a failed save keeps its text and id for the retry; the explanation's id is sent as
  // it was received (a number here).
  f.service.on("POST", kNotes, 500, R"({"code":"INTERNAL"})");
  write(assistant, "assistant-note", QStringLiteral("keep me"));
  press(assistant, "assistant-save-note");
  // A failed save appends a hint that the save can be retried without making a second note.
  EXPECT_EQ(assistant->error(),
            failure(500, "INTERNAL") + QStringLiteral(u"。可重试保存，不会重复生成笔记。"));
  EXPECT_EQ(part<QPlainTextEdit>(assistant, "assistant-note")->toPlainText(), QStringLiteral("keep me"));
  // A second failure with unchanged text keeps the first id.
  press(assistant, "assistant-save-note");
  // The service back: the retried note is made with the id of the first try.
  f.service.on("POST", kNotes, 201, "{}");
  press(assistant, "assistant-save-note");
  EXPECT_EQ(assistant->notice(), QStringLiteral(u"已保存到学习笔记"));
  // After a success no note id is held, so the next save starts with a fresh one.
  EXPECT_FALSE(assistant->noteId());
  press(assistant, "assistant-save-answer");
  const auto saved = f.service.requestsTo("POST", kNotes);
  // Four saves: two failures, the success and the save of the explanation.
  ASSERT_EQ(saved.size(), 4);
  EXPECT_EQ(submissionOf(saved[1]), submissionOf(saved[0]));
  EXPECT_EQ(submissionOf(saved[2]), submissionOf(saved[0]));
  EXPECT_NE(submissionOf(saved[3]), submissionOf(saved[0]));
  // The explanation's id 77 arrived as a number and is sent back unquoted.
  EXPECT_TRUE(saved[3].body.contains(R"("ai_request_id":77,)"));
}

// A failed check leaves availability unknown (nullopt) and offers a recheck; the check's error
// stays shown after a successful recheck and clears only on the next ask.
TEST_F(UnitAssistantTest, AFailedCheckOffersARecheckAndItsErrorStaysUntilTheNextAsk) {
  f.startSignedIn();
  f.service.on("GET", kCapabilities, 503, R"({"code":"AI_UNAVAILABLE"})");
  auto practice = practiceFor(false);
  UnitAssistant* assistant = open(practice.get());
  ASSERT_TRUE(assistant);
  EXPECT_EQ(assistant->aiAvailable(), std::nullopt);
  EXPECT_EQ(assistant->error(), failure(503, "AI_UNAVAILABLE"));
  EXPECT_TRUE(shown(assistant, "assistant-error"));
  EXPECT_TRUE(shown(assistant, "assistant-recheck"));
  EXPECT_FALSE(shown(assistant, "assistant-ask"));

  // Folding and unfolding again checks once more while the answer is unknown.
  click(part(assistant, "unit-assistant-header"));
  EXPECT_FALSE(assistant->expanded());
  click(part(assistant, "unit-assistant-header"));
  // While availability is unknown, unfolding sends a second capability request.
  ASSERT_TRUE(waitUntil([&] { return f.service.count("GET", kCapabilities) == 2 && !assistant->checking(); }));

  // Fields other than ai_available, such as model, are ignored.
  f.service.on("GET", kCapabilities, 200, R"({"ai_available":true,"model":"x"})");
  click(part(assistant, "assistant-recheck"));
  ASSERT_TRUE(waitUntil([&] { return !assistant->checking(); }));
  EXPECT_EQ(assistant->aiAvailable(), true);
  EXPECT_FALSE(shown(assistant, "assistant-recheck"));
  EXPECT_TRUE(shown(assistant, "assistant-ask"));
  EXPECT_EQ(assistant->error(), failure(503, "AI_UNAVAILABLE"));
  // Known now: folding and unfolding asks no more.
  click(part(assistant, "unit-assistant-header"));
  click(part(assistant, "unit-assistant-header"));
  QCoreApplication::processEvents();
  // Three in all: the first failed check, the one from unfolding, and the recheck; processEvents
  // gives any further request time to be recorded before counting.
  EXPECT_EQ(f.service.count("GET", kCapabilities), 3);
  press(assistant, "assistant-ask");
  EXPECT_FALSE(assistant->error());
  EXPECT_TRUE(assistant->answer());
}

// The assistant and the practice share one visible error line: the latest failure shows and the
// other is hidden.
TEST_F(UnitAssistantTest, TheSentenceShowsOneErrorLineTheLatest) {
  f.startSignedIn();
  // All three routes fail with 404 and an empty body, so every error has the same generic text,
  // failure(404, "").
  f.service.on("GET", kCapabilities, 404, "");
  f.service.on("POST", "/api/v1/sentences/notebooks/current/items", 404, "");
  f.service.on("POST", kNotes, 404, "");
  auto practice = practiceFor(false);
  UnitAssistant* assistant = open(practice.get());
  ASSERT_TRUE(assistant);
  // Empty when the practice's error line is missing or hidden.
  const auto practiceError = [&] {
    auto* line = practice->findChild<QLabel*>(QStringLiteral("practice-error"));
    return line && line->isVisible() ? line->text() : QString();
  };
  const QString generic = failure(404, "");
  EXPECT_EQ(part<QLabel>(assistant, "assistant-error")->text(), generic);
  EXPECT_TRUE(practiceError().isEmpty());

  // "收藏本句" fails as well: its line replaces the assistant's, the text does not stand twice.
  click(practice->findChild<QPushButton*>(QStringLiteral("practice-collect")));
  ASSERT_TRUE(waitUntil([&] { return !practice->busy(); }));
  EXPECT_EQ(practiceError(), generic);
  EXPECT_FALSE(shown(assistant, "assistant-error"));

  write(assistant, "assistant-note", QStringLiteral("mine"));
  press(assistant, "assistant-save-note");
  // The failed note save takes the line back from the practice, with its retry hint.
  EXPECT_EQ(part<QLabel>(assistant, "assistant-error")->text(),
            generic + QStringLiteral(u"。可重试保存，不会重复生成笔记。"));
  EXPECT_TRUE(shown(assistant, "assistant-error"));
  EXPECT_TRUE(practiceError().isEmpty());
}

// A guest's assistant expands without a capability check and offers only the sign-in button.
TEST_F(UnitAssistantTest, AGuestSeesOnlyTheSignInButtonAndSendsNothing) {
  f.startSignedOut();
  auto practice = practiceFor(true);
  UnitAssistant* assistant = practice->assistant();
  ASSERT_TRUE(assistant);
  // The section opens from the keyboard too.
  auto* header = part(assistant, "unit-assistant-header");
  // Tab focus and then Return open the header, just as a click does.
  header->setFocus(Qt::TabFocusReason);
  QTest::keyClick(header, Qt::Key_Return);
  EXPECT_TRUE(assistant->expanded());
  auto* login = part<QPushButton>(assistant, "assistant-login");
  ASSERT_TRUE(login->isVisible());
  EXPECT_EQ(login->text(), QStringLiteral(u"登录提问或保存笔记"));
  for (const char* name : {"assistant-checking", "assistant-unavailable", "assistant-recheck",
                           "assistant-question", "assistant-ask", "assistant-note",
                           "assistant-save-note", "assistant-busy", "assistant-error"}) {
    EXPECT_FALSE(shown(assistant, name)) << name;
  }
  click(login);
  // One click, one sign-in request; no capability or notes traffic follows.
  EXPECT_EQ(logins, 1);
  QCoreApplication::processEvents();
  EXPECT_EQ(f.service.count("GET", kCapabilities), 0);
  EXPECT_TRUE(f.service.requestsTo(kNotes).isEmpty());
}

// Reading mode has an assistant at once, typing only after the reference is shown, order only
// after a result; each is a new object, and a downloaded course never has one.
TEST_F(UnitAssistantTest, ItComesWithReadingTheReferenceOrAResultAndIsNewForEveryTry) {
  f.startSignedIn();
  f.service.on("POST", "/api/v1/courses/1/units/1001/attempts", 200,
               R"({"correct":false,"used_hint":false,"reference":"Good morning, everyone."})");
  auto practice = practiceFor(false);
  QPointer<UnitAssistant> reading = practice->assistant();
  ASSERT_TRUE(reading);
  // The name joins unit id, mode and a number that went from 1 to 2 between these two assistants.
  EXPECT_EQ(reading->objectName(), QStringLiteral("assistant-1001-reading-1"));
  EXPECT_FALSE(reading->expanded());
  EXPECT_EQ(f.service.count("GET", kCapabilities), 0);  // only expanding checks

  showMode(practice.get(), "typing");
  // The QPointer is null: changing mode deleted the reading assistant.
  EXPECT_FALSE(reading);
  EXPECT_EQ(practice->assistant(), nullptr);
  click(practice->findChild<QPushButton*>(QStringLiteral("practice-show-reference")));
  ASSERT_TRUE(practice->assistant());
  EXPECT_EQ(practice->assistant()->objectName(), QStringLiteral("assistant-1001-typing-2"));

  showMode(practice.get(), "order");
  EXPECT_EQ(practice->assistant(), nullptr);
  pickWord(practice.get(), 0);
  submitAnswer(practice.get());
  ASSERT_TRUE(practice->result());
  QPointer<UnitAssistant> answered = practice->assistant();
  ASSERT_TRUE(answered);
  write(answered, "assistant-note", QStringLiteral("mine"));
  // Trying again deletes the assistant even though its note field still holds an unsaved draft.
  click(practice->findChild<QPushButton*>(QStringLiteral("practice-again")));
  EXPECT_FALSE(answered);

  // A downloaded course has none, in any mode.
  auto offline = practiceFor(false, 3);
  EXPECT_EQ(offline->assistant(), nullptr);
  showMode(offline.get(), "typing");
  click(offline->findChild<QPushButton*>(QStringLiteral("practice-show-reference")));
  EXPECT_EQ(offline->assistant(), nullptr);
  EXPECT_FALSE(offline->findChild<UnitAssistant*>());
}

// The detail screen renews its practice when the account changes, so an explanation that
// arrives afterwards is shown to no one.
class UnitAssistantSessionTest : public UnitAssistantTest, public testing::WithParamInterface<bool> {};

// true signs in account 4 after the sign-out; false stays signed out, so the page becomes a
// guest's.
TEST_P(UnitAssistantSessionTest, ALeavingAccountDropsTheHeldAnswer) {
  const bool switchAccount = GetParam();
  f.startSignedIn();
  service.explanation = QStringLiteral("For account 3 only.");
  CourseDetailPage* page = openDetail();
  ASSERT_TRUE(page->practice());
  UnitAssistant* assistant = open(page->practice());
  ASSERT_TRUE(assistant && assistant->aiAvailable() == true);
  QPointer<UnitAssistant> guard = assistant;
  // The fake service holds the ask, so its answer is still pending when the account leaves.
  f.service.on("POST", kAssistance, FakeAnswer::hold());
  click(part(assistant, "assistant-ask"));
  ASSERT_TRUE(f.service.waitForHeld(1));

  awaitTask(f.state->logout());
  if (switchAccount) {
    f.routeAccount(4, "li");
    awaitTask(f.state->login(QStringLiteral("li"), QStringLiteral("pw")));
  }
  // The page rebuilds its practice, which deletes the old assistant and nulls guard.
  ASSERT_TRUE(waitUntil([&] { return !page->loading() && page->practice(); }));
  EXPECT_FALSE(guard);
  EXPECT_EQ(page->guest(), !switchAccount);
  // The held ask is now answered with the first account's text, after its assistant is gone.
  f.service.releaseAll(FakeAnswer(200, R"({"id":"ai-9","text":"For account 3 only."})"));
  // The client has taken the released answer once a later exchange has ended.
  awaitTask(f.state->api().request(QStringLiteral("/api/v1/public/courses"), {.authenticated = false}));
  // No label anywhere on the page shows the released text.
  for (QLabel* label : page->findChildren<QLabel*>())
    EXPECT_NE(label->text(), service.explanation) << label->objectName().toStdString();
  // The renewed assistant starts with no answer and no request pending.
  UnitAssistant* renewed = page->practice()->assistant();
  ASSERT_TRUE(renewed);
  EXPECT_FALSE(renewed->answer());
  EXPECT_FALSE(renewed->busy());
}

INSTANTIATE_TEST_SUITE_P(Session, UnitAssistantSessionTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           // Names the two instances after the parameter.
                           return info.param ? "AccountSwitched" : "SignedOut";
                         });
