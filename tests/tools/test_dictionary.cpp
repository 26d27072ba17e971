// The dictionary: languages and their choice, one look-up at a time, the entry, paths that keep
// outside words in their segment, and saving the headword to the current notebook.

#include <QComboBox>

#include <gtest/gtest.h>

#include "tools/screens/dictionary_page.h"
#include "shell_tools_fixture.h"
#include "support/announcements.h"

namespace {

// Each look-up path adds the source code and the word as two more segments after this prefix, for
// example en/water.
const QString kWords = QStringLiteral("/dict/v1/words/");
const QString kNotFound = QStringLiteral("词典中暂未找到这个词条");

// Holds the fixture by reference and looks each widget up by object name on every call rather than
// keeping pointers.
struct DictionaryScreen {
  ShellToolsFixture& f;
  DictionaryPage* page;

  QLineEdit* word() const { return f.find<QLineEdit>(QStringLiteral("dictionary-word")); }
  QPushButton* search() const { return f.find<QPushButton>(QStringLiteral("dictionary-search")); }
  QComboBox* source() const { return f.find<QComboBox>(QStringLiteral("dictionary-source")); }
  QComboBox* target() const { return f.find<QComboBox>(QStringLiteral("dictionary-target")); }
  // A hidden error line counts as no error, even if its label still holds an older text.
  QString error() const {
    auto* line = f.find<QLabel>(QStringLiteral("dictionary-error"));
    return line && line->isVisible() ? line->text() : QString();
  }
  // Returns waitUntil's result, so callers can assert that the language list finished loading
  // before they use the combo boxes.
  bool ready() const { return waitUntil([&] { return !page->languagesLoading(); }); }

  // Selecting everything first makes the typed text replace the current word (at first the preset
  // "water") instead of adding to it.
  void type(const QString& text) const {
    word()->setFocus();
    word()->selectAll();
    QTest::keyClicks(word(), text);
  }
  void lookUp(const QString& text) const {
    type(text);
    QTest::keyClick(word(), Qt::Key_Return);
  }
  // Counts every request under the words prefix, including held ones, whatever their method or
  // answer.
  int lookups() const {
    int count = 0;
    for (const FakeRequest& r : f.service.requests()) count += r.path.startsWith(kWords) ? 1 : 0;
    return count;
  }
};

// Destination 2 is the dictionary; the shell opens at 1280×720.
DictionaryScreen openDictionary(ShellToolsFixture& f, bool signedIn = true) {
  return {f, f.open<DictionaryPage>(2, signedIn)};
}

}  // namespace

TEST(Dictionary, LoadsTheLanguagesAndWaitsForTheLearner) {
  ShellToolsFixture f;
  DictionaryScreen s = openDictionary(f);
  ASSERT_NE(s.page, nullptr);
  ASSERT_TRUE(s.ready());
  // The preset word is filled in, but the wait and the zero count below show it is never looked up
  // by itself.
  EXPECT_EQ(s.word()->text(), "water");
  EXPECT_EQ(s.source()->currentText(), "英语");
  EXPECT_EQ(s.target()->currentText(), "中文");
  EXPECT_EQ(s.target()->count(), 2);
  EXPECT_TRUE(s.search()->isEnabled());
  EXPECT_FALSE(shown(f, "dictionary-retry-languages"));
  QTest::qWait(50);
  EXPECT_EQ(s.lookups(), 0);
  // The language list is fetched without an Authorization header, even for a signed-in account.
  EXPECT_FALSE(f.sent("GET", "/dict/v1/languages").first().hasHeader("Authorization"));
}

// The sample entry carries seven examples, of which the page shows five.
TEST(Dictionary, ShowsTheEntryWithAtMostFiveExamples) {
  ShellToolsFixture f;
  f.dictionary.addEntry("en", "water", FakeDictionary::sampleEntry("water", 7));
  DictionaryScreen s = openDictionary(f);
  ASSERT_TRUE(s.ready());
  click(s.search());
  ASSERT_TRUE(waitUntil([&] { return shown(f, "dictionary-entry"); }));
  ASSERT_EQ(f.dictionary.lookups.size(), 1);
  EXPECT_EQ(f.dictionary.lookups[0].source, "en");
  EXPECT_EQ(f.dictionary.lookups[0].word, "water");
  EXPECT_EQ(f.dictionary.lookups[0].target, "zh");
  // Look-ups send no token even when an account is signed in.
  EXPECT_FALSE(f.dictionary.lookups[0].sentToken);
  EXPECT_EQ(labelText(f, "dictionary-headword"), "water");
  EXPECT_EQ(labelText(f, "dictionary-phonetic"), "/ˈwɔːtə/");
  const auto definitions = s.page->findChildren<QLabel*>(QStringLiteral("dictionary-definition-text"));
  ASSERT_EQ(definitions.size(), 2);
  EXPECT_EQ(definitions[0]->text(), "水");    // "translation"
  EXPECT_EQ(definitions[1]->text(), "浇水");  // "meaning" when there is no translation
  EXPECT_EQ(s.page->findChildren<QLabel*>(QStringLiteral("dictionary-example-sentence")).size(), 5);
  EXPECT_TRUE(shown(f, "dictionary-examples-heading"));

  // No examples, no phonetic: neither heading nor phonetic line.
  JsonObject bare = FakeDictionary::sampleEntry("dry", 0);
  // A null phonetic counts as no phonetic.
  bare.insert("phonetic", nullptr);
  f.dictionary.addEntry("en", "dry", bare);
  s.lookUp("dry");
  ASSERT_TRUE(waitUntil([&] { return labelText(f, "dictionary-headword") == "dry" && shown(f, "dictionary-entry"); }));
  // Both widgets are missing entirely, not just hidden.
  EXPECT_EQ(f.find(QStringLiteral("dictionary-phonetic")), nullptr);
  EXPECT_EQ(f.find(QStringLiteral("dictionary-examples-heading")), nullptr);
}

TEST(Dictionary, NotFoundAndAnUnreachableServiceShowTheirLine) {
  ShellToolsFixture f;
  DictionaryScreen s = openDictionary(f);
  ASSERT_TRUE(s.ready());
  s.lookUp("qwzx");
  ASSERT_TRUE(waitUntil([&] { return s.error() == kNotFound; }));
  EXPECT_FALSE(shown(f, "dictionary-entry"));
  auto* line = f.find<QLabel>(QStringLiteral("dictionary-error"));
  EXPECT_TRUE(line->styleSheet().contains("#B44840", Qt::CaseInsensitive)) << line->styleSheet().toStdString();

  // The fake closes the connection for every look-up path, and the failure text is allowed up to
  // 15000 ms to appear.
  f.service.onPrefix("GET", kWords, [](const FakeRequest&) { return FakeAnswer::close(); });
  s.lookUp("water");
  EXPECT_TRUE(waitUntil([&] { return s.error() == "无法连接服务，请检查网络和服务器地址"; }, 15000));
  // After the failure, the search can be run again.
  EXPECT_TRUE(s.search()->isEnabled());
}

TEST(Dictionary, ANewerLookUpMakesTheSlowOneCountForNothing) {
  ShellToolsFixture f;
  f.dictionary.addEntry("en", "fast", FakeDictionary::sampleEntry("fast"));
  DictionaryScreen s = openDictionary(f);
  ASSERT_TRUE(s.ready());
  // Only the "slow" path is held; "fast" keeps its normal answer.
  f.service.on("GET", kWords + "en/slow", FakeAnswer::hold());
  s.lookUp("slow");
  ASSERT_TRUE(f.service.waitForHeld(1));
  EXPECT_TRUE(shown(f, "dictionary-lookup-spinner"));
  EXPECT_FALSE(s.search()->isEnabled());

  // An edit drops the running look-up at once.
  QTest::keyClick(s.word(), Qt::Key_S);
  // Checked right after the key, with no wait, so dropping the running look-up happens at once.
  EXPECT_FALSE(shown(f, "dictionary-lookup-spinner"));
  EXPECT_TRUE(s.search()->isEnabled());

  s.lookUp("fast");
  ASSERT_TRUE(waitUntil([&] { return labelText(f, "dictionary-headword") == "fast" && shown(f, "dictionary-entry"); }));
  // The slow answer is released only after "fast" is on screen; it must not replace that entry.
  f.service.releaseOldest(FakeAnswer(200, toJson(FakeDictionary::sampleEntry("slow"))));
  QTest::qWait(150);
  EXPECT_EQ(labelText(f, "dictionary-headword"), "fast");
  EXPECT_EQ(s.page->entry()->value("word").toString(), "fast");
  EXPECT_FALSE(s.page->lookingUp());
}

TEST(Dictionary, OutsideWordsStayInTheirSegment) {
  ShellToolsFixture f;
  f.dictionary.addEntry("en", "a/b", FakeDictionary::sampleEntry("a/b"));
  f.dictionary.addEntry("en", "ice cream", FakeDictionary::sampleEntry("ice cream"));
  DictionaryScreen s = openDictionary(f);
  ASSERT_TRUE(s.ready());

  s.lookUp("a/b");
  ASSERT_TRUE(waitUntil([&] { return labelText(f, "dictionary-headword") == "a/b" && shown(f, "dictionary-entry"); }));
  // The slash is encoded as %2F, so "a/b" stays in a single path segment.
  EXPECT_EQ(f.service.last().path, "/dict/v1/words/en/a%2Fb");

  // Surrounding spaces are trimmed and the inner space is encoded as %20.
  s.lookUp("  ice cream ");
  ASSERT_TRUE(waitUntil([&] { return labelText(f, "dictionary-headword") == "ice cream" && shown(f, "dictionary-entry"); }));
  EXPECT_EQ(f.service.last().path, "/dict/v1/words/en/ice%20cream");

  // A part of dots alone would address another resource: nothing is sent, and nothing is found.
  const int before = s.lookups();
  // These words are refused without waiting: the error is already shown when lookUp returns.
  for (const char* dots : {"..", ".", "../x", "x/..", "a/./b"}) {
    s.lookUp(dots);
    EXPECT_EQ(s.error(), kNotFound) << dots;
    EXPECT_FALSE(shown(f, "dictionary-entry"));
  }
  // Blank words send nothing either.
  s.lookUp("   ");
  QTest::qWait(50);
  // The count taken before the dot cases shows that neither they nor the blank word sent a
  // request.
  EXPECT_EQ(s.lookups(), before);
}

TEST(Dictionary, ChoosesUsableLanguages) {
  const JsonObject en{{"code", "en"}, {"name", "English"}};
  const JsonObject zh{{"code", "zh"}, {"chinese_name", nullptr}, {"name", "Chinese"}};
  const JsonObject fr{{"code", "fr"}};
  const JsonObject de{{"code", "de"}, {"chinese_name", "德语"}};
  struct Case {
    const char* name;
    JsonArray sources;
    const char* source;
    const char* target;
    bool valid;
  };
  // Copies are made because inserting into fr itself would change every case built from it.
  JsonObject frWithTargets = fr;
  frWithTargets.insert("targets", JsonArray{de, en});
  JsonObject frWithZh = fr;
  frWithZh.insert("targets", JsonArray{de, zh});
  JsonObject enAlone = en;
  // Without an English source the first source is chosen, and Chinese is preferred as the target;
  // without a Chinese target the first target is chosen. A source with no targets keeps the
  // earlier target code, and an empty list leaves the codes at en and zh; both of these cases
  // count as unusable.
  const Case cases[] = {
      {"NoEnglishTakesTheFirstSource", JsonArray{frWithZh}, "fr", "zh", true},
      {"NoChineseTakesTheFirstTarget", JsonArray{frWithTargets}, "fr", "de", true},
      {"NoTargetsKeepsTheOldCode", JsonArray{enAlone}, "en", "zh", false},
      {"NoSources", JsonArray{}, "en", "zh", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShellToolsFixture f;
    f.dictionary.languages = JsonObject{{"sources", c.sources}};
    // Opened as a guest, since the language list needs no account.
    DictionaryScreen s = openDictionary(f, false);
    ASSERT_TRUE(s.ready());
    EXPECT_EQ(s.page->sourceCode(), c.source);
    EXPECT_EQ(s.page->targetCode(), c.target);
    EXPECT_EQ(s.search()->isEnabled(), c.valid);
    EXPECT_EQ(shown(f, "dictionary-retry-languages"), !c.valid);
    EXPECT_EQ(s.error(), c.valid ? QString() : QStringLiteral("暂时没有可用的词典语言"));
  }
}

TEST(Dictionary, ASourceWithoutTargetsDisablesTheSearchUntilTheLanguagesReload) {
  ShellToolsFixture f;
  JsonObject languages = FakeDictionary::sampleLanguages();
  JsonArray sources = languages.value("sources").toArray();
  sources.append(JsonObject{{"code", "xx"}, {"name", "Nowhere"}});
  f.dictionary.languages = JsonObject{{"sources", sources}};
  DictionaryScreen s = openDictionary(f);
  ASSERT_TRUE(s.ready());
  s.source()->setFocus();
  // setCurrentIndex does not emit activated, which Qt emits only for a user's choice, so the
  // signal is emitted by hand.
  s.source()->setCurrentIndex(2);
  emit s.source()->activated(2);
  EXPECT_EQ(s.page->sourceCode(), "xx");
  // The "xx" source has no targets, so the search stays disabled until another source or a reload.
  EXPECT_FALSE(s.search()->isEnabled());
  EXPECT_TRUE(shown(f, "dictionary-retry-languages"));
  EXPECT_EQ(s.error(), QString());  // a change of source shows no text

  emit s.source()->activated(1);  // 日语: its target list has 中文
  EXPECT_EQ(s.page->targetCode(), "zh");
  EXPECT_TRUE(s.search()->isEnabled());
  emit s.target()->activated(0);
  EXPECT_EQ(s.lookups(), 0);  // a change of language never looks up by itself
}

TEST(Dictionary, LearningAWordNeedsSignInAndSendsTheAnsweredHeadword) {
  {
    // The guest's fixture lives in its own block, so it is destroyed before the signed-in one is
    // built.
    ShellToolsFixture guest;
    guest.dictionary.addEntry("en", "Water", FakeDictionary::sampleEntry("water"));
    DictionaryScreen s = openDictionary(guest, false);
    ASSERT_TRUE(s.ready());
    s.lookUp("Water");
    ASSERT_TRUE(waitUntil([&] { return shown(guest, "dictionary-entry"); }));
    click(guest.find(QStringLiteral("dictionary-save")));
    EXPECT_TRUE(guest.waitForSnack("登录已失效，请重新登录"));
    EXPECT_EQ(guest.service.count("POST", "/api/v1/vocabulary/notebooks/current/items"), 0);
  }

  ShellToolsFixture f;
  // Returns the new notebook's id; true makes it the current notebook the save goes to.
  const qint64 current = f.vocabulary.addNotebook("日常", true);
  f.dictionary.addEntry("en", "Water", FakeDictionary::sampleEntry("water"));
  DictionaryScreen s = openDictionary(f);
  ASSERT_TRUE(s.ready());
  s.lookUp("Water");
  ASSERT_TRUE(waitUntil([&] { return shown(f, "dictionary-entry"); }));
  auto* save = f.find<QPushButton>(QStringLiteral("dictionary-save"));
  click(save);
  EXPECT_TRUE(f.waitForSnack("已加入当前单词本"));
  const auto posts = f.sent("POST", "/api/v1/vocabulary/notebooks/current/items");
  ASSERT_EQ(posts.size(), 1);
  // The body carries the lowercase headword from the answered entry, not the typed "Water".
  EXPECT_EQ(posts[0].body, R"({"word":"water","lang_code":"en","target_lang":"zh"})");
  EXPECT_EQ(posts[0].header("Authorization"), "Bearer A1");
  EXPECT_EQ(f.vocabulary.items(current).size(), 1);

  // Saving the same word again gives the duplicate notice instead of a second item.
  click(save);
  EXPECT_TRUE(f.waitForSnack("这个词已经在单词本中"));
  EXPECT_TRUE(shown(f, "dictionary-entry"));  // the entry stays
  EXPECT_TRUE(save->isEnabled());
}

// A reader hears what the look-up found (the word and each sense) and its error line, each once
// as it comes; saving by key keeps the focus on "学这个词", where the notice is heard.
TEST(Dictionary, AReaderHearsTheEntryAndTheErrorAndStaysOnTheSavedWord) {
  ShellToolsFixture f;
  f.vocabulary.addNotebook("日常", true);
  f.dictionary.addEntry("en", "water", FakeDictionary::sampleEntry("water"));
  DictionaryScreen s = openDictionary(f);
  ASSERT_TRUE(s.ready());
  // The log starts after the languages have loaded, so it records only the announcements from here
  // on.
  AnnouncementLog log;
  s.lookUp("water");
  ASSERT_TRUE(waitUntil([&] { return shown(f, "dictionary-entry"); }));
  EXPECT_EQ(log.said(), QStringList{QStringLiteral(u"water：n. 水；v. 浇水")});
  log.clear();
  s.lookUp("qwzx");
  ASSERT_TRUE(waitUntil([&] { return s.error() == kNotFound; }));
  EXPECT_EQ(log.said(), QStringList{kNotFound});
  log.clear();
  s.lookUp("qwzx");  // the same error again is a new answer
  // The error text is the same as before, so the third look-up is what shows that this answer
  // arrived.
  ASSERT_TRUE(waitUntil([&] { return s.error() == kNotFound && s.lookups() == 3; }));
  EXPECT_EQ(log.said(), QStringList{kNotFound});

  s.lookUp("water");
  ASSERT_TRUE(waitUntil([&] { return shown(f, "dictionary-entry"); }));
  auto* save = f.find<QPushButton>(QStringLiteral("dictionary-save"));
  // Focus is given as by Tab and Space presses the button, as a keyboard user would.
  save->setFocus(Qt::TabFocusReason);
  QTest::keyClick(save, Qt::Key_Space);
  EXPECT_TRUE(f.waitForSnack("已加入当前单词本"));
  EXPECT_TRUE(waitUntil([&] { return save->hasFocus(); })) << QApplication::focusWidget()->objectName().toStdString();
}
