// The two notebook screens through their one pattern: notebooks and their entries, search,
// create, add, make current, remove, and failures that keep what is shown.

#include <QApplication>
#include <QImage>
#include <QKeySequence>
#include <QListView>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <memory>

#include "tools/screens/notebook_page.h"
#include "tools/screens/sentences_page.h"
#include "tools/screens/vocabulary_page.h"
#include "shell_tools_fixture.h"
#include "ui/awaitable_dialog.h"
#include "ui/theme_colors.h"

namespace {

// One parameter row. `name` becomes the test-name suffix through the name generator of the
// instantiation. `destination` is what `f.open` receives to reach the screen. `kind` picks the
// FakeNotebooks store that the fixture reads and seeds.
struct KindCase {
  const char* name;
  int destination;
  FakeNotebooks::Kind kind;
};

// Every TEST_P below runs once per KindCase. The helpers branch on `GetParam().kind`, so one test
// body checks both screens, and only expected bodies and texts differ.
class NotebookScreens : public testing::TestWithParam<KindCase> {
 protected:
  ShellToolsFixture f;
  // Set only by `open()`. `name`, `list`, `rows`, `chip` and `select` all dereference it, so they
  // may run only after `open()`.
  NotebookPage* page = nullptr;

  // Returns a reference into the fixture's own store. Notebooks and items added before `open()`
  // are therefore what the page's first load returns.
  FakeNotebooks& books() {
    return GetParam().kind == FakeNotebooks::Kind::vocabulary ? f.vocabulary : f.sentences;
  }
  bool words() const { return GetParam().kind == FakeNotebooks::Kind::vocabulary; }
  // Object names are the page's own kind string, a dash and the part. With kind string k and part
  // "create" this gives "k-create". It needs `page`, so it cannot be used before `open()`.
  QString name(const char* part) const { return page->kind().kind + QStringLiteral("-") + QLatin1String(part); }
  // The entries endpoint of one notebook under the store's prefix. The same path is used to match
  // recorded requests and to install held or failing answers.
  QString itemsPath(qint64 notebook) {
    return books().prefix() + QStringLiteral("/notebooks/%1/items").arg(notebook);
  }

  // An ASSERT inside a void helper returns only from the helper, not from the test, so a failed
  // open lets the test body run on. Waiting for the first load to end means every test starts from
  // settled lists.
  void open() {
    page = f.open<NotebookPage>(GetParam().destination);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !page->loading(); }));
  }
  QListView* list() const { return page->itemList(); }
  int rows() const { return list()->model()->rowCount(); }
  // Chips are found by the object name "<kind>-notebook-<id>", so ids come straight from what
  // `addNotebook` returned.
  QPushButton* chip(qint64 id) const {
    return f.find<QPushButton>(QStringLiteral("%1-notebook-%2").arg(page->kind().kind).arg(id));
  }
  // The wait needs both conditions, because the selected id can change before the entry load for
  // it has ended.
  void select(qint64 id) {
    click(chip(id));
    ASSERT_TRUE(waitUntil([&] { return !page->loading() && page->selectedNotebookId() == id; }));
  }
  // The remove button at the right end of entry `row`.
  void pressRemove(int row) {
    // The button is painted inside the row rather than being a widget, so the click goes to the
    // viewport at 28 px in from the row's right edge, at its vertical centre.
    const QRect rect = list()->visualRect(list()->model()->index(row, 0));
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, QPoint(rect.right() - 28, rect.center().y()));
  }
  // Fills the dialog's fields in order and confirms it.
  void answer(const QString& dialogName, const QStringList& values) {
    // Field names are "<dialog>-field-<i>", where i is the value's position. A single-line field
    // is tried first, then a multi-line one. A value with no matching field fails the test but
    // still leaves the dialog unconfirmed.
    QDialog* dialog = f.dialog(dialogName);
    ASSERT_NE(dialog, nullptr) << dialogName.toStdString();
    for (int i = 0; i < values.size(); ++i) {
      const QString field = QStringLiteral("%1-field-%2").arg(dialogName).arg(i);
      if (auto* line = dialog->findChild<QLineEdit*>(field)) {
        line->setText(values[i]);
      } else if (auto* area = dialog->findChild<QPlainTextEdit*>(field)) {
        area->setPlainText(values[i]);
      } else {
        FAIL() << "no field " << field.toStdString();
      }
    }
    click(dialog->findChild<QPushButton*>(QStringLiteral("dialog-accept")));
  }
  // Vocabulary reports every operation with the one generic text, while sentences have a text per
  // operation, so each call site passes both.
  QString snackAfterOperation(const QString& vocabularyText, const QString& sentencesText) const {
    return words() ? vocabularyText : sentencesText;
  }
};

}  // namespace

TEST_P(NotebookScreens, WithoutNotebooksOffersToCreateOne) {
  open();
  EXPECT_TRUE(shown(f, name("no-notebooks")));
  EXPECT_FALSE(shown(f, name("items")));
  click(f.find(name("create-first")));
  // The name is padded with spaces; the expected POST body below carries it trimmed.
  answer(name("create-dialog"), {QStringLiteral("  考研  ")});
  // The store holding one notebook proves the POST landed. The nonzero selected id proves the page
  // reloaded and picked the new notebook.
  ASSERT_TRUE(waitUntil([&] { return books().notebooks().size() == 1 && !page->loading() && page->selectedNotebookId(); }));
  const auto posts = f.sent("POST", books().prefix() + "/notebooks");
  ASSERT_EQ(posts.size(), 1);
  // Only the sentences body carries a null description and a translation language next to
  // `lang_code`.
  EXPECT_EQ(posts[0].body, words() ? R"({"name":"考研","lang_code":"en"})"
                                   : R"({"name":"考研","description":null,"lang_code":"en","translation_lang_code":"zh"})");
  EXPECT_TRUE(f.waitForSnack(snackAfterOperation("操作成功", "句子本已创建")));
  // A fresh notebook has no entries, so the entry-empty state replaces the no-notebooks one.
  EXPECT_TRUE(shown(f, name("no-entries")));

  // A blank name ends the dialog silently; so does "取消".
  click(f.find(name("create")));
  answer(name("create-dialog"), {QStringLiteral("   ")});
  // A second dialog, this time closed with the reject button instead of a blank name.
  click(f.find(name("create")));
  QDialog* dialog = f.dialog(name("create-dialog"));
  ASSERT_NE(dialog, nullptr);
  click(dialog->findChild<QPushButton*>(QStringLiteral("dialog-reject")));
  // Time for any stray POST to be recorded before the count is checked.
  QTest::qWait(100);
  EXPECT_EQ(f.sent("POST", books().prefix() + "/notebooks").size(), 1);
}

TEST_P(NotebookScreens, SelectsTheCurrentNotebookAndShowsOnePageOfALongOne) {
  const qint64 first = books().addNotebook("第一本");
  // The `true` marks this notebook current in the store, and that is why the page selects it over
  // the one added first.
  const qint64 big = books().addNotebook("大本", true);
  // 1000 entries but only 100 rows: one page is loaded with `limit=100` and nothing more is
  // fetched.
  books().addItems(big, 1000);
  books().addItems(first, 3);
  open();
  EXPECT_EQ(page->selectedNotebookId(), big);
  EXPECT_TRUE(chip(big)->isChecked());
  EXPECT_FALSE(chip(first)->isChecked());
  EXPECT_EQ(rows(), 100);
  const auto loads = f.sent("GET", itemsPath(big));
  ASSERT_EQ(loads.size(), 1);
  EXPECT_EQ(loads[0].query, "limit=100");
  // The notebook list is asked for with the same page size.
  EXPECT_EQ(f.sent("GET", books().prefix() + "/notebooks").first().query, "limit=100");
  // Sentence chips append the language pair after a separator; vocabulary chips show the bare
  // name.
  EXPECT_EQ(chip(big)->text(), words() ? QStringLiteral("大本") : QStringLiteral("大本 · en→zh"));
  EXPECT_FALSE(chip(big)->icon().isNull());   // the current one carries the star
  EXPECT_TRUE(chip(first)->icon().isNull());
  // The current notebook needs no make-current button; selecting a non-current one brings it back.
  EXPECT_FALSE(shown(f, name("make-current")));

  select(first);
  EXPECT_EQ(rows(), 3);
  EXPECT_TRUE(shown(f, name("make-current")));
  // The selection survives a reload while the notebook is listed.
  page->reload();
  ASSERT_TRUE(waitUntil([&] { return !page->loading(); }));
  EXPECT_EQ(page->selectedNotebookId(), first);
}

TEST_P(NotebookScreens, TheSearchAppliesToEveryLaterItemLoad) {
  const qint64 a = books().addNotebook("A", true);
  const qint64 b = books().addNotebook("B");
  books().addItems(a, 30);
  books().addItems(b, 30);
  open();
  auto* search = f.find<QLineEdit>(name("search"));
  ASSERT_NE(search, nullptr);
  search->setFocus();
  // Typed without Return. The check after the short wait shows keystrokes alone send no request.
  QTest::keyClicks(search, words() ? "word 2" : "Sentence 2");
  QTest::qWait(50);
  EXPECT_EQ(f.sent("GET", itemsPath(a)).size(), 1);  // typing sends nothing
  QTest::keyClick(search, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return f.sent("GET", itemsPath(a)).size() == 2 && !page->loading(); }));
  // The space in the search text travels form-encoded as "+" after the page-size parameter.
  EXPECT_EQ(f.sent("GET", itemsPath(a)).last().query,
            words() ? QByteArray("limit=100&query=word+2") : QByteArray("limit=100&query=Sentence+2"));
  EXPECT_EQ(rows(), 11);  // 2, 20..29

  // Switching notebook keeps the search text, so the new notebook's load carries the query too.
  select(b);
  EXPECT_TRUE(f.sent("GET", itemsPath(b)).last().query.contains("&query="));
  // Blank text counts as no search: the query parameter is left out and all 30 entries come back.
  search->setText("   ");
  QTest::keyClick(search, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return f.sent("GET", itemsPath(b)).size() == 2 && !page->loading(); }));
  EXPECT_EQ(f.sent("GET", itemsPath(b)).last().query, "limit=100");
  EXPECT_EQ(rows(), 30);
}

// Two searches of one notebook answered out of order: the newer search's entries stay.
TEST_P(NotebookScreens, AnOlderSearchAnsweredLateLeavesTheNewerOnesEntries) {
  const qint64 a = books().addNotebook("A", true);
  books().addItems(a, 2);
  open();
  auto* search = f.find<QLineEdit>(name("search"));
  ASSERT_NE(search, nullptr);
  // Every later entry load of A is held until the test releases it, so the two searches can be
  // answered in any order.
  f.service.on("GET", itemsPath(a), FakeAnswer::hold());
  search->setFocus();
  QTest::keyClicks(search, "old");
  QTest::keyClick(search, Qt::Key_Return);
  // Waiting for the first hold before typing the second search makes `held()` list the older
  // request first.
  ASSERT_TRUE(f.service.waitForHeld(1));
  search->clear();
  QTest::keyClicks(search, "new");
  QTest::keyClick(search, Qt::Key_Return);
  ASSERT_TRUE(f.service.waitForHeld(2));
  const QList<int> held = f.service.held();
  // A template whose "%1" is replaced by the id. `QByteArray::replace` edits in place, so each use
  // starts from a fresh copy.
  const QByteArray entry = words() ? R"({"id":%1,"word":"w%1"})" : R"({"id":%1,"sentence":"s%1"})";
  const auto items = [&](std::initializer_list<int> ids) {
    QByteArrayList list;
    for (int id : ids) list.append(QByteArray(entry).replace("%1", QByteArray::number(id)));
    return FakeAnswer(200, "{\"items\":[" + list.join(',') + "]}");
  };
  // The newer search is answered first, with one entry.
  ASSERT_TRUE(f.service.release(held[1], items({7})));
  ASSERT_TRUE(waitUntil([&] { return !page->loading(); }));
  ASSERT_EQ(rows(), 1);
  // The older search, with three entries, arrives after it. The wait gives it time to be applied
  // if it were going to be.
  ASSERT_TRUE(f.service.release(held[0], items({1, 2, 3})));
  QTest::qWait(200);
  EXPECT_EQ(rows(), 1) << "the older search's entries replaced the newer ones";
  // The late answer must not touch the search field either: neither its text nor its focus.
  EXPECT_EQ(search->text(), "new");
  EXPECT_EQ(search, QApplication::focusWidget());
}

TEST_P(NotebookScreens, MakeCurrentMovesTheStar) {
  const qint64 a = books().addNotebook("A", true);
  const qint64 b = books().addNotebook("B");
  open();
  select(b);
  click(f.find(name("make-current")));
  ASSERT_TRUE(f.waitForSnack(snackAfterOperation("操作成功", "已设为当前句子本")));
  const auto patches = f.sent("PATCH", books().prefix() + QStringLiteral("/notebooks/%1").arg(b));
  ASSERT_EQ(patches.size(), 1);
  // The make-current request is a PATCH of the notebook itself with only the flag.
  EXPECT_EQ(patches[0].body, R"({"is_current":true})");
  // The button disappears only once the reload has shown B as current, so this wait covers the
  // whole round trip.
  ASSERT_TRUE(waitUntil([&] { return !page->loading() && !shown(f, name("make-current")); }));
  EXPECT_EQ(books().currentId(), b);
  EXPECT_FALSE(chip(b)->icon().isNull());
  EXPECT_TRUE(chip(a)->icon().isNull());
  EXPECT_EQ(page->selectedNotebookId(), b);
}

TEST_P(NotebookScreens, ACreatedSentenceNotebookIsSelectedAVocabularyOneIsNot) {
  const qint64 a = books().addNotebook("A", true);
  open();
  click(f.find(name("create")));
  // The vocabulary dialog gets two values and the sentence dialog four, in field order. " EN " is
  // expected back as "en", so it is trimmed and lower-cased before sending.
  answer(name("create-dialog"), words() ? QStringList{"新本", " EN "} : QStringList{"新本", " EN ", "ZH", "  "});
  ASSERT_TRUE(waitUntil([&] { return books().notebooks().size() == 2 && !page->loading(); }));
  ASSERT_TRUE(f.waitForSnack(snackAfterOperation("操作成功", "句子本已创建")));
  // The created notebook is the second entry in the store, after A.
  const qint64 created = books().notebooks().at(1)["id"].toInt64();
  // Only the sentence screen moves the selection to the new notebook; vocabulary keeps A.
  EXPECT_EQ(page->selectedNotebookId(), words() ? a : created);
  EXPECT_EQ(books().notebook(created)->value("lang_code").toString(), "en");
}

TEST_P(NotebookScreens, AddsAnEntryToTheSelectedNotebook) {
  // A Japanese notebook, so the vocabulary dialog's language fields can be checked against it.
  const qint64 a = books().addNotebook("A", true, JsonObject{{"lang_code", "ja"}});
  open();
  click(f.find(name("add")));
  if (words()) {
    QDialog* dialog = f.dialog(name("add-dialog"));
    ASSERT_NE(dialog, nullptr);
    // The second and third fields come prefilled with the notebook's language and "zh".
    EXPECT_EQ(dialog->findChild<QLineEdit*>(name("add-dialog") + "-field-1")->text(), "ja");
    EXPECT_EQ(dialog->findChild<QLineEdit*>(name("add-dialog") + "-field-2")->text(), "zh");
    // " Sakura " and "JA" are expected as "Sakura" and "ja" in the body, so they are trimmed and
    // lower-cased.
    answer(name("add-dialog"), {" Sakura ", "JA", "ZH"});
  } else {
    answer(name("add-dialog"), {" It's raining cats and dogs. "});
  }
  ASSERT_TRUE(f.waitForSnack(snackAfterOperation("操作成功", "句子已收藏")));
  ASSERT_TRUE(waitUntil([&] { return rows() == 1; }));
  const auto posts = f.sent("POST", itemsPath(a));
  ASSERT_EQ(posts.size(), 1);
  // A sentence entry sends every optional field as null and a status of 0. A word sends only the
  // word and its two languages.
  EXPECT_EQ(posts[0].body,
            words() ? R"({"word":"Sakura","lang_code":"ja","target_lang":"zh"})"
                    : R"({"sentence":"It's raining cats and dogs.","translation":null,"lang_code":"ja","note":null,)"
                      R"("source":null,"context":null,"status":0})");
}

TEST_P(NotebookScreens, RemovesAnEntryAsTheKindSays) {
  const qint64 a = books().addNotebook("A", true);
  books().addItems(a, 3);
  open();
  ASSERT_EQ(rows(), 3);
  // By the painted trash button, then by the keyboard alone (Delete, the confirmation by Enter).
  struct Way {
    const char* name;
    bool keyboard;
    int row;
  };
  // Row 1 goes by the mouse and row 0 by the keyboard, so each pass removes a different entry from
  // the shrinking list.
  for (const Way& way : {Way{"trash button", false, 1}, Way{"Delete key", true, 0}}) {
    SCOPED_TRACE(way.name);
    const int before = rows();
    // The id is read from the store before the removal, because the row then belongs to another
    // entry.
    const qint64 id = books().items(a).at(way.row)["id"].toInt64();
    if (way.keyboard) {
      list()->setFocus(Qt::TabFocusReason);
      list()->setCurrentIndex(list()->model()->index(way.row, 0));
      QTest::keyClick(list(), Qt::Key_Delete);
    } else {
      pressRemove(way.row);
    }
    // Only the sentence screen asks for confirmation; vocabulary removes at once.
    if (!words()) {
      MessageDialog* confirm = nullptr;
      // The confirmation is a child of the view and may not be shown yet when the key or click
      // returns, hence the wait.
      ASSERT_TRUE(waitUntil([&] {
        confirm = f.view->findChild<MessageDialog*>();
        return confirm && confirm->isVisible();
      }));
      EXPECT_EQ(confirm->textLabel()->text(), "确定从句子本移除这条内容吗？");
      auto* accept = confirm->findChild<QPushButton*>(QStringLiteral("dialog-accept"));
      if (way.keyboard) {
        accept->setFocus(Qt::TabFocusReason);
        QTest::keyClick(accept, Qt::Key_Return);
      } else {
        click(accept);
      }
    }
    ASSERT_TRUE(f.waitForSnack(snackAfterOperation("操作成功", "句子已移除")));
    ASSERT_TRUE(waitUntil([&] { return rows() == before - 1; }));
    // Removal goes by entry id alone, without the notebook in the path.
    const QString removal = books().prefix() + QStringLiteral("/items/%1").arg(id);
    EXPECT_EQ(f.sent("DELETE", removal).size(), 1);
    EXPECT_EQ(books().items(a).size(), before - 1);
    // The window's focus (after a dialog the offscreen platform gives the activation back late).
    if (way.keyboard)
      EXPECT_TRUE(waitUntil([&] { return list()->window()->focusWidget() == list(); })) << "the focus left the list";
  }
}

TEST_P(NotebookScreens, AFailureKeepsTheListShown) {
  const qint64 a = books().addNotebook("A", true);
  const qint64 b = books().addNotebook("B");
  books().addItems(a, 5);
  open();
  ASSERT_EQ(rows(), 5);
  // Only B's entry load fails with 404; A's earlier answer stays valid.
  f.service.on("GET", itemsPath(b), FakeAnswer(404, words() ? R"({"code":"VOCAB_NOTEBOOK_NOT_FOUND"})"
                                                              : R"({"code":"SENTENCE_NOTEBOOK_NOT_FOUND"})"));
  // A bare click: `select()` would wait for B to become the selected id.
  click(chip(b));
  ASSERT_TRUE(waitUntil([&] { return !page->loading() && page->error(); }));
  EXPECT_EQ(*page->error(), words() ? "单词本不存在或无权访问" : "句子本不存在或无权访问");
  EXPECT_TRUE(shown(f, name("error")));
  // A's five rows remain visible under the error instead of being cleared.
  EXPECT_EQ(rows(), 5);
  EXPECT_TRUE(shown(f, name("items")));

  // A failed notebook load keeps notebooks and entries too; the next good one clears the line.
  f.service.on("GET", books().prefix() + "/notebooks", FakeAnswer::close());
  page->reload();
  // A longer timeout than the default, given to a connection failure.
  ASSERT_TRUE(waitUntil([&] { return !page->loading() && page->error(); }, 15000));
  EXPECT_EQ(*page->error(), "无法连接服务，请检查网络和服务器地址");
  // Both notebooks from the last good load remain listed.
  EXPECT_EQ(page->notebooks().size(), 2);
  EXPECT_TRUE(shown(f, name("items")));
}

// A notebook whose entries failed to load is not empty: the error and "重试" stand alone, and the
// retry shows the entries.
TEST_P(NotebookScreens, AFailedEntryLoadShowsItsErrorAndRetryNeverTheEmptyState) {
  const qint64 a = books().addNotebook("A", true);
  books().addItems(a, 4);
  // The flag is shared with the hook, so the test can end the failures after the hook has been
  // installed.
  auto failing = std::make_shared<bool>(true);
  // The hook rewrites the answer to every request for A's entries with a 503 while the flag is
  // set; other requests pass unchanged.
  f.service.shapeAnswers([failing, entries = itemsPath(a)](const FakeRequest& request, FakeAnswer& answer) {
    if (*failing && request.path == entries) answer = FakeAnswer(503, R"({"code":"DEPENDENCY_UNAVAILABLE"})");
  });
  open();
  // `open()` has already waited for the load to end, so the error is set by now.
  ASSERT_TRUE(page->error());
  EXPECT_EQ(*page->error(), "服务暂时不可用，请稍后重试");
  EXPECT_TRUE(shown(f, name("error")));
  EXPECT_TRUE(shown(f, name("retry")));
  EXPECT_FALSE(shown(f, name("no-entries")));
  EXPECT_FALSE(shown(f, name("no-notebooks")));

  *failing = false;
  click(f.find(name("retry")));
  ASSERT_TRUE(waitUntil([&] { return !page->loading() && rows() == 4; }));
  EXPECT_FALSE(shown(f, name("retry")));
  EXPECT_FALSE(shown(f, name("error")));
}

TEST_P(NotebookScreens, OnlyTheLastChosenChipEndsTheWaitAndAnAmpersandIsNoShortcut) {
  const qint64 a = books().addNotebook("A", true);
  const qint64 b = books().addNotebook("B");
  const qint64 c = books().addNotebook("R&D");
  books().addItems(a, 2);
  open();
  ASSERT_EQ(rows(), 2);
  // "&" would mark a shortcut (Alt+D) and show as an underlined "RD".
  EXPECT_TRUE(QKeySequence::mnemonic(chip(c)->text()).isEmpty()) << chip(c)->text().toStdString();
  // Escaped ampersands are doubled, so they are undone before comparing. `left(3)` ignores
  // anything the chip shows after the name.
  EXPECT_EQ(chip(c)->text().replace("&&", "&").left(3), "R&D");

  // Both entry loads are held; A's entries came back normally in `open()`.
  f.service.on("GET", itemsPath(b), FakeAnswer::hold());
  f.service.on("GET", itemsPath(c), FakeAnswer::hold());
  click(chip(b));
  ASSERT_TRUE(f.service.waitForHeld(1));
  click(chip(c));
  ASSERT_TRUE(f.service.waitForHeld(2));
  const QByteArray entry = words() ? R"({"id":%1,"word":"w%1"})" : R"({"id":%1,"sentence":"s%1"})";
  const auto items = [&](std::initializer_list<int> ids) {
    QByteArrayList list;
    for (int id : ids) list.append(QByteArray(entry).replace("%1", QByteArray::number(id)));
    return FakeAnswer(200, "{\"items\":[" + list.join(',') + "]}");
  };
  // The oldest held request is B's: its answer comes after C was chosen.
  ASSERT_TRUE(f.service.releaseOldest(items({901})));
  QTest::qWait(200);
  EXPECT_TRUE(page->loading()) << "B's late answer must not end the wait for C";
  EXPECT_TRUE(chip(c)->isChecked());
  // While C loads, the list is hidden instead of still showing A's rows with working remove
  // buttons.
  EXPECT_FALSE(shown(f, name("items"))) << "A's entries, with live remove buttons, under C";
  // C's own answer, with three entries, ends the wait.
  ASSERT_TRUE(f.service.releaseOldest(items({951, 952, 953})));
  ASSERT_TRUE(waitUntil([&] { return !page->loading(); }));
  EXPECT_EQ(rows(), 3);
  EXPECT_EQ(page->selectedNotebookId(), c);
}

// By keyboard: Tab reaches the notebook chips before the list below them, and the list shows its
// ring on its first row as soon as it takes the focus, before any arrow.
TEST_P(NotebookScreens, TabReachesTheChipsBeforeTheListWhichShowsItsCurrentRow) {
  const qint64 a = books().addNotebook("A", true);
  const qint64 b = books().addNotebook("B");
  books().addItems(a, 3);
  open();
  // The offscreen window must be active, or focus and Tab go nowhere.
  QApplication::setActiveWindow(f.view.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(f.view.get()));
  QWidget* create = f.find(name("create"));
  create->setFocus(Qt::TabFocusReason);
  QList<QWidget*> walk;
  // At most 20 Tab presses, stopping once the list has focus. `walk` records every widget passed
  // on the way.
  for (int i = 0; i < 20 && QApplication::focusWidget() != list(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    walk.append(QApplication::focusWidget());
  }
  ASSERT_EQ(QApplication::focusWidget(), list());
  EXPECT_TRUE(walk.contains(chip(a)) && walk.contains(chip(b))) << "the chips come before the list";
  // The first chip is reached before the search field as well.
  EXPECT_TRUE(walk.indexOf(chip(a)) < walk.indexOf(f.find(name("search"))));

  // Focus alone sets a current row without selecting it.
  ASSERT_TRUE(list()->currentIndex().isValid());
  EXPECT_EQ(list()->currentIndex().row(), 0);
  EXPECT_TRUE(list()->selectionModel()->selectedIndexes().isEmpty()) << "nothing chosen by the focus";
  // A repaint before the grab, so the ring drawn for the new focus is in the image.
  list()->viewport()->repaint();
  const QImage shot = list()->viewport()->grab().toImage();
  const QRect first = list()->visualRect(list()->model()->index(0, 0));
  const QColor ring = focusRingOf(list());
  // Counts pixels within a summed channel distance of 23 from the ring colour. For example,
  // differences of 10, 8 and 5 count, while 10, 8 and 6 do not.
  const auto ringPixels = [&](const QRect& rect) {
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
      for (int x = rect.left(); x <= rect.right(); ++x) {
        const QColor c = shot.pixelColor(x, y);
        count += std::abs(c.red() - ring.red()) + std::abs(c.green() - ring.green()) +
                     std::abs(c.blue() - ring.blue()) < 24;
      }
    return count;
  };
  // The rows' left edge holds nothing but the ring (the badge and texts start further in).
  const auto leftEdge = [](const QRect& row) { return QRect(row.left(), row.top(), 6, row.height()); };
  // In the 6-pixel strip at the first row's left edge, more than half the row's height must match
  // the ring. The second row's strip must have none.
  EXPECT_GT(ringPixels(leftEdge(first)), first.height() / 2) << "the ring runs round the first row";
  EXPECT_EQ(ringPixels(leftEdge(list()->visualRect(list()->model()->index(1, 0)))), 0);
}

// The names become test suffixes. The destinations 3 and 5 are the same ones the single-kind tests
// below pass to `f.open`.
INSTANTIATE_TEST_SUITE_P(Kinds, NotebookScreens,
                         testing::Values(KindCase{"Vocabulary", 3, FakeNotebooks::Kind::vocabulary},
                                         KindCase{"Sentences", 5, FakeNotebooks::Kind::sentences}),
                         [](const testing::TestParamInfo<KindCase>& info) { return info.param.name; });

TEST(VocabularyScreen, EntryLinesAndOperationsThatFailStillReload) {
  ShellToolsFixture f;
  const qint64 a = f.vocabulary.addNotebook("A");
  // One entry with its fields set and one with only a word, so the second line of the text shows
  // its defaults as zeros.
  f.vocabulary.addItem(a, {{"word", "über"}, {"dictionary_status", "resolved"}, {"mastery_level", 2}});
  f.vocabulary.addItem(a, {{"word", "pending"}});
  auto* page = f.open<VocabularyPage>(3);
  ASSERT_TRUE(waitUntil([&] { return !page->loading() && page->itemList()->model()->rowCount() == 2; }));
  QAbstractItemModel* model = page->itemList()->model();
  // The model text is the word, a newline, then the mastery level and review count.
  EXPECT_EQ(model->index(0, 0).data().toString(), "über\n掌握 2 · 复习 0 次");
  EXPECT_EQ(model->index(1, 0).data().toString(), "pending\n掌握 0 · 复习 0 次");

  // Remove pressed twice quickly: two DELETEs, each with its own report.
  const QRect rect = page->itemList()->visualRect(model->index(0, 0));
  const QPoint zone(rect.right() - 28, rect.center().y());
  QTest::mouseClick(page->itemList()->viewport(), Qt::LeftButton, {}, zone);
  QTest::mouseClick(page->itemList()->viewport(), Qt::LeftButton, {}, zone);
  // Counted by path prefix, since the second DELETE's id depends on which entry sits at row 0 when
  // it lands.
  ASSERT_TRUE(waitUntil([&] {
    int removals = 0;
    for (const FakeRequest& r : f.service.requests())
      removals += r.method == "DELETE" && r.path.startsWith("/api/v1/vocabulary/items/") ? 1 : 0;
    return removals == 2;
  }));

  // A refused make-current still reloads the notebooks.
  ASSERT_TRUE(waitUntil([&] { return !page->loading(); }));
  f.service.on("PATCH", QStringLiteral("/api/v1/vocabulary/notebooks/1"),
               FakeAnswer(422, R"({"code":"VALIDATION_FAILED"})"));
  const int loads = f.service.count("GET", QStringLiteral("/api/v1/vocabulary/notebooks"));
  // A was added without the current flag, so its make-current button is shown.
  click(page->findChild<QPushButton*>(QStringLiteral("vocabulary-make-current")));
  EXPECT_TRUE(f.waitForSnack("提交内容不完整或格式不正确"));
  // Despite the 422, one more notebook-list GET follows.
  EXPECT_TRUE(waitUntil([&] {
    return f.service.count("GET", QStringLiteral("/api/v1/vocabulary/notebooks")) == loads + 1;
  }));
}

TEST(SentencesScreen, EntryLinesAndAFailedAddThatDoesNotReload) {
  ShellToolsFixture f;
  const qint64 a = f.sentences.addNotebook("A", true);
  // An empty translation and a source. The first entry's second line shows a placeholder for the
  // translation and then the source.
  f.sentences.addItem(a, {{"sentence", "Hello."}, {"translation", ""}, {"source", "BBC"}});
  f.sentences.addItem(a, {{"sentence", "Bye."}, {"translation", "再见。"}});
  auto* page = f.open<SentencesPage>(5);
  ASSERT_TRUE(waitUntil([&] { return !page->loading() && page->itemList()->model()->rowCount() == 2; }));
  QAbstractItemModel* model = page->itemList()->model();
  EXPECT_EQ(model->index(0, 0).data().toString(), "Hello.\n暂无翻译 · 来源：BBC");
  // A translation alone fills the second line with no separator.
  EXPECT_EQ(model->index(1, 0).data().toString(), "Bye.\n再见。");

  const int loads = f.service.count("GET", QStringLiteral("/api/v1/sentences/notebooks/1/items"));
  click(page->findChild<QPushButton*>(QStringLiteral("sentences-add")));
  QDialog* dialog = f.dialog(QStringLiteral("sentences-add-dialog"));
  ASSERT_NE(dialog, nullptr);
  // Differs from a stored sentence only in case. The page answers with an already-saved snack
  // instead of a new entry.
  dialog->findChild<QPlainTextEdit*>(QStringLiteral("sentences-add-dialog-field-0"))->setPlainText("hello.");
  click(dialog->findChild<QPushButton*>(QStringLiteral("dialog-accept")));
  EXPECT_TRUE(f.waitForSnack("这个句子已经收藏"));
  // Time for a reload to start if one were going to, before the count is compared.
  QTest::qWait(100);
  EXPECT_EQ(f.service.count("GET", QStringLiteral("/api/v1/sentences/notebooks/1/items")), loads);
}
