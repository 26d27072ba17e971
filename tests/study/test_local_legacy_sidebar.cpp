// The classic side panel against the fake service: look-ups (an entry, no entry, the service
// unreachable, outside words as one path segment), the subtitle list seeking, the word list and
// the statistics.

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStringListModel>
#include <QToolButton>

#include "base/json.h"
#include "study/local_study_rules.h"
#include "study/screens/local_legacy_sidebar.h"
#include "support/app_fixture.h"
#include "support/fake_dictionary_routes.h"
#include "ui/style.h"

namespace {

// A word answer with one sense and one example.
JsonObject wordEntry(const QString& word, const QString& phonetic, const QString& pos,
                     const QString& translation) {
  // Builds a word answer shaped like the dictionary service's reply: the word, its phonetic, one
  // definition with a part of speech and translation, and one example whose sentence embeds the
  // word, e.g. "An example with hello." with the translation "例句".
  return JsonObject{
      {"word", word},
      {"phonetic", phonetic},
      {"definitions", JsonArray{JsonObject{{"pos", pos}, {"translation", translation}}}},
      {"examples", JsonArray{JsonObject{{"sentence", "An example with " + word + "."},
                                        {"translation", "例句"}}}}};
}

// Each test gets a signed-in app, a 360×700 host page pushed onto the navigator, and a sidebar
// whose actions only record what they are given, so the tests can check the sentence index picked
// and the words looked up without a study session.
class SidebarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only "hello" exists in the English dictionary, so every other word in these tests gets the
    // not-found answer.
    dictionary.addEntry("en", "hello", wordEntry("hello", "həˈləʊ", "int.", "你好"));
    fixture.startSignedIn();
    host = new QWidget();
    host->resize(360, 700);
    fixture.navigator().pushFrom(fixture.top(), host);
    LocalLegacySidebar::Actions actions;
    actions.onSelectSentence = [this](int i) { selected << i; };
    actions.onLookup = [this](const QString& word) { looked << word; };
    // The sidebar is a child of the host page, and both are held by QPointer, so the fixture's
    // pointers read null if the page is deleted first.
    sidebar = new LocalLegacySidebar(std::move(actions), host);
    sidebar->resize(360, 700);
    sidebar->show();
  }

  // Types the word into the field, clicks search, and waits for loading to clear; an answer that
  // never arrives fails the wait.
  void lookUp(const QString& word) {
    auto* field = sidebar->findChild<QLineEdit*>("local-dictionary-input");
    field->setText(word);
    click(sidebar->findChild<QToolButton*>("local-dictionary-search"));
    ASSERT_TRUE(waitUntil([&] { return !sidebar->loading(); }));
  }

  // Every item made here has the id "m1", so two items differ only in their values, never in
  // identity.
  LocalMediaItem item(QList<LocalSubtitle> cues) {
    return LocalMediaItem(LocalMediaItem::Fields{.id = "m1", .title = "Film", .subtitles = cues});
  }

  // Members are destroyed in reverse order, so `dictionary` goes before `fixture`; clearing the
  // service's routes first keeps them from reaching a destroyed dictionary.
  void TearDown() override { fixture.service.clearRoutes(); }  // the routes read `dictionary`

  // The home shell's own requests (the dashboard's figures) may arrive after a look-up.
  FakeRequest lastLookup() const {
    // Walks the requests newest-first; with no look-up sent it returns a default request whose
    // path is empty.
    const QList<FakeRequest>& sent = fixture.service.requests();
    for (auto it = sent.rbegin(); it != sent.rend(); ++it)
      if (it->path.startsWith(QStringLiteral("/dict/"))) return *it;
    return {};
  }

  AppFixture fixture;
  // Declared after `fixture`, so the service it registers on already exists when it is built.
  FakeDictionary dictionary{fixture.service};
  QPointer<QWidget> host;
  QPointer<LocalLegacySidebar> sidebar;
  QList<int> selected;
  QStringList looked;
};

TEST_F(SidebarTest, ALookUpShowsTheEntryOrItsErrorText) {
  sidebar->setState(item({}), 0, 1, QDateTime::currentDateTime(), true, std::nullopt);
  // The sent path ends in "hello", so the spaces around the word are trimmed before the request is
  // made.
  lookUp("  hello ");
  ASSERT_TRUE(sidebar->entry().has_value());
  EXPECT_EQ(sidebar->findChild<QLabel*>("local-dictionary-word")->text(), "hello");
  EXPECT_EQ(lastLookup().path, "/dict/v1/words/en/hello");
  EXPECT_EQ(lastLookup().queryItem("target_lang"), "zh");
  // The app is signed in, yet the dictionary request carries no Authorization header.
  EXPECT_FALSE(lastLookup().hasHeader("Authorization"));

  lookUp("nothing");
  EXPECT_EQ(sidebar->error(), "词典中暂未找到这个词条");
}

TEST_F(SidebarTest, OutsideWordsReachTheServiceAsOneSegmentAndDotsAreNeverSent) {
  sidebar->setState(item({}), 0, 1, QDateTime::currentDateTime(), true, std::nullopt);
  struct Case {
    QString word;
    QString path;
  };
  // "/", "#" and "?" are percent-encoded, so each word stays one path segment: "a/b" is sent as
  // a%2Fb rather than as two segments. None is in the dictionary, so each gets the not-found text.
  for (const Case& c : {Case{"a/b", "/dict/v1/words/en/a%2Fb"}, Case{"C#", "/dict/v1/words/en/C%23"},
                        Case{"why?", "/dict/v1/words/en/why%3F"}}) {
    lookUp(c.word);
    EXPECT_EQ(lastLookup().path, c.path) << c.word.toStdString();
    EXPECT_EQ(sidebar->error(), "词典中暂未找到这个词条");
  }
  // Counted after the encoded cases; the same count after the loop shows that neither "." nor ".."
  // was sent, though both still show the not-found text.
  const int before = int(fixture.service.requests().size());
  for (const QString word : {".", ".."}) {
    lookUp(word);
    EXPECT_EQ(sidebar->error(), "词典中暂未找到这个词条");
  }
  EXPECT_EQ(fixture.service.requests().size(), before);
}

TEST_F(SidebarTest, AnUnreachableServiceShowsTheNetworkText) {
  // Every look-up has its connection closed without an answer, which must show the network text
  // rather than the not-found text.
  fixture.service.onPrefix("GET", "/dict/v1/words/", [](const FakeRequest&) { return FakeAnswer::close(); });
  sidebar->setState(item({}), 0, 1, QDateTime::currentDateTime(), true, std::nullopt);
  lookUp("hello");
  EXPECT_EQ(sidebar->error(), "无法连接服务，请检查网络和服务器地址");
}

TEST_F(SidebarTest, TypingDropsALateAnswer) {
  // Look-ups are held unanswered until the test releases them.
  fixture.service.onPrefix("GET", "/dict/v1/words/", [](const FakeRequest&) { return FakeAnswer::hold(); });
  sidebar->setState(item({}), 0, 1, QDateTime::currentDateTime(), true, std::nullopt);
  auto* field = sidebar->findChild<QLineEdit*>("local-dictionary-input");
  field->setText("hello");
  (void)sidebar->lookup();
  // The request has reached the service before the key is typed, so what gets dropped is an answer
  // already on its way.
  ASSERT_TRUE(fixture.service.waitForHeld(1));
  // The field now reads "hellos"; typing ends the loading at once.
  QTest::keyClick(field, Qt::Key_S);
  EXPECT_FALSE(sidebar->loading());
  // The released answer is a valid entry for "hello", and it must not be shown because the field
  // changed after the request was sent.
  fixture.service.releaseAll(FakeAnswer(200, toJson(wordEntry("hello", "x", "n.", "y"))));
  QTest::qWait(100);
  EXPECT_FALSE(sidebar->entry().has_value());
}

TEST_F(SidebarTest, TheWordFromThePageIsLookedUpOnceOnTheLookUpTab) {
  sidebar->setState(item({}), 0, 1, QDateTime::currentDateTime(), true, QStringLiteral("hello"));
  ASSERT_TRUE(waitUntil([&] { return sidebar->entry().has_value(); }));
  // Counted after the first entry arrives; leaving for tab 3 and coming back with the same page
  // word must not raise it.
  const int count = fixture.service.count("GET", "/dict/v1/words/en/hello");
  sidebar->setState(item({}), 0, 3, QDateTime::currentDateTime(), true, QStringLiteral("hello"));
  sidebar->setState(item({}), 0, 1, QDateTime::currentDateTime(), true, QStringLiteral("hello"));
  // Gives a repeated request time to reach the service before counting again.
  QTest::qWait(50);
  EXPECT_EQ(fixture.service.count("GET", "/dict/v1/words/en/hello"), count);
}

TEST_F(SidebarTest, ThePanelsListsSeekCountWordsAndStatistics) {
  QList<LocalSubtitle> cues;
  // All ten cues share one text, so the word list below holds each word once, lowercased and
  // sorted, without the single letters "A" and "b".
  for (int i = 0; i < 10; ++i) cues.append(LocalSubtitle(i * 1000, i * 1000 + 900, QStringLiteral("Don't stop-go, A b re-do")));
  const QDateTime now = QDateTime::currentDateTime();
  // Cues 0–2 have their reviews three days ahead, and cue 3 has its review three days past, so it
  // is already due.
  const qint64 later = now.addDays(3).toMSecsSinceEpoch(), earlier = now.addDays(-3).toMSecsSinceEpoch();
  auto film = item(cues).copyWith({.mastered = IndexSet{0, 1, 2, 3},
                                   .ignored = IndexSet{8, 9},
                                   .wrong = IndexSet{4, 5},
                                   .reviewAt = LocalMediaItem::IndexTimes{{0, later}, {1, later}, {2, later}, {3, earlier}},
                                   .studyMsByDay = LocalMediaItem::DayTimes{{"2024-01-01", 119999}}});
  // The arguments are the item, the current sentence (2) and the tab: 0 is the subtitle list, 1
  // the look-up, 2 the word list, 3 the statistics.
  sidebar->setState(film, 2, 0, now, true, std::nullopt);
  QListView* list = sidebar->subtitleList();
  ASSERT_EQ(list->model()->rowCount(), 10);
  // Clicks the centre of row 4; the select action must receive 4.
  const QRect row = list->visualRect(list->model()->index(4, 0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
  EXPECT_EQ(selected, QList<int>{4});

  sidebar->setState(film, 2, 2, now, true, std::nullopt);
  EXPECT_EQ(static_cast<QStringListModel*>(sidebar->wordList()->model())->stringList(),
            (QStringList{"don't", "re-do", "stop-go"}));
  QListView* words = sidebar->wordList();
  QTest::mouseClick(words->viewport(), Qt::LeftButton, {}, words->visualRect(words->model()->index(1, 0)).center());
  EXPECT_EQ(looked, QStringList{"re-do"});

  sidebar->setState(film, 2, 3, now, true, std::nullopt);
  QStringList values;
  for (auto* label : sidebar->findChildren<QLabel*>("local-statistic-value")) values << label->text();
  // The figures run 10 cues, 3, 3, then the study time: 119999 ms shows as "1 分钟", so a minute and
  // 59.999 seconds rounds down.
  EXPECT_EQ(values.mid(0, 4), (QStringList{"10", "3", "3", "1 分钟"}));
  // 30.0% agrees with 3 of the 10 cues.
  EXPECT_TRUE(values.contains("30.0%"));
  EXPECT_TRUE(sidebar->findChild<QPushButton*>("local-complete")->isEnabled());

  // Any other tab is the AI tab; without cues nothing can be asked.
  sidebar->setState(item({}), 0, 7, now, true, std::nullopt);
  EXPECT_FALSE(sidebar->findChild<QPushButton*>("local-sidebar-ask-ai")->isEnabled());
  // Cue 3 is mastered, but its review time is past, so it takes the due colour.
  EXPECT_EQ(localLegacySubtitleColor(film, 3, now), style::study::kDue);
}

// Without subtitles the statistics tab is its title and one line; with them a divider stands
// right above the current sentence's title.
TEST_F(SidebarTest, TheStatisticsTabShowsOnlyItsLineWithoutSubtitlesAndADividerBeforeTheSentence) {
  const QDateTime now = QDateTime::currentDateTime();
  // Collects the visible non-empty labels, then the visible buttons, in child order, so the
  // expected lists below depend on that order.
  const auto shownTexts = [&] {
    QStringList texts;
    for (auto* label : sidebar->findChildren<QLabel*>())
      if (label->isVisibleTo(sidebar) && !label->text().isEmpty()) texts << label->text();
    for (auto* button : sidebar->findChildren<QPushButton*>())
      if (button->isVisibleTo(sidebar)) texts << button->text();
    return texts;
  };
  sidebar->setState(item({}), 0, 3, now, true, std::nullopt);
  // Without cues the tab shows only its title and the no-data line: no figures, no refresh button
  // and no sentence buttons.
  EXPECT_EQ(shownTexts(), (QStringList{"学习统计", "暂无学习数据"}));

  sidebar->setState(item({LocalSubtitle(0, 900, QStringLiteral("One"))}), 0, 3, now, true, std::nullopt);
  auto* divider = sidebar->findChild<QWidget*>("local-statistics-divider");
  ASSERT_TRUE(divider);
  EXPECT_TRUE(divider->isVisibleTo(sidebar));
  QLabel* sentenceTitle = nullptr;
  for (auto* label : sidebar->findChildren<QLabel*>())
    if (label->text() == "当前句子") sentenceTitle = label;
  ASSERT_TRUE(sentenceTitle);
  // Lets the rows lay out before their positions are compared.
  QTest::qWait(20);  // the rows' layout
  const int dividerBottom = divider->mapTo(sidebar, QPoint(0, divider->height())).y();
  const int titleTop = sentenceTitle->mapTo(sidebar, QPoint(0, 0)).y();
  EXPECT_LE(dividerBottom, titleTop);
  // The divider ends at or above the sentence title and less than 24 px above it.
  EXPECT_LT(titleTop - dividerBottom, 24);
  EXPECT_TRUE(shownTexts().contains("本句已会"));
}

// "刷新统计" is a Tab stop between the figures and the four buttons, and it keeps the focus while
// the figures are rebuilt around it (every second, and when it is pressed).
TEST_F(SidebarTest, RefreshStatisticsIsReachedByTabAndKeepsTheFocusThroughEachRebuild) {
  // Focus is only reported inside an active window, so the window is activated before any focus
  // checks.
  QApplication::setActiveWindow(fixture.view.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(fixture.view.get()));
  const LocalMediaItem film = item({LocalSubtitle(0, 900, QStringLiteral("One")), LocalSubtitle(1000, 1900, QStringLiteral("Two"))});
  const QDateTime now = QDateTime::currentDateTime();
  sidebar->setState(film, 0, 3, now, true, std::nullopt);
  auto* complete = sidebar->findChild<QPushButton*>("local-complete");
  ASSERT_TRUE(complete);
  complete->setFocus(Qt::TabFocusReason);
  // Backtab from the complete button has to land on refresh, which shows that refresh is the Tab
  // stop right before the buttons.
  QTest::keyClick(complete, Qt::Key_Backtab);
  QWidget* refresh = QApplication::focusWidget();
  ASSERT_TRUE(refresh);
  ASSERT_EQ(refresh->objectName(), "local-statistics-refresh");
  ASSERT_EQ(qobject_cast<QPushButton*>(refresh)->text(), "刷新统计");
  for (int second = 1; second <= 3; ++second) {
    // Each later time rebuilds the figures, as the once-a-second update does; refresh must keep
    // the focus through every rebuild.
    sidebar->setState(film, 1, 3, now.addSecs(second), true, std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), refresh) << "after the rebuild at second " << second;
  }
  // Space presses refresh, which also rebuilds the figures, and the focus must stay on it.
  QTest::keyClick(refresh, Qt::Key_Space);
  EXPECT_EQ(QApplication::focusWidget(), refresh);
  QTest::keyClick(refresh, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), complete);
}

// The statistics are counted again for a new item value even when its record lands at the
// address of one the panel showed before (the allocator reuses freed blocks; a sanitizer's
// quarantine does not, and then any address will do).
TEST_F(SidebarTest, StatisticsFollowANewItemWhereverItsRecordLands) {
  const QList<LocalSubtitle> cues = {LocalSubtitle(0, 900, QStringLiteral("One")), LocalSubtitle(1000, 1900, QStringLiteral("Two"))};
  const QDateTime now = QDateTime::currentDateTime();
  const auto done = [&] {
    QStringList values;
    for (auto* label : sidebar->findChildren<QLabel*>("local-statistic-value")) values << label->text();
    // The second statistic is the done count; QList::value gives an empty string if fewer labels
    // exist.
    return values.value(1);
  };
  const void* oldAddress = nullptr;
  {
    const LocalMediaItem first = item(cues);
    // Keeps the address of the first item's record, to be compared with new records once the first
    // item is gone.
    oldAddress = &first.fields();
    sidebar->setState(first, 0, 3, now, true, std::nullopt);
    EXPECT_EQ(done(), "0");
    // Another tab, with another value: the panel lets go of the first one.
    sidebar->setState(item(cues), 0, 0, now, true, std::nullopt);
  }
  std::vector<LocalMediaItem> elsewhere;
  LocalMediaItem second;
  // Builds up to 2000 items, with two cues mastered, until one record lands at the old address.
  // The misses are kept alive in `elsewhere`. If no record lands there, the last item is used, and
  // it must still show its own count.
  for (int i = 0; i < 2000; ++i) {
    second = LocalMediaItem(LocalMediaItem::Fields{.id = "m1", .title = "Film", .subtitles = cues, .mastered = IndexSet{0, 1}});
    if (&second.fields() == oldAddress) break;
    elsewhere.push_back(second);
  }
  sidebar->setState(second, 0, 3, now, true, std::nullopt);
  // The new item has cues 0 and 1 mastered, so the count must read "2", not the "0" shown for the
  // first item.
  EXPECT_EQ(done(), "2");
}

}  // namespace

// Without an entry the look-up tab's title, field and message stack from the top of a tall panel;
// the message sits right under the field, whatever it says.
TEST_F(SidebarTest, TheLookUpTabStacksFromTheTop) {
  sidebar->setState(item({}), 0, 1, QDateTime::currentDateTime(), true, std::nullopt);
  auto* field = sidebar->findChild<QLineEdit*>("local-dictionary-input");
  auto* message = sidebar->findChild<QLabel*>("local-dictionary-message");
  // The distance from the field's bottom edge to the message's top edge, measured after pending
  // layout events are processed.
  const auto gapUnderTheField = [&] {
    QCoreApplication::processEvents();
    return message->mapTo(sidebar, QPoint()).y() - (field->mapTo(sidebar, QPoint()).y() + field->height());
  };
  const auto fieldTop = [&] { return field->mapTo(sidebar, QPoint()).y(); };
  ASSERT_TRUE(message->isVisible());
  EXPECT_LE(gapUnderTheField(), 24) << "the hint";
  // The field stays within 80 px of the top of the 700 px panel, both with the hint and with the
  // error.
  EXPECT_LE(fieldTop(), 80);
  lookUp("nothing");
  ASSERT_TRUE(message->isVisible());
  EXPECT_LE(gapUnderTheField(), 24) << "the error";
  EXPECT_LE(fieldTop(), 80);
  lookUp("hello");
  EXPECT_FALSE(message->isVisible());
  auto* entry = sidebar->findChild<QWidget*>("local-dictionary-entry");
  // With an entry shown, the message is hidden, and the entry gets at least half the panel's
  // height, 350 of 700 px here.
  EXPECT_GE(entry->height(), sidebar->height() / 2) << "an entry takes the height there is";
}
