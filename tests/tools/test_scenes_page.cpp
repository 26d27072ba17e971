// The speaking scenes against the fake service: the public list for guests, the dialogue with its
// turns, retries and feedback, continuing a session, shapes and failures, and answers that arrive
// for an account that is gone.

#include <QApplication>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>

#include <QKeySequence>

#include <gtest/gtest.h>

#include "courses/screens/sentence_listening.h"
#include "support/fake_route_helpers.h"
#include "tools/screens/tool_screen_parts_p.h"
#include "tools/screens/scenes_page.h"
#include "tools_fixture.h"

namespace {

// Guests and accounts both read scenes from this public endpoint; the session endpoints below need
// an account.
const QString kPublic = QStringLiteral("/api/v1/public/scenes");
const QString kSessions = QStringLiteral("/api/v1/learning/scenes");
// Appended to action errors where a retry resends the prepared content.
const QString kRetryNote = QStringLiteral(u"。未完成的轮次会使用原内容重试。");

struct Scenes : ScreenFixture<ScenesPage> {
  // Two scenes seeded before any load. "cafe" has an opening line and two suggestions; the second
  // has a numeric key and no opening.
  Scenes() {
    scenes.scenes = JsonArray{
        FakeScenes::scene("cafe", QStringLiteral(u"咖啡店点单"), "Hi, what can I get you?",
                          {QStringLiteral("A latte, please."), QStringLiteral("Can I pay by card?")}),
        FakeScenes::scene(7, QStringLiteral(u"机场值机"), nullptr)};
  }

  // `std::nullopt` starts as a guest. The wait needs a public GET and a finished load, so both the
  // account and guest paths settle.
  void openAs(std::optional<qint64> account) {
    if (account)
      f.startSignedIn(*account);
    else
      f.startSignedOut();
    page = open<ScenesPage>();
    ASSERT_TRUE(waitUntil([&] { return f.service.count("GET", kPublic) > 0 && !page->loading(); }));
  }
  QPlainTextEdit* input() const { return f.find<QPlainTextEdit>(QStringLiteral("scenes-input"), page); }
  // False while no page is open, so waits that use it keep waiting.
  bool idle() const { return page && !page->busy(); }
  QString sendText() const { return named(QStringLiteral("scenes-send"))->text(); }
  bool visible(const QString& name) const {
    // Pending show and hide events are processed first, so visibility reflects the latest change.
    QCoreApplication::processEvents();
    QWidget* widget = f.find(name, page);
    return widget && widget->isVisible();
  }
  qsizetype turnCount() const {
    // No session open counts as zero turns.
    return page->sessionDetail() ? (*page->sessionDetail())["turns"].toArray().size() : 0;
  }

  void select(int index) { click(named(QStringLiteral("scene-%1").arg(index))); }
  // Always starts from the first scene, "cafe", whose key the creation test expects.
  void startDialogue() {
    select(0);
    click(named(QStringLiteral("scenes-start")));
    ASSERT_TRUE(waitUntil([&] { return page->sessionDetail() && idle(); }));
  }
  // Types `text` and sends it; waits until the action is over.
  void say(const QString& text) {
    // The input is cleared first, so the typed text is exactly what is sent.
    input()->setFocus();
    input()->clear();
    QTest::keyClicks(input(), text);
    // The fake records a body for every attempt, failed ones included, so `say` also returns after
    // a failing turn.
    const qsizetype sent = scenes.turnBodies.size();
    click(named(QStringLiteral("scenes-send")));
    ASSERT_TRUE(waitUntil([&] { return scenes.turnBodies.size() > sent && idle(); }));
  }
  void feedback() {
    // Same pattern for feedback: one more recorded body, then an idle page.
    const qsizetype asked = scenes.feedbackBodies.size();
    click(named(QStringLiteral("scenes-suggest")));
    ASSERT_TRUE(waitUntil([&] { return scenes.feedbackBodies.size() > asked && idle(); }));
  }
};

// The body as sent, as text: key order and types included.
QByteArray sentBody(const FakeRequest& request) { return toJson(parseJson(request.body)); }

}  // namespace

TEST(ScenesPage, AGuestBrowsesThePublicScenesAndPractisesThePrompt) {
  Scenes s;
  s.openAs(std::nullopt);
  ASSERT_EQ(s.f.service.requestsTo(kPublic).size(), 1);
  // The public list is the guest's only request: no token and no learning path.
  EXPECT_FALSE(s.f.service.requestsTo(kPublic).at(0).hasHeader("Authorization"))
      << "the public list carries no token";
  for (const FakeRequest& request : s.f.service.requests())
    EXPECT_FALSE(request.path.startsWith(QStringLiteral("/api/v1/learning"))) << request.path.toStdString();
  EXPECT_TRUE(shows(s.page, QStringLiteral(u"咖啡店点单")));
  EXPECT_TRUE(shows(s.page, QStringLiteral(u"场景说明 机场值机")));
  EXPECT_TRUE(shows(s.page, QStringLiteral(u"选择场景，先练表达，再尝试对话。表达建议基于文字，不是发音评分。")));
  // The selected-scene part stays hidden until a card is chosen.
  EXPECT_FALSE(s.visible(QStringLiteral("scenes-selected")));

  s.select(0);
  EXPECT_TRUE(s.named(QStringLiteral("scene-0"))->isChecked());
  EXPECT_FALSE(s.named(QStringLiteral("scene-1"))->isChecked());
  EXPECT_TRUE(shows(s.page, QStringLiteral("Hi, what can I get you?")));
  ASSERT_NE(s.page->listening(), nullptr);
  EXPECT_TRUE(s.page->listening()->isVisible());
  EXPECT_FALSE(s.page->listening()->usesOriginalClip()) << "a prompt is spoken by the device voice";
  EXPECT_TRUE(shows(s.page->listening(), QStringLiteral(u"听读与跟读 · 设备朗读")));
  EXPECT_FALSE(s.visible(QStringLiteral("listening-source")));
  EXPECT_TRUE(shows(s.page, QStringLiteral(u"登录后可以使用已配置的 AI 对话，当前可跟读场景表达。")));
  // A guest sees no start, send or suggest button at all.
  for (const char* hidden : {"scenes-start", "scenes-send", "scenes-suggest"})
    EXPECT_FALSE(s.visible(QString::fromLatin1(hidden))) << hidden;

  click(s.named(QStringLiteral("scenes-suggestion-1")));
  EXPECT_EQ(s.input()->toPlainText(), QStringLiteral("Can I pay by card?"));
  // Called directly to get past the hidden buttons; the request count shows both are refused for a
  // guest.
  s.page->submitTurn();
  s.page->startSession();
  EXPECT_EQ(s.f.service.requests().size(), 1) << "a guest starts no dialogue";

  // A scene without an opening line has no prompt and no panel.
  s.select(1);
  EXPECT_EQ(s.page->listening(), nullptr);
  EXPECT_FALSE(s.visible(QStringLiteral("scenes-prompt")));
  EXPECT_TRUE(s.input()->toPlainText().isEmpty()) << "a selection empties the input";
}

TEST(ScenesPage, WithoutAiTheAccountPractisesOnly) {
  Scenes s;
  // The string "true" is not the JSON boolean, so AI stays off.
  s.scenes.capabilities = JsonObject{{QStringLiteral("ai_available"), QStringLiteral("true")}};
  s.openAs(3);
  EXPECT_TRUE(s.f.service.requestsTo(QStringLiteral("/api/v1/learning/capabilities")).at(0).hasHeader("Authorization"));
  // Even without AI, the account's session list is loaded once.
  EXPECT_EQ(s.f.service.count("GET", kSessions), 1);
  EXPECT_FALSE(s.page->aiAvailable()) << "only a JSON true enables the dialogue";
  s.select(0);
  EXPECT_TRUE(shows(s.page, QStringLiteral(u"AI 对话暂未启用，可以先练习场景表达与跟读。")));
  EXPECT_FALSE(s.visible(QStringLiteral("scenes-start")));
  EXPECT_NE(s.page->listening(), nullptr);
}

TEST(ScenesPage, AFullDialogueOfThreeTurnsWithFeedbackContinuesAfterReopening) {
  Scenes s;
  s.openAs(3);
  s.select(0);
  EXPECT_FALSE(s.visible(QStringLiteral("scenes-send"))) << "no session yet";
  s.startDialogue();
  const FakeRequest created = s.f.service.requestsTo("POST", kSessions).at(0);
  EXPECT_EQ(sentBody(created), R"({"scene_key":"cafe"})");
  // Creating a session reads the list again, which now holds it.
  ASSERT_EQ(s.page->sessions().size(), 1) << "the session list is read again";
  EXPECT_FALSE(s.visible(QStringLiteral("scenes-start")));
  EXPECT_EQ(s.sendText(), QStringLiteral(u"发送本轮表达"));
  EXPECT_FALSE(s.named(QStringLiteral("scenes-suggest"))->isEnabled()) << "no completed turn yet";

  // Sending a blank input does nothing.
  s.input()->setPlainText(QStringLiteral("  \n "));
  click(s.named(QStringLiteral("scenes-send")));
  QCoreApplication::processEvents();
  EXPECT_TRUE(s.scenes.turnBodies.isEmpty());

  // Guarded so the check below can see the panel deleted when a revision arrives.
  QPointer<SentenceListening> panel = s.page->listening();
  QStringList ids;
  const QStringList said{QStringLiteral("A latte, please."), QStringLiteral("Large, thanks."),
                         QStringLiteral("To go.")};
  // Each turn carries the revision the session had before it: 0, then 1, then 2.
  for (int i = 0; i < 3; ++i) {
    s.say(said[i]);
    const FakeRequest turn = s.f.service.requestsTo("POST", kSessions + QStringLiteral("/1/turns")).last();
    const JsonValue body = parseJson(turn.body);
    // Exactly these three keys, in this order.
    EXPECT_EQ(body.toObject().keys(),
              (QStringList{QStringLiteral("submission_id"), QStringLiteral("revision"), QStringLiteral("text")}));
    EXPECT_EQ(body["revision"], JsonValue(i)) << "the session's current revision";
    EXPECT_EQ(body["text"].toString(), said[i]);
    ids << body["submission_id"].toString();
    EXPECT_TRUE(s.input()->toPlainText().isEmpty());
    EXPECT_FALSE(s.page->pendingTurn());
    // The fake partner answers "Reply to: " plus the text, and that becomes the next prompt.
    EXPECT_EQ(*s.page->prompt(), QStringLiteral("Reply to: ") + said[i]) << "the partner's reply is the prompt";
    EXPECT_TRUE(panel.isNull()) << "a new revision gets a fresh listening panel";
    panel = s.page->listening();
    ASSERT_NE(panel, nullptr);
  }
  EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), 3) << "every new turn has its own id";
  EXPECT_TRUE(shows(s.page, QStringLiteral(u"我：Large, thanks.")));
  EXPECT_TRUE(shows(s.page, QStringLiteral(u"对话：Reply to: To go.")));

  // Two feedback requests on revision 3. The second must resend the first body unchanged, id
  // included.
  s.feedback();
  EXPECT_TRUE(shows(s.page, QStringLiteral("Feedback on 3 turns")));
  s.feedback();
  ASSERT_EQ(s.scenes.feedbackBodies.size(), 2);
  EXPECT_EQ(s.scenes.feedbackBodies.at(0).value(QStringLiteral("revision")), JsonValue(3));
  EXPECT_EQ(s.scenes.feedbackBodies.at(0).keys(),
            (QStringList{QStringLiteral("revision"), QStringLiteral("submission_id")}));
  EXPECT_EQ(s.scenes.feedbackBodies.at(0), s.scenes.feedbackBodies.at(1))
      << "feedback on the same revision keeps its id";
  const JsonValue firstFeedbackId = s.scenes.feedbackBodies.at(0).value(QStringLiteral("submission_id"));

  // Closing and opening the screen again: the session is continued from the list.
  ASSERT_TRUE(awaitTask(s.f.navigator().maybePop()));
  s.page = s.open<ScenesPage>();
  ASSERT_TRUE(waitUntil([&] { return !s.page->loading() && s.page->sessions().size() == 1; }));
  // Nothing is opened until a row is clicked.
  EXPECT_FALSE(s.page->sessionDetail());
  auto* row = s.f.find<EntryRow>(QStringLiteral("scenes-session-0"), s.page);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->titleLabel()->text(), QStringLiteral(u"咖啡店点单"));
  EXPECT_EQ(row->subtitleLabel()->text(), QStringLiteral("2026-12-10 09:30"));
  click(row);
  ASSERT_TRUE(waitUntil([&] { return s.turnCount() == 3 && s.idle(); }));
  // Continuing reads the session's detail once.
  EXPECT_EQ(s.f.service.count("GET", kSessions + QStringLiteral("/1")), 1);
  EXPECT_TRUE(s.named(QStringLiteral("scene-0"))->isChecked()) << "its scene is selected";
  EXPECT_FALSE(s.page->pendingTurn());
  EXPECT_EQ(s.sendText(), QStringLiteral(u"发送本轮表达"));
  EXPECT_TRUE(shows(s.page, QStringLiteral(u"我：A latte, please.")));
  s.say(QStringLiteral("Thank you!"));
  // The next turn continues at revision 3, after the three earlier turns.
  EXPECT_EQ(s.scenes.turnBodies.last().value(QStringLiteral("revision")), JsonValue(3));
  EXPECT_EQ(s.turnCount(), 4);
  s.feedback();
  // Revision 4 gets a fresh feedback id.
  EXPECT_EQ(s.scenes.feedbackBodies.last().value(QStringLiteral("revision")), JsonValue(4));
  EXPECT_NE(s.scenes.feedbackBodies.last().value(QStringLiteral("submission_id")), firstFeedbackId)
      << "a new revision takes a new feedback id";
}

TEST(ScenesPage, AFailedTurnIsRetriedWithTheSameBody) {
  Scenes s;
  s.openAs(3);
  s.startDialogue();
  // The next two turn POSTs fail, so the first send and the first retry both fail.
  s.scenes.failingTurns = 2;
  s.say(QStringLiteral("Can I pay by card?"));
  ASSERT_TRUE(s.page->error().has_value());
  EXPECT_EQ(*s.page->error(), QStringLiteral(u"服务暂时不可用，请稍后重试") + kRetryNote);
  // An action's error shows by the retry button, not in the top error area used for list failures.
  EXPECT_TRUE(s.visible(QStringLiteral("scenes-action-error"))) << "the message shows by the retry button";
  EXPECT_FALSE(s.visible(QStringLiteral("scenes-error")));
  EXPECT_TRUE(shows(s.page, *s.page->error()));
  EXPECT_EQ(s.sendText(), QStringLiteral(u"重试原轮次"));
  EXPECT_EQ(s.input()->toPlainText(), QStringLiteral("Can I pay by card?"));
  // The prepared turn is locked in while it is pending, together with the suggestions and the
  // feedback button.
  EXPECT_FALSE(s.input()->isEnabled()) << "the pending turn locks the input";
  EXPECT_FALSE(s.named(QStringLiteral("scenes-suggestion-0"))->isEnabled());
  EXPECT_FALSE(s.named(QStringLiteral("scenes-suggest"))->isEnabled());
  EXPECT_TRUE(s.named(QStringLiteral("scenes-send"))->isEnabled());

  // Whatever the input holds now, the retry is the turn that was prepared.
  s.input()->setPlainText(QStringLiteral("Something else"));
  click(s.named(QStringLiteral("scenes-send")));
  // The second attempt also fails, as the second of the two planned failures; the third goes
  // through.
  ASSERT_TRUE(waitUntil([&] { return s.scenes.turnBodies.size() == 2 && s.idle(); }));
  click(s.named(QStringLiteral("scenes-send")));
  ASSERT_TRUE(waitUntil([&] { return s.scenes.turnBodies.size() == 3 && s.idle(); }));
  const QList<FakeRequest> sent = s.f.service.requestsTo("POST", kSessions + QStringLiteral("/1/turns"));
  ASSERT_EQ(sent.size(), 3);
  // All three bodies are identical, so the retry reuses the first attempt's id, revision and text.
  EXPECT_EQ(sentBody(sent.at(1)), sentBody(sent.at(0))) << "the same id, revision and text";
  EXPECT_EQ(sentBody(sent.at(2)), sentBody(sent.at(0)));
  EXPECT_FALSE(s.page->error());
  EXPECT_FALSE(s.page->pendingTurn());
  EXPECT_EQ(s.turnCount(), 1);
  EXPECT_EQ(s.sendText(), QStringLiteral(u"发送本轮表达"));
  EXPECT_TRUE(s.input()->isEnabled());
  EXPECT_TRUE(s.input()->toPlainText().isEmpty());

  // Selecting the scene again drops the dialogue and any pending turn.
  s.scenes.failingTurns = 1;
  s.say(QStringLiteral("One more"));
  ASSERT_TRUE(s.page->pendingTurn());
  s.select(0);
  EXPECT_FALSE(s.page->pendingTurn());
  EXPECT_FALSE(s.page->sessionDetail());
  EXPECT_TRUE(s.input()->isEnabled());
  EXPECT_TRUE(s.visible(QStringLiteral("scenes-start")));
}

TEST(ScenesPage, ContinuingASessionTakesUpItsUnfinishedTurnWithIdsAsOneSegment) {
  Scenes s;
  // The session id contains a slash, a space and a question mark. Its last turn failed under
  // "id-6" after a completed one.
  s.scenes.addSession(QStringLiteral("a/b c?"), "cafe", 5,
                      JsonArray{FakeScenes::turn("Hello", "Hi there!", 5, "id-5"),
                                FakeScenes::turn("Could I get it to go?", QString(), 6, "id-6", "failed")});
  // A session whose scene key matches no listed scene.
  s.scenes.addSession(99, "gone-scene", 0);
  s.openAs(3);
  ASSERT_EQ(s.page->sessions().size(), 2);
  auto* orphan = s.f.find<EntryRow>(QStringLiteral("scenes-session-0"), s.page);
  // With no matching scene, the row takes a generic title.
  EXPECT_EQ(orphan->titleLabel()->text(), QStringLiteral(u"场景对话")) << "no listed scene has its key";
  const qsizetype before = s.f.service.requests().size();
  // Clicking it sends nothing and selects no scene.
  click(orphan);
  QCoreApplication::processEvents();
  EXPECT_EQ(s.f.service.requests().size(), before);
  EXPECT_FALSE(s.page->selectedScene()) << "continuing it does nothing";

  // The id escaped as one path segment: slash, space and "?" are percent-encoded.
  const QString path = kSessions + QStringLiteral("/a%2Fb%20c%3F");
  click(s.named(QStringLiteral("scenes-session-1")));
  ASSERT_TRUE(waitUntil([&] { return s.page->sessionDetail() && s.idle(); }));
  EXPECT_EQ(s.f.service.count("GET", path), 1) << "the id stays one encoded segment";
  // The failed turn's text is restored into a locked input, with the send button offering a retry.
  EXPECT_EQ(s.input()->toPlainText(), QStringLiteral("Could I get it to go?"));
  EXPECT_FALSE(s.input()->isEnabled());
  EXPECT_EQ(s.sendText(), QStringLiteral(u"重试原轮次"));
  EXPECT_EQ(*s.page->prompt(), QStringLiteral("Hi there!")) << "the last completed turn's reply";

  click(s.named(QStringLiteral("scenes-send")));
  ASSERT_TRUE(waitUntil([&] { return !s.page->pendingTurn() && s.idle(); }));
  const QList<FakeRequest> sent = s.f.service.requestsTo("POST", path + QStringLiteral("/turns"));
  ASSERT_EQ(sent.size(), 1);
  // The retry resends the stored id "id-6" with the session's revision 5 and the restored text.
  EXPECT_EQ(sentBody(sent.at(0)), R"({"submission_id":"id-6","revision":5,"text":"Could I get it to go?"})");
  EXPECT_TRUE(shows(s.page, QStringLiteral("对话：Reply to: Could I get it to go?")));
  s.feedback();
  EXPECT_EQ(s.f.service.count("POST", path + QStringLiteral("/feedback")), 1);
}

TEST(ScenesPage, TextsFromTheServiceAndTheAiStayPlain) {
  Scenes s;
  // Title, opening and suggestion contain markup that must show as text.
  s.scenes.scenes = JsonArray{FakeScenes::scene("html", QStringLiteral("<i>Cafe</i>"), "<b>Hi</b>",
                                                {QStringLiteral("<a href=x>link</a>")})};
  s.scenes.addSession(1, "html", 1,
                      JsonArray{FakeScenes::turn("<u>me</u>", "<img src=x><b>Sure</b>", 1, "t1")});
  s.openAs(3);
  click(s.named(QStringLiteral("scenes-session-0")));
  ASSERT_TRUE(waitUntil([&] { return s.page->sessionDetail() && s.idle(); }));
  // The feedback route is replaced with one answering markup; it still records the body, so
  // `feedback()` can wait for it.
  s.f.service.on("POST", kSessions + QStringLiteral("/1/feedback"), [&](const FakeRequest& r) {
    s.scenes.feedbackBodies.append(fake_routes::bodyObject(r));
    return FakeAnswer(200, R"({"text":"<h1>Great</h1>"})");
  });
  s.feedback();
  EXPECT_TRUE(shows(s.page, QStringLiteral("对话：<img src=x><b>Sure</b>")));
  EXPECT_TRUE(shows(s.page, QStringLiteral("<h1>Great</h1>")));
  int marked = 0;
  // Every label whose text contains "<" must use plain text format, and at least five such labels
  // must exist.
  for (const QLabel* label : s.page->findChildren<QLabel*>()) {
    if (!label->text().contains(u'<')) continue;
    ++marked;
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
  }
  EXPECT_GE(marked, 5) << "title, description, prompt, both sides of the turn and the feedback";
  EXPECT_EQ(s.named(QStringLiteral("scenes-suggestion-0"))->text(), QStringLiteral("<a href=x>link</a>"));
}

TEST(ScenesPage, EmptyAndMisshapenAnswers) {
  Scenes s;
  // An empty scene list is a valid answer: no error, no cards, no sessions section.
  s.scenes.scenes = JsonArray{};
  s.openAs(3);
  EXPECT_FALSE(s.page->error());
  EXPECT_FALSE(s.named(QStringLiteral("scene-0")));
  EXPECT_FALSE(s.visible(QStringLiteral("scenes-sessions")));

  // Each answer of the wrong shape fails its step with the general message.
  const QString general = QStringLiteral(u"无法连接服务，请检查网络和服务器地址");
  // An object where a list is expected fails with the general message.
  s.f.service.on("GET", kPublic, 200, R"({"scenes":[]})");
  click(s.named(QStringLiteral("scenes-refresh")));
  ASSERT_TRUE(waitUntil([&] { return !s.page->loading(); }));
  EXPECT_EQ(s.page->error(), general);
  s.f.service.on("GET", kPublic, 200, R"([{"key":"k","title":5}])");
  click(s.named(QStringLiteral("scenes-refresh")));
  ASSERT_TRUE(waitUntil([&] { return !s.page->loading(); }));
  EXPECT_EQ(s.page->error(), general) << "a title that is not text";
  EXPECT_TRUE(s.page->scenes().isEmpty());

  // A well-formed answer clears the earlier error.
  s.f.service.on("GET", kPublic, 200, R"([{"key":"k","title":"Shop","opening":"Hello"}])");
  click(s.named(QStringLiteral("scenes-refresh")));
  ASSERT_TRUE(waitUntil([&] { return !s.page->loading() && s.page->scenes().size() == 1; }));
  EXPECT_FALSE(s.page->error());
  s.select(0);
  // A session creation answered with a list fails the start with the retry note, and no session
  // opens.
  s.f.service.on("POST", kSessions, 200, R"([])");
  click(s.named(QStringLiteral("scenes-start")));
  ASSERT_TRUE(waitUntil([&] { return s.page->error().has_value() && s.idle(); }));
  EXPECT_EQ(*s.page->error(), general + kRetryNote);
  EXPECT_FALSE(s.page->sessionDetail());

  // A session with no turns field is accepted as having none.
  s.f.service.on("POST", kSessions, 200, R"({"session":{"id":4,"revision":0}})");
  click(s.named(QStringLiteral("scenes-start")));
  ASSERT_TRUE(waitUntil([&] { return s.page->sessionDetail() && s.idle(); }));
  EXPECT_EQ(s.turnCount(), 0) << "missing turns are none";
  EXPECT_FALSE(s.page->error());
  // A null feedback text fails the request with the retry note, and no feedback is kept.
  s.f.service.on("POST", kSessions + QStringLiteral("/4/feedback"), 200, R"({"text":null})");
  s.page->requestFeedback();
  ASSERT_TRUE(waitUntil([&] { return s.page->error().has_value() && s.idle(); }));
  EXPECT_EQ(*s.page->error(), general + kRetryNote);
  EXPECT_FALSE(s.page->feedback());
}

TEST(ScenesPage, AFailedLoadKeepsTheListsAndARefreshRetries) {
  Scenes s;
  s.scenes.addSession(1, "cafe", 0);
  s.openAs(3);
  s.select(0);
  ASSERT_EQ(s.page->sessions().size(), 1);
  // Only the capabilities read fails during the refresh.
  s.f.service.on("GET", QStringLiteral("/api/v1/learning/capabilities"), 503,
                 R"({"code":"DEPENDENCY_UNAVAILABLE"})");
  click(s.named(QStringLiteral("scenes-refresh")));
  ASSERT_TRUE(waitUntil([&] { return !s.page->loading(); }));
  EXPECT_EQ(s.page->error(), QStringLiteral(u"服务暂时不可用，请稍后重试"));
  EXPECT_TRUE(s.visible(QStringLiteral("scenes-error"))) << "a list's failure shows at the top";
  EXPECT_FALSE(s.visible(QStringLiteral("scenes-action-error")));
  EXPECT_TRUE(shows(s.page, QStringLiteral(u"服务暂时不可用，请稍后重试")));
  // A failed refresh keeps what the earlier load gave: scenes, sessions, selection and AI flag.
  EXPECT_EQ(s.page->scenes().size(), 2) << "the lists, the selection and the AI flag stay";
  EXPECT_EQ(s.page->sessions().size(), 1);
  EXPECT_TRUE(s.page->selectedScene());
  EXPECT_TRUE(s.page->aiAvailable());

  s.f.service.on("GET", QStringLiteral("/api/v1/learning/capabilities"), 200, R"({"ai_available":true})");
  // A second session on scene 7. After the refresh, the first row is titled from that scene.
  s.scenes.addSession(2, 7, 0);
  click(s.named(QStringLiteral("scenes-refresh")));
  ASSERT_TRUE(waitUntil([&] { return !s.page->loading() && s.page->sessions().size() == 2; }));
  EXPECT_FALSE(s.page->error());
  EXPECT_FALSE(s.visible(QStringLiteral("scenes-error")));
  EXPECT_EQ(s.f.find<EntryRow>(QStringLiteral("scenes-session-0"), s.page)->titleLabel()->text(),
            QStringLiteral(u"机场值机"));
}

TEST(ScenesPage, SessionRowsFollowARenamedSceneAndAnAmpersandIsNoShortcut) {
  Scenes s;
  // A suggestion containing "&", to check that it gives no shortcut.
  s.scenes.scenes = JsonArray{FakeScenes::scene("cafe", QStringLiteral(u"咖啡店"), "Hi!", {QStringLiteral("R&D, please.")})};
  s.scenes.addSession(1, "cafe", 0);
  s.openAs(3);
  auto row = [&] { return s.f.find<EntryRow>(QStringLiteral("scenes-session-0"), s.page); };
  ASSERT_NE(row(), nullptr);
  EXPECT_EQ(row()->titleLabel()->text(), QStringLiteral(u"咖啡店"));

  s.select(0);
  QAbstractButton* suggestion = s.named(QStringLiteral("scenes-suggestion-0"));
  ASSERT_NE(suggestion, nullptr);
  EXPECT_TRUE(QKeySequence::mnemonic(suggestion->text()).isEmpty()) << suggestion->text().toStdString();
  EXPECT_EQ(suggestion->text().replace("&&", "&"), "R&D, please.");

  // Same sessions, new scene title: the row is titled anew.
  s.scenes.scenes = JsonArray{FakeScenes::scene("cafe", QStringLiteral(u"街角咖啡店"), "Hi!")};
  click(s.named(QStringLiteral("scenes-refresh")));
  ASSERT_TRUE(waitUntil([&] { return !s.page->loading() && s.f.service.count("GET", kPublic) == 2; }));
  ASSERT_NE(row(), nullptr);
  // Waited for, since the row may be retitled after the load ends.
  EXPECT_TRUE(waitUntil([&] { return row()->titleLabel()->text() == QStringLiteral(u"街角咖啡店"); }));
}

TEST(ScenesPage, SelectingDuringARefreshLetsTheRefreshFinish) {
  Scenes s;
  s.openAs(3);
  // The refresh's public read is held, to select a scene while it is in flight.
  s.f.service.on("GET", kPublic, FakeAnswer::hold());
  click(s.named(QStringLiteral("scenes-refresh")));
  ASSERT_TRUE(s.f.service.waitForHeld(1));
  EXPECT_TRUE(s.visible(QStringLiteral("scenes-progress")));
  EXPECT_FALSE(s.named(QStringLiteral("scenes-refresh"))->isEnabled());
  // Selection still works while the refresh runs.
  s.select(1);
  EXPECT_TRUE(s.page->selectedScene());
  // The held answer replaces the list with one new scene.
  s.f.service.releaseOldest(FakeAnswer(200, toJson(JsonArray{FakeScenes::scene(
                                                 "new", QStringLiteral(u"酒店入住"), "Welcome!")})));
  ASSERT_TRUE(waitUntil([&] { return !s.page->loading(); }));
  EXPECT_EQ(s.page->scenes().size(), 1);
  EXPECT_TRUE(shows(s.page, QStringLiteral(u"酒店入住")));
  EXPECT_FALSE(s.visible(QStringLiteral("scenes-progress")));
  EXPECT_TRUE(s.named(QStringLiteral("scenes-refresh"))->isEnabled());
}

TEST(ScenesPage, ASignOutDuringATurnDropsItsAnswer) {
  Scenes s;
  s.openAs(3);
  s.startDialogue();
  // The turn is held, so the sign-out happens while it is in flight.
  s.f.service.on("POST", kSessions + QStringLiteral("/1/turns"), FakeAnswer::hold());
  s.input()->setPlainText(QStringLiteral("Hello"));
  click(s.named(QStringLiteral("scenes-send")));
  ASSERT_TRUE(s.f.service.waitForHeld(1));
  EXPECT_TRUE(s.page->busy());
  EXPECT_TRUE(s.visible(QStringLiteral("scenes-busy")));
  // The sign-out alone clears the busy state and every account-owned value at once.
  awaitTask(s.f.state->logout());
  EXPECT_FALSE(s.page->busy());
  EXPECT_FALSE(s.page->selectedScene());
  EXPECT_FALSE(s.page->sessionDetail());
  EXPECT_FALSE(s.page->pendingTurn());
  EXPECT_TRUE(s.page->sessions().isEmpty());
  EXPECT_FALSE(s.page->aiAvailable());
  EXPECT_EQ(s.page->scenes().size(), 2) << "the public scenes stay";
  EXPECT_TRUE(s.input()->toPlainText().isEmpty());
  // The answer to the turn arrives after the sign-out, and must set no error or session.
  s.f.service.releaseOldest(FakeAnswer(503, R"({"code":"DEPENDENCY_UNAVAILABLE"})"));
  EXPECT_TRUE(waitUntil([&] { return s.f.service.held().isEmpty(); }));
  QTest::qWait(50);  // lets a late answer arrive if it were to apply
  EXPECT_FALSE(s.page->error());
  EXPECT_FALSE(s.page->sessionDetail());
  EXPECT_FALSE(s.visible(QStringLiteral("scenes-sessions")));
}

TEST(ScenesPage, AnAccountChangeDuringTheListLoadDropsTheEarlierAccountsLists) {
  Scenes s;
  s.scenes.addSession(1, "cafe", 0);
  // Every session-list read is held, so both accounts' loads wait.
  s.f.service.on("GET", kSessions, FakeAnswer::hold());
  s.f.startSignedIn(3);
  s.page = s.open<ScenesPage>();
  ASSERT_TRUE(s.f.service.waitForHeld(1));
  EXPECT_TRUE(s.page->loading());
  awaitTask(s.f.state->logout());
  s.signInAs(4);
  ASSERT_TRUE(s.f.service.waitForHeld(2));
  // The oldest held answer belongs to account 3. It lists a session that must not appear, and the
  // page keeps loading.
  s.f.service.releaseOldest(FakeAnswer(200, R"([{"id":1,"scene_key":"cafe","created_at":"old"}])"));
  QTest::qWait(50);
  EXPECT_TRUE(s.page->sessions().isEmpty()) << "account 3's list does not show for account 4";
  EXPECT_TRUE(s.page->loading());
  // Account 4's own empty list ends the load.
  s.f.service.releaseOldest(FakeAnswer(200, R"([])"));
  ASSERT_TRUE(waitUntil([&] { return !s.page->loading(); }));
  EXPECT_TRUE(s.page->sessions().isEmpty());
  EXPECT_EQ(s.page->scenes().size(), 2);
  // The default capabilities answer still enables AI for the new account.
  EXPECT_TRUE(s.page->aiAvailable());
}

// A sign-out while the lists load drops their answer with the account: the guest fetches the
// public scenes again rather than being left with an empty list.
TEST(ScenesPage, ASignOutDuringTheListLoadFetchesThePublicScenesAgain) {
  Scenes s;
  s.f.service.on("GET", kPublic, FakeAnswer::hold());
  s.f.startSignedIn(3);
  s.page = s.open<ScenesPage>();
  ASSERT_TRUE(s.f.service.waitForHeld(1));
  // Only later requests get this answer; the first public read stays held.
  s.f.service.on("GET", kPublic, 200, R"([{"key":"k","title":"Shop","opening":"Hello"}])");
  awaitTask(s.f.state->logout());
  // The sign-out starts a second public read, which finishes at once.
  ASSERT_TRUE(waitUntil([&] { return s.f.service.count("GET", kPublic) == 2 && !s.page->loading(); }));
  // The held first read is answered with an empty list after that. It must not replace the scene
  // that already arrived.
  s.f.service.releaseOldest(FakeAnswer(200, R"([])"));
  EXPECT_TRUE(waitUntil([&] { return s.f.service.held().isEmpty(); }));
  QTest::qWait(50);  // lets the dropped answer arrive if it were to apply
  ASSERT_EQ(s.page->scenes().size(), 1);
  EXPECT_EQ(s.page->scenes()[0][QStringLiteral("title")].toString(), QStringLiteral("Shop"));
  // The repeated read is sent as a guest, without a token.
  EXPECT_FALSE(s.f.service.requestsTo(kPublic).at(1).hasHeader("Authorization"));
}

TEST(ScenesPage, TheDialogueWorksByKeyboardAlone) {
  Scenes s;
  s.openAs(3);
  auto* scene = s.named(QStringLiteral("scene-0"));
  scene->setFocus(Qt::TabFocusReason);
  // Return on a scene card selects it, and Space on the start button starts a session.
  QTest::keyClick(scene, Qt::Key_Return);
  ASSERT_TRUE(s.page->selectedScene());
  auto* start = s.named(QStringLiteral("scenes-start"));
  start->setFocus(Qt::TabFocusReason);
  QTest::keyClick(start, Qt::Key_Space);
  ASSERT_TRUE(waitUntil([&] { return s.page->sessionDetail() && s.idle(); }));
  EXPECT_TRUE(s.input()->hasFocus()) << "after starting, the expression is typed";
  QTest::keyClicks(s.input(), QStringLiteral("Hi!"));
  // Tab moves focus to send instead of inserting a tab into the text.
  QTest::keyClick(s.input(), Qt::Key_Tab);
  ASSERT_TRUE(s.named(QStringLiteral("scenes-send"))->hasFocus()) << "Tab leaves the input";
  QTest::keyClick(s.named(QStringLiteral("scenes-send")), Qt::Key_Space);
  ASSERT_TRUE(waitUntil([&] { return s.turnCount() == 1 && s.idle(); }));
  EXPECT_TRUE(s.input()->hasFocus()) << "the next turn is typed at once";
}

TEST(ScenesPage, ASceneKeyIsSentAsGivenAndClosingDropsWhatIsInFlight) {
  Scenes s;
  s.openAs(3);
  s.select(1);
  EXPECT_EQ(s.page->listening(), nullptr) << "no opening line, no prompt";
  click(s.named(QStringLiteral("scenes-start")));
  ASSERT_TRUE(waitUntil([&] { return s.page->sessionDetail() && s.idle(); }));
  // The numeric key 7 is sent as a JSON number, not as text.
  EXPECT_EQ(sentBody(s.f.service.requestsTo("POST", kSessions).at(0)), R"({"scene_key":7})");

  s.f.service.on("POST", kSessions + QStringLiteral("/1/turns"), FakeAnswer::hold());
  s.input()->setPlainText(QStringLiteral("Window seat, please."));
  click(s.named(QStringLiteral("scenes-send")));
  ASSERT_TRUE(s.f.service.waitForHeld(1));
  // The screen is closed while the turn is held, and the guarded page pointer becomes null.
  ASSERT_TRUE(awaitTask(s.f.navigator().maybePop()));
  ASSERT_TRUE(waitUntil([&] { return s.page.isNull(); }));
  QWidget* under = s.f.top();
  const qsizetype sent = s.f.service.requests().size();
  // The held turn is answered after the close.
  s.f.service.releaseOldest(FakeAnswer(200, toJson(s.scenes.sessions.at(0))));
  EXPECT_TRUE(waitUntil([&] { return s.f.service.held().isEmpty(); }));
  QTest::qWait(50);  // room for the late answer to do anything at all
  // It reaches no screen (touching the closed one fails under the sanitizer): nothing is sent
  // after it, and what lay under the closed screen stays on top without a scenes screen.
  EXPECT_EQ(s.f.service.requests().size(), sent);
  EXPECT_EQ(s.f.top(), under);
  EXPECT_EQ(s.f.top()->findChild<ScenesPage*>(), nullptr);
}

// Tab walks the page as it reads, whatever came later: the scene cards before "继续之前的对话"
// (the sessions arrive with the same load), and the listening panel of the selected scene before
// "开始新对话" rather than on to the app bar.
TEST(ScenesPage, TabFollowsTheReadingOrder) {
  Scenes s;
  // One session with a completed turn, so the sessions section has a row to reach by Tab.
  s.scenes.addSession(QStringLiteral("s1"), "cafe", 1, JsonArray{FakeScenes::turn("Hello", "Hi there!", 1, "id-1")});
  s.openAs(3);
  QApplication::setActiveWindow(s.f.view.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(s.f.view.get()));
  auto* scene = s.named(QStringLiteral("scene-0"));
  scene->setFocus(Qt::TabFocusReason);
  QTest::keyClick(scene, Qt::Key_Return);
  ASSERT_TRUE(s.page->selectedScene());
  QCoreApplication::processEvents();
  auto* scroll = s.page->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  // Places each widget in the scroll area's content coordinates, so positions compare within one
  // frame.
  const auto place = [&](const QWidget* w) { return QRect(w->mapTo(scroll->widget(), QPoint()), w->size()); };
  QList<QWidget*> walk{scene};
  // At most 60 Tab presses. The walk stops at the first widget outside the scroll content or
  // already visited.
  for (int i = 0; i < 60; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* now = QApplication::focusWidget();
    ASSERT_NE(now, nullptr);
    if (!scroll->widget()->isAncestorOf(now) || walk.contains(now)) break;
    walk.append(now);
  }
  for (int i = 1; i < walk.size(); ++i) {
    const QRect a = place(walk[i - 1]), b = place(walk[i]);
    // Two widgets are on one row when their vertical ranges overlap. On one row they must go left
    // to right; otherwise the later one must be lower.
    const bool sameRow = a.top() < b.bottom() && b.top() < a.bottom();
    EXPECT_TRUE(sameRow ? a.left() < b.left() : a.top() < b.top())
        << walk[i - 1]->objectName().toStdString() << " then " << walk[i]->objectName().toStdString();
  }
  // The index of a named widget in the walk, or -1 if Tab never reached it.
  const auto step = [&](const char* name) { return walk.indexOf(s.f.find(QString::fromLatin1(name), s.page)); };
  EXPECT_LT(step("scene-1"), step("listening-record"));
  EXPECT_LT(step("listening-record"), step("scenes-start"));
  // The start button must be reached at all, not skipped.
  EXPECT_GE(step("scenes-start"), 0);
}
