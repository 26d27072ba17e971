// The notebook screen against the fake service: the two bodies in key order, the account checks
// around the save, a token renewed by the save's own profile call, and a guest's sign-in path.

#include <QPlainTextEdit>
#include <QPushButton>

#include "base/json.h"
#include "study/screens/local_media_notebook_page.h"
#include "support/app_fixture.h"
#include "support/fake_notebook_routes.h"

namespace {

// Two subtitles and one note stored under index 1. The second subtitle has a translation and
// starts at 12500 ms, which the source text shows as 12.5 seconds. The sentence number in that
// text is the index plus one, so index 1 reads as sentence 2.
const LocalMediaItem kItem(LocalMediaItem::Fields{
    .id = "m1",
    .title = "Film",
    .subtitles = {LocalSubtitle(3000, 5000, QStringLiteral("Hello there, friend")),
                  LocalSubtitle(12500, 14000, QStringLiteral("Good night"), QStringLiteral("晚安"))},
    .notes = {{1, QStringLiteral("local note")}}});

// Item paths of the current sentence and word notebooks; posts() filters the recorded requests by
// these.
const QString kSentenceItems = QStringLiteral("/api/v1/sentences/notebooks/current/items");
const QString kWordItems = QStringLiteral("/api/v1/vocabulary/notebooks/current/items");

class NotebookTest : public ::testing::Test {
 protected:
  // Each kind gets one notebook, passed true, before the page exists, so the page finds a current
  // notebook when it opens. The index picks the subtitle shown, and the page is pushed above the
  // screen on top.
  void open(int index) {
    sentences.addNotebook(QStringLiteral("句子"), true);
    words.addNotebook(QStringLiteral("单词"), true);
    page = new LocalMediaNotebookPage(kItem, index);
    fixture.navigator().pushFrom(fixture.top(), page);
    ASSERT_TRUE(waitUntil([&] { return page->isVisible(); }));
  }
  // Matches the chip's "word" property exactly and returns nullptr when no chip has it.
  QPushButton* chip(const QString& word) {
    for (auto* button : page->findChildren<QPushButton*>("local-word-chip"))
      if (button->property("word").toString() == word) return button;
    return nullptr;
  }
  // The tests read these in the order they were sent.
  QList<FakeRequest> posts(const QString& path) const { return fixture.service.requestsTo("POST", path); }

  // TearDown runs before any member is destroyed, so the routes are dropped while sentences and
  // words still exist.
  void TearDown() override { fixture.service.clearRoutes(); }  // the routes read the notebooks

  // Declared before the two FakeNotebooks that take its service. Members are built in declaration
  // order and destroyed in reverse, so the service outlives them.
  AppFixture fixture;
  FakeNotebooks sentences{fixture.service, FakeNotebooks::Kind::sentences};
  FakeNotebooks words{fixture.service, FakeNotebooks::Kind::vocabulary};
  // A QPointer turns null once the page is deleted, which lets tests wait for a popped page to go.
  QPointer<LocalMediaNotebookPage> page;
};

TEST_F(NotebookTest, TheSentenceAndWordsAreSavedWithTheirBodiesInKeyOrder) {
  fixture.startSignedIn();
  open(1);
  // Index 1 has a stored note, so the note field starts filled.
  EXPECT_EQ(page->findChild<QPlainTextEdit*>("local-notebook-note")->toPlainText(), "local note");
  click(page->findChild<QPushButton*>("local-save-sentence"));
  ASSERT_TRUE(waitUntil([&] { return page->sentenceSaved(); }));
  ASSERT_EQ(posts(kSentenceItems).size(), 1);
  // Keys come in a fixed order. For index 1 the source reads as the title, then sentence 2, then
  // 12500 ms as 12.5 seconds; context repeats the sentence text.
  EXPECT_EQ(posts(kSentenceItems).first().body,
            R"({"sentence":"Good night","translation":"晚安","lang_code":"en","note":"local note",)"
            R"("source":"Film · 第 2 句 · 12.5 秒","context":"Good night","status":0})");
  // The header carries the stored access token, A1 here.
  EXPECT_EQ(posts(kSentenceItems).first().header("Authorization"), "Bearer A1");
  EXPECT_FALSE(page->findChild<QPushButton*>("local-save-sentence")->isEnabled());
  EXPECT_EQ(page->message(), "已加入当前句子本");

  // Chips hold lower-cased words: "Good night" gives good and night.
  click(chip("good"));
  click(chip("night"));
  click(page->findChild<QPushButton*>("local-save-words"));
  ASSERT_TRUE(waitUntil([&] { return !page->saving() && page->savedWords().size() == 2; }));
  // This local hides the member words for the rest of the test.
  const auto words = posts(kWordItems);
  ASSERT_EQ(words.size(), 2);
  // Only the first body is checked. Its note joins the source, the sentence text and the page's
  // note with newlines.
  EXPECT_EQ(words.at(0).body, R"({"word":"good","lang_code":"en","target_lang":"zh",)"
                              R"("note":"Film · 第 2 句 · 12.5 秒\nGood night\nlocal note"})");
  EXPECT_EQ(page->message(), "已收藏 2 个单词");
  EXPECT_EQ(chip("good")->text(), "good ✓");
  EXPECT_FALSE(page->findChild<QPushButton*>("local-save-words")->isEnabled());
}

// Static helpers only, with no page opened. Index 0 starts at 3000 ms, and a whole second still
// prints one decimal, 3.0. The first subtitle has no translation and the note is given empty, so
// both go out as null.
TEST_F(NotebookTest, AnEmptyTranslationAndNoteAreSentAsNullAndWholeSecondsKeepADecimal) {
  EXPECT_EQ(LocalMediaNotebookPage::sourceText(kItem, 0), "Film · 第 1 句 · 3.0 秒");
  EXPECT_EQ(toJson(LocalMediaNotebookPage::sentenceBody(kItem, 0, {})),
            R"({"sentence":"Hello there, friend","translation":null,"lang_code":"en","note":null,)"
            R"("source":"Film · 第 1 句 · 3.0 秒","context":"Hello there, friend","status":0})");
}

TEST_F(NotebookTest, AnAccountChangedSinceOpeningStopsTheSave) {
  // Started for account 3; the profile route below answers id 4.
  fixture.startSignedIn(3);
  open(0);
  // The service now answers for another account.
  fixture.service.on("GET", "/api/v1/me", 200, R"({"id":4,"username":"eve"})");
  click(page->findChild<QPushButton*>("local-save-sentence"));
  ASSERT_TRUE(waitUntil([&] { return !page->saving() && page->message().has_value(); }));
  EXPECT_EQ(page->message(), "账号已变化，请重新打开此页面后保存。请先查看句子本是否已收藏，再决定是否重试。");
  // The account check comes before the POST, so nothing reaches the notebook.
  EXPECT_TRUE(posts(kSentenceItems).isEmpty());
}

// The stored access token is read before anything is asked: without one (a refresh token alone
// would let `me` renew it) the save stops at once with the sign-in text.
TEST_F(NotebookTest, NoStoredAccessTokenAsksForASignInBeforeAnyRequest) {
  fixture.startSignedIn(3);
  open(0);
  fixture.secrets.entries().remove(kAccessTokenKey);
  // With a working refresh route, any request could have renewed the token, so the unchanged count
  // below shows that nothing was asked.
  fixture.service.on("POST", "/api/v1/auth/refresh", 200, R"({"access_token":"A2","refresh_token":"R2"})");
  // Counted after opening, so only requests caused by the click are compared.
  const auto before = fixture.service.requests().size();
  click(page->findChild<QPushButton*>("local-save-sentence"));
  ASSERT_TRUE(waitUntil([&] { return !page->saving() && page->message().has_value(); }));
  EXPECT_EQ(page->message(), "请重新登录后收藏。请先查看句子本是否已收藏，再决定是否重试。");
  EXPECT_EQ(fixture.service.requests().size(), before);
  EXPECT_FALSE(page->sentenceSaved());
}

TEST_F(NotebookTest, ATokenRenewedDuringTheSavesOwnProfileCallStillSaves) {
  fixture.startSignedIn(3);
  open(0);
  // The first profile call is refused once: the client renews the tokens and repeats it.
  fixture.service.onSequence("GET", "/api/v1/me",
                             {FakeAnswer(401, R"({"code":"TOKEN_EXPIRED"})"), FakeAnswer(200, R"({"id":3})")});
  fixture.service.on("POST", "/api/v1/auth/refresh", 200, R"({"access_token":"A2","refresh_token":"R2"})");
  click(page->findChild<QPushButton*>("local-save-sentence"));
  ASSERT_TRUE(waitUntil([&] { return !page->saving(); }));
  EXPECT_EQ(page->message(), "已加入当前句子本");
  ASSERT_EQ(posts(kSentenceItems).size(), 1);
  // The POST carries the renewed token, so the token is read after the profile call, not before
  // it.
  EXPECT_EQ(posts(kSentenceItems).first().header("Authorization"), "Bearer A2");
}

TEST_F(NotebookTest, ASignOutDuringTheSaveStopsItWithNothingSentAfter) {
  fixture.startSignedIn(3);
  open(0);
  // The profile call is held so that the sign-out lands while the account is still being checked.
  fixture.service.on("GET", "/api/v1/me", FakeAnswer::hold());
  click(chip("hello"));
  click(chip("there"));
  click(page->findChild<QPushButton*>("local-save-words"));
  ASSERT_TRUE(fixture.service.waitForHeld(1));
  awaitTask(fixture.state->logout());
  // The answer is account 3, so only the sign-out can stop the save.
  fixture.service.releaseAll(FakeAnswer(200, R"({"id":3})"));
  // Leaves time for any late POST to appear.
  QTest::qWait(200);
  EXPECT_TRUE(posts(kWordItems).isEmpty());
  EXPECT_FALSE(page->saving());
}

// The save belongs to the account: closing the screen while the first word is in flight still
// sends every chosen word, in order.
TEST_F(NotebookTest, ClosingTheScreenMidSaveStillSendsTheRemainingWords) {
  fixture.startSignedIn(3);
  open(0);
  // The first word POST is held and the next one gets a 201.
  fixture.service.onSequence("POST", kWordItems, {FakeAnswer::hold(), FakeAnswer(201, R"({"id":1})")});
  click(chip("hello"));
  click(chip("there"));
  click(chip("friend"));
  click(page->findChild<QPushButton*>("local-save-words"));
  ASSERT_TRUE(fixture.service.waitForHeld(1));
  fixture.navigator().pop(page);
  ASSERT_TRUE(waitUntil([&] { return page.isNull(); }));
  // Answers the held first POST; the other words follow it.
  fixture.service.releaseAll(FakeAnswer(201, R"({"id":1})"));
  ASSERT_TRUE(waitUntil([&] { return posts(kWordItems).size() == 3; }));
  QStringList sent;
  for (const FakeRequest& post : posts(kWordItems)) {
    sent.append(parseJson(post.body)["word"].toString());
    // Every word keeps the token of the account that started the save.
    EXPECT_EQ(post.header("Authorization"), "Bearer A1");
  }
  EXPECT_EQ(sent, QStringList({"hello", "there", "friend"}));
  // A short wait shows that no word is sent twice.
  QTest::qWait(100);
  EXPECT_EQ(posts(kWordItems).size(), 3);
}

// Until `me` has confirmed the account the save is the screen's: closed while it waits, neither
// the sentence nor the chosen words are sent.
class NotebookClosedEarlyTest : public NotebookTest, public ::testing::WithParamInterface<const char*> {};

// GetParam is the object name of the save button that is pressed.
TEST_P(NotebookClosedEarlyTest, ClosingTheScreenWhileTheAccountIsCheckedSendsNothing) {
  fixture.startSignedIn(3);
  open(0);
  fixture.service.on("GET", "/api/v1/me", FakeAnswer::hold());
  // A chosen word gives the words button something to save; the sentence case ignores it.
  click(chip("hello"));
  click(page->findChild<QPushButton*>(GetParam()));
  ASSERT_TRUE(fixture.service.waitForHeld(1));
  fixture.navigator().pop(page);
  ASSERT_TRUE(waitUntil([&] { return page.isNull(); }));
  // The account matches, so only the closed screen can stop the save.
  fixture.service.releaseAll(FakeAnswer(200, R"({"id":3})"));
  QTest::qWait(200);
  EXPECT_TRUE(posts(kSentenceItems).isEmpty());
  EXPECT_TRUE(posts(kWordItems).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(SentenceAndWords, NotebookClosedEarlyTest,
                         ::testing::Values("local-save-sentence", "local-save-words"));

TEST_F(NotebookTest, AGuestIsInvitedToSignIn) {
  fixture.startSignedOut();
  open(0);
  EXPECT_FALSE(page->findChild<QPushButton*>("local-save-sentence")->isVisible());
  auto* login = page->findChild<QPushButton*>("local-notebook-login");
  ASSERT_TRUE(login && login->isVisible());
  click(login);
  // The login button pushes a new screen on top.
  EXPECT_TRUE(waitUntil([&] { return fixture.top() != page; }));
  EXPECT_TRUE(fixture.top()->inherits("LoginPage"));
}

}  // namespace
