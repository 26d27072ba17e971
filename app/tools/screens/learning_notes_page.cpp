/*
 * Shows the signed-in account's learning notes as cards, fetched page by page from the notes
 * endpoint with the trimmed search text sent as q. fetchNotes either replaces the list or appends
 * the next page after the last note shown. rebuildNotes turns _notes into cards, and render only
 * shows, hides or enables widgets from the state flags. _fetchCount goes up on each fetch, on
 * account reset and in the destructor, so a fetch that answers after a newer one has started drops
 * its answer. removeNote asks for confirmation, deletes on the service and then drops matching ids
 * locally without fetching again.
 */
#include "tools/screens/learning_notes_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/errors.h"
#include "courses/screens/course_detail_page.h"
#include "session/api_exception.h"
#include "session/api_path.h"
#include "tools/learning_values.h"
#include "tools/screens/tool_screen_parts_p.h"
#include "ui/awaitable_dialog.h"
#include "ui/card.h"
#include "ui/form_field.h"
#include "ui/labels.h"
#include "ui/navigator.h"
#include "ui/progress_bars.h"
#include "ui/text_limits.h"

namespace {
// Base path for both calls: a query string is appended for the list, and "/<id>" for a delete.
const QString kNotesPath = QStringLiteral("/api/v1/learning/notes");
// Longest search text the field accepts while typing.
constexpr int kSearchLength = 100;
}  // namespace

// The shared account frame's refresh action starts a fresh first-page fetch through load.
LearningNotesPage::LearningNotesPage(QWidget* parent) : QWidget(parent), OwnedLearningState(this) {
  setObjectName(QStringLiteral("learning-notes-page"));
  const AccountPage frame = buildAccountPage(
      this,
      {QStringLiteral(u"学习笔记"), QStringLiteral(u"刷新笔记"), QStringLiteral("learning-notes"),
       QStringLiteral(u"请登录后查看自己的学习笔记。")},
      [this] { load(); });
  // Kept so render can enable refresh and show the sign-in hint for a guest.
  _refresh = frame.refresh;
  _signInHint = frame.signInHint;
  QWidget* host = frame.host;
  QVBoxLayout* column = frame.column;

  auto* searchRow = new QHBoxLayout();
  searchRow->setSpacing(12);
  _search = new FormField(QStringLiteral(u"搜索学习笔记"), host);
  _search->setFieldName(QStringLiteral("learning-notes-search"));
  limitTyping(_search->edit(), kSearchLength);
  // Enter here and the search button both fetch the first page for the current text, so the new
  // results replace the list instead of being appended.
  connect(_search->edit(), &QLineEdit::returnPressed, this, [this] { load(); });
  searchRow->addWidget(_search, 1);
  _searchButton = themedButton(QStringLiteral(u"搜索"), "tonal", host);
  _searchButton->setObjectName(QStringLiteral("learning-notes-search-button"));
  connect(_searchButton, &QPushButton::clicked, this, [this] { load(); });
  searchRow->addWidget(_searchButton, 0, Qt::AlignBottom);
  column->addLayout(searchRow);

  _progress = thinProgressBar(QStringLiteral("learning-notes-progress"), QStringLiteral(u"学习笔记加载进度"), host);
  column->addWidget(_progress);
  _errorLabel = errorLine(host, QStringLiteral("learning-notes-error"));
  column->addWidget(_errorLabel);
  _emptyLabel = wrappedLabel(QStringLiteral(u"还没有笔记，可以在课程逐句学习中记录自己的理解。"),
                             "bodyMedium", host, "muted");
  _emptyLabel->setObjectName(QStringLiteral("learning-notes-empty"));
  column->addWidget(_emptyLabel);
  _list = new QVBoxLayout();
  _list->setSpacing(12);
  column->addLayout(_list);
  _more = themedButton(QStringLiteral(u"加载更多"), "outlined", host);
  _more->setObjectName(QStringLiteral("learning-notes-more"));
  // Requests the page that comes before the last note shown, and keeps the notes already listed.
  connect(_more, &QPushButton::clicked, this, [this] { (void)fetchNotes(true); });
  column->addWidget(_more, 0, Qt::AlignHCenter);
  column->addStretch(1);
  // First render: no notes, not loading and no error, so the empty label shows and "more" is
  // hidden.
  render();
}

// The count no longer matches the number that a suspended fetch holds.
LearningNotesPage::~LearningNotesPage() { ++_fetchCount; }

// Also bumps the count, so a fetch still running for the previous account cannot fill the cleared
// list; rebuildNotes removes the old cards.
void LearningNotesPage::resetAccount() {
  _notes.clear();
  _search->edit()->clear();
  _loading = _removing = _hasMore = false;
  _error.reset();
  ++_fetchCount;
  rebuildNotes();
}

void LearningNotesPage::load() { (void)fetchNotes(false); }

// A guest returns here without touching any state. The binding and the fetch number are taken
// before the request so the answer can be checked against them afterwards.
OwnedTask<> LearningNotesPage::fetchNotes(bool append) {
  if (!accountId()) co_return;
  const Binding bound = binding();
  const int fetch = ++_fetchCount;
  _loading = true;
  _error.reset();
  render();

  // Example: search "  verb " with the last note's id 42 and append on gives q=verb&before=42.
  // Without append, only q is sent.
  std::vector<std::pair<QString, QString>> query{{QStringLiteral("q"), _search->text().trimmed()}};
  if (append && !_notes.isEmpty())
    query.emplace_back(QStringLiteral("before"), shownText(_notes.at(_notes.size() - 1)["id"]));
  const ServiceAnswer page =
      co_await askService(*this, kNotesPath + u'?' + formQuery(query), JsonValue::Type::Object);
  // A stale answer leaves _loading as the newer fetch set it, so that fetch alone ends the
  // spinner.
  if (!bound.current() || fetch != _fetchCount) co_return;
  // A page without its list is a failed load, not an account without notes.
  if (page.value && !(*page.value)["items"].isArray()) {
    _error = errorMessage(FormatException(QStringLiteral("notes without items")));
  } else if (page.value) {
    if (!append) _notes.clear();
    for (const JsonValue& note : (*page.value)["items"].toArray()) _notes.append(note);
    const JsonValue& more = (*page.value)["has_more"];
    // Only a real boolean true counts; a missing or non-boolean has_more hides "加载更多".
    _hasMore = more.isBool() && more.toBool();
    rebuildNotes();
  } else {
    // On failure the notes already shown stay, and the error appears beside them.
    _error = page.failure;
  }
  _loading = false;
  render();
}

// note is a copy, so it still carries the id after rebuildNotes replaces the card that asked for
// the delete.
OwnedTask<> LearningNotesPage::removeNote(JsonValue note) {
  // _removing is set only after confirmation, so this only blocks a second delete while a request
  // is in flight.
  if (_removing) co_return;
  const Binding bound = binding();
  const bool confirmed = co_await openConfirmDialog(
      this, {QStringLiteral(u"删除学习笔记？"), QStringLiteral(u"这条笔记会从账号中删除。"),
             QStringLiteral(u"删除"), QStringLiteral(u"保留"), true});
  // A declined dialog, or an account binding that changed while the dialog was open, sends
  // nothing.
  if (!confirmed || !bound.current()) co_return;
  _removing = true;
  render();
  const JsonValue id = note["id"];
  const ServiceAnswer answer = co_await askService(
      *this, kNotesPath + u'/' + apiPathSegment(shownText(id)), std::nullopt, QStringLiteral("DELETE"));
  if (!bound.current()) co_return;
  if (!answer.value) {
    _error = answer.failure;
  } else {
    // Keeps every note whose id differs, in order. The next "more" then pages from the new last
    // note.
    JsonArray kept;
    for (const JsonValue& shown : _notes)
      if (!(shown["id"] == id)) kept.append(shown);
    _notes = std::move(kept);
    rebuildNotes();
  }
  _removing = false;
  render();
}

// Rebuilds every card from _notes. Object names carry the position, so they shift after a delete.
void LearningNotesPage::rebuildNotes() {
  clearLayout(_list);
  _deleteButtons.clear();
  // Cards share the content host with the "more" button.
  QWidget* host = _more->parentWidget();
  for (qsizetype i = 0; i < _notes.size(); ++i) {
    const JsonValue& note = _notes.at(i);
    auto* card = new Card(host, 18);
    card->setObjectName(QStringLiteral("learning-note-%1").arg(i));
    QVBoxLayout* body = card->body();
    body->setSpacing(6);
    // Only the exact string "ai" marks an AI explanation; every other source is labelled as the
    // learner's own note.
    const bool ai = note["source"].isString() && note["source"].toString() == u"ai";
    body->addWidget(wrappedLabel(shownText(note["course_title"]) +
                                     (ai ? QStringLiteral(u" · AI 讲解") : QStringLiteral(u" · 我的笔记")),
                                 "labelLarge", card, "primary"));
    body->addWidget(wrappedLabel(note["sentence"].toString(), "titleMedium", card));
    body->addWidget(wrappedLabel(note["translation"].toString(), "bodyMedium", card, "muted"));
    body->addWidget(selectableLine(note["content"].toString(), "bodyMedium", card));
    auto* actions = new QHBoxLayout();
    actions->setSpacing(8);
    const JsonValue& course = note["course_id"];
    // The return-to-course button appears only for an integer course_id. The id is captured by
    // value, and each click pushes a new detail page.
    if (course.isInteger()) {
      QPushButton* open = themedButton(QStringLiteral(u"返回课程"), "text", card);
      open->setObjectName(QStringLiteral("learning-note-open-%1").arg(i));
      connect(open, &QPushButton::clicked, this,
              [this, id = course.toInt64()] { Navigator::pushFrom(this, new CourseDetailPage(id)); });
      actions->addWidget(open);
    }
    QPushButton* remove = themedButton(QStringLiteral(u"删除笔记"), "text", card);
    remove->setObjectName(QStringLiteral("learning-note-delete-%1").arg(i));
    connect(remove, &QPushButton::clicked, this, [this, note] { (void)removeNote(note); });
    // Held as QPointer because clearLayout can delete these buttons, and render skips the null
    // ones.
    _deleteButtons.append(remove);
    actions->addWidget(remove);
    actions->addStretch(1);
    body->addLayout(actions);
    _list->addWidget(card);
  }
}

// Reads only state, so it can be called after any change.
void LearningNotesPage::render() {
  _signInHint->setVisible(!accountId());
  _refresh->setEnabled(!_loading);
  _searchButton->setEnabled(!_loading);
  _progress->setVisible(_loading);
  showOptional(_errorLabel, _error);
  // Hidden while loading and after an error, so a failed load never claims that the account has no
  // notes.
  _emptyLabel->setVisible(!_loading && _notes.isEmpty() && !_error);
  for (const QPointer<QPushButton>& button : _deleteButtons)
    if (button) button->setEnabled(!_removing);
  // Stays visible during a fetch but is disabled, so the next page cannot be requested twice.
  _more->setVisible(_hasMore);
  _more->setEnabled(!_loading);
}
