// Word look-up in the practice's reading mode: the dictionary entry in a dialog, the save to the
// account's vocabulary notebook, guests sent to sign in, and words that name no entry.

#include <QApplication>
#include <QLabel>

#include "course_screen_fixture.h"
#include "courses/screens/course_practice.h"
#include "support/fake_dictionary_routes.h"
#include "support/fake_notebook_routes.h"
#include "ui/awaitable_dialog.h"

namespace {

// Every save from the word dialog is a POST to this path, so the tests count requests to it to
// tell whether anything was saved.
const QString kSaved = QStringLiteral("/api/v1/vocabulary/notebooks/current/items");

}  // namespace

class CoursePracticeLookupTest : public OneSentencePracticeTest {
 protected:
  // The sentence becomes word buttons by index: 0 is "Water," (looked up as Water, with the quotes
  // and comma dropped), 1 is don't, 3 is "..", which cleans to nothing, and 4 is "Xyzzy.", which
  // the fake dictionary has no entry for.
  std::unique_ptr<CoursePractice> practiceFor(bool guest, std::optional<qint64> offlineOwner = std::nullopt) {
    return practiceOf(sentenceUnit(1001, 1, QStringLiteral("\"Water,\" don't say .. Xyzzy."), QStringLiteral("水，别说。")),
                      guest, offlineOwner);
  }

  // Presses the word button and waits for the entry's dialog.
  ChoiceDialog* lookUp(CoursePractice* practice, int word) {
    click(practice->findChild<QPushButton*>(QStringLiteral("practice-word-%1").arg(word)));
    ChoiceDialog* dialog = nullptr;
    // The lambda writes each dialog it finds into the captured pointer, so the last one seen is
    // returned; on a timeout it may be null or still hidden, and callers ASSERT on it before use.
    EXPECT_TRUE(waitUntil([&] {
      dialog = practice->findChild<ChoiceDialog*>(QStringLiteral("practice-word-dialog"));
      return dialog && dialog->isVisible();
    }));
    return dialog;
  }

  static QString textOf(QDialog* dialog, const char* name) {
    return dialog->findChild<QLabel*>(QString::fromLatin1(name))->text();
  }

  // Both fakes add their routes to f.service when built; members are initialised after the base
  // class, so f.service already exists here.
  FakeDictionary dictionary{f.service};
  FakeNotebooks notebooks{f.service, FakeNotebooks::Kind::vocabulary};
};

TEST_F(CoursePracticeLookupTest, AWordIsLookedUpWithoutItsQuotesAndSavedWithTheExactBody) {
  f.startSignedIn();
  const qint64 current = notebooks.addNotebook(QStringLiteral("单词本"), true);
  dictionary.addEntry(QStringLiteral("en"), QStringLiteral("Water"), FakeDictionary::sampleEntry(QStringLiteral("water")));
  auto practice = practiceFor(false);
  ChoiceDialog* dialog = lookUp(practice.get(), 0);
  ASSERT_TRUE(dialog);
  // While the entry is open the practice reports itself busy and disables the other word buttons,
  // so a second look-up cannot start under the dialog.
  EXPECT_TRUE(practice->busy());
  EXPECT_FALSE(practice->findChild<QPushButton*>(QStringLiteral("practice-word-1"))->isEnabled());
  EXPECT_EQ(dictionary.lookups.last().word, QStringLiteral("Water"));
  EXPECT_EQ(dictionary.lookups.last().target, QStringLiteral("zh"));
  // The look-up goes out without the account's token even when signed in; only the save below is
  // tied to the account.
  EXPECT_FALSE(dictionary.lookups.last().sentToken);
  EXPECT_EQ(textOf(dialog, "dialog-title"), QStringLiteral("Water"));
  EXPECT_EQ(textOf(dialog, "dialog-text"), QStringLiteral(u"水\n浇水"));
  EXPECT_EQ(dialog->choiceButton(1)->text(), QStringLiteral(u"收藏单词"));
  click(dialog->choiceButton(1));
  // busy clears only once the save's request has finished, so waiting on it puts the checks below
  // after the POST.
  ASSERT_TRUE(waitUntil([&] { return !practice->busy(); }));
  const auto saved = f.service.requestsTo("POST", kSaved);
  ASSERT_EQ(saved.size(), 1);
  // Compared byte for byte, so the key order word, lang_code, target_lang and the lack of spaces
  // are tested too; word keeps the case shown on the button.
  EXPECT_EQ(saved[0].body, QByteArray(R"({"word":"Water","lang_code":"en","target_lang":"zh"})"));
  // notebooks.items confirms the fake filed the word under the notebook added at the start of the
  // test.
  EXPECT_EQ(notebooks.items(current).size(), 1);
  EXPECT_EQ(practice->notice(), QStringLiteral(u"已收藏到单词本"));
  EXPECT_FALSE(practice->error());
}

TEST_F(CoursePracticeLookupTest, WordsWithoutEntriesPunctuationAndApostrophes) {
  f.startSignedIn();
  dictionary.addEntry(QStringLiteral("en"), QStringLiteral("don't"),
                      JsonObject{{QStringLiteral("definitions"), JsonArray{JsonObject{{QStringLiteral("pos"), QStringLiteral("v.")}}}}});
  auto practice = practiceFor(false);

  // The inner apostrophe stays; definitions without texts show the placeholder.
  ChoiceDialog* dialog = lookUp(practice.get(), 1);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dictionary.lookups.last().word, QStringLiteral("don't"));
  EXPECT_EQ(textOf(dialog, "dialog-text"), QStringLiteral(u"暂无释义"));
  // Choice 0 closes the entry without saving; the empty save list checked at the end of the test
  // covers this press too.
  click(dialog->choiceButton(0));
  ASSERT_TRUE(waitUntil([&] { return !practice->busy(); }));
  EXPECT_FALSE(practice->error());

  // "..": nothing is left of it once cleaned, so nothing is asked.
  const qsizetype asked = dictionary.lookups.size();
  click(practice->findChild<QPushButton*>(QStringLiteral("practice-word-3")));
  // The ".." press makes no request, so one turn of the event loop is enough to show that busy
  // never set and no look-up was counted.
  QCoreApplication::processEvents();
  EXPECT_FALSE(practice->busy());
  EXPECT_EQ(dictionary.lookups.size(), asked);

  click(practice->findChild<QPushButton*>(QStringLiteral("practice-word-4")));
  // For a word with no entry the practice shows an error instead of a dialog, and busy clears once
  // the failed look-up returns.
  ASSERT_TRUE(waitUntil([&] { return practice->error().has_value() && !practice->busy(); }));
  EXPECT_EQ(dictionary.lookups.last().word, QStringLiteral("Xyzzy"));
  EXPECT_EQ(practice->error(), QStringLiteral(u"词典中暂未找到这个词条"));
  EXPECT_FALSE(practice->findChild<ChoiceDialog*>(QStringLiteral("practice-word-dialog")));
  EXPECT_TRUE(f.service.requestsTo("POST", kSaved).isEmpty());
}

TEST_F(CoursePracticeLookupTest, AGuestLooksUpButIsSentToSignInAndOfflineRefuses) {
  dictionary.addEntry(QStringLiteral("en"), QStringLiteral("Water"), FakeDictionary::sampleEntry(QStringLiteral("water")));
  auto guest = practiceFor(true);
  ChoiceDialog* dialog = lookUp(guest.get(), 0);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->choiceButton(1)->text(), QStringLiteral(u"登录收藏"));
  // For a guest, choice 1 asks for sign-in rather than saving: logins counts that request and no
  // POST is sent.
  click(dialog->choiceButton(1));
  ASSERT_TRUE(waitUntil([&] { return !guest->busy(); }));
  EXPECT_EQ(logins, 1);
  EXPECT_TRUE(f.service.requestsTo("POST", kSaved).isEmpty());

  // Given an offline owner, the practice keeps its word buttons enabled but refuses on the click
  // itself; the error is checked straight after the click with no wait, and no look-up reaches the
  // dictionary.
  auto offline = practiceFor(false, 3);
  const qsizetype asked = dictionary.lookups.size();
  auto* word = offline->findChild<QPushButton*>(QStringLiteral("practice-word-0"));
  EXPECT_TRUE(word->isEnabled());
  click(word);
  EXPECT_EQ(offline->error(), QStringLiteral(u"查词与收藏需要联网"));
  EXPECT_EQ(dictionary.lookups.size(), asked);
}

TEST_F(CoursePracticeLookupTest, AnAccountChangedWhileTheEntryIsShownSavesNothing) {
  f.startSignedIn();
  notebooks.addNotebook(QStringLiteral("单词本"), true);
  dictionary.addEntry(QStringLiteral("en"), QStringLiteral("Water"), FakeDictionary::sampleEntry(QStringLiteral("water")));
  // A page of the root, where the practice sees who is signed in.
  CoursePractice* practice = practiceFor(false).release();
  (void)f.navigator().push(practice);
  // The practice was released from its unique_ptr and pushed onto the navigator above, so it is a
  // page of the root and follows the session there.
  ChoiceDialog* dialog = lookUp(practice, 0);
  ASSERT_TRUE(dialog);

  // Account 4 is routed and the logout and login are awaited in full before the save is pressed,
  // on a dialog opened under the earlier account.
  awaitTask(f.state->logout());
  f.routeAccount(4, "li");
  awaitTask(f.state->login(QStringLiteral("li"), QStringLiteral("pw")));
  ASSERT_EQ(f.state->accountId(), 4);
  click(dialog->choiceButton(1));
  ASSERT_TRUE(waitUntil([&] { return !practice->busy(); }));
  // A save chosen after the account changed sends nothing and ends silently, with neither a notice
  // nor an error.
  EXPECT_TRUE(f.service.requestsTo("POST", kSaved).isEmpty());
  EXPECT_FALSE(practice->notice());
  EXPECT_FALSE(practice->error());
}
