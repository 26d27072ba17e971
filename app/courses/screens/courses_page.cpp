/*
 * Shows the paged, filtered list of courses and opens a course's detail page. Each load reads the
 * search text and filters, calls the public or the account endpoint depending on the session, and
 * stamps itself with a generation number so that only the latest answer changes the list.
 * rebuildCards turns the loaded items into cards and keeps keyboard focus on the same course,
 * while render derives every button's enabled and visible state from the page's fields. The page
 * loads nothing until it is first shown and knows the session; after that, a change of account
 * clears the list and starts again from the first page.
 */
#include "courses/screens/courses_page.h"

#include <QApplication>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QUrl>
#include <QTimer>
#include <QVBoxLayout>

#include "base/errors.h"
#include "courses/screens/course_detail_page.h"
#include "courses/screens/course_account_key.h"
#include "session/api_client.h"
#include "session/api_exception.h"
#include "session/app_state.h"
#include "session/screens/app_scope.h"
#include "ui/accessibility.h"
#include "ui/app_bar.h"
#include "ui/card.h"
#include "ui/keyboard_focus.h"
#include "ui/tab_order.h"
#include "ui/field_label.h"
#include "ui/labels.h"
#include "ui/navigator.h"
#include "ui/progress_bars.h"
#include "ui/scroll_column.h"
#include "ui/style.h"
#include "ui/text_limits.h"

namespace {

// A linear search of a key–label table; an unknown key gives an empty label, so a course with an
// unlisted category shows only the separator and its level.
QString labelOf(const QList<QPair<QString, QString>>& table, const QString& key) {
  for (const auto& [k, label] : table)
    if (k == key) return label;
  return {};
}

// Keys and values percent-encoded as a URI query, in the order given.
QString encodedQuery(const QList<QPair<QString, QString>>& items) {
  // Example: {"q", "a b"} and {"level", ""} give "q=a%20b&level="; an empty value is still sent,
  // with nothing after the "=".
  QStringList parts;
  for (const auto& [key, value] : items)
    parts.append(QString::fromLatin1(QUrl::toPercentEncoding(key) + '=' +
                                     QUrl::toPercentEncoding(value)));
  return parts.join(u'&');
}

// Counts are shown as they come: a number as written, text unchanged.
QString shownValue(const JsonValue& value) {
  // A null or other value gives empty text; a real such as 2.5 shows as "2.5".
  if (value.isString()) return value.toString();
  if (value.isInteger()) return QString::number(value.toInt64());
  if (value.isReal()) return QString::number(value.toDouble());
  return {};
}

}  // namespace

// The keys are the values sent as "category" and the labels are shown both in the topic box and on
// each card; the table is built once and shared by all callers.
const QList<QPair<QString, QString>>& CoursesPage::topics() {
  static const QList<QPair<QString, QString>> table{
      {QStringLiteral("daily"), QStringLiteral(u"日常表达")},
      {QStringLiteral("travel"), QStringLiteral(u"旅行出行")},
      {QStringLiteral("work"), QStringLiteral(u"工作交流")},
      {QStringLiteral("study"), QStringLiteral(u"学习提升")},
      {QStringLiteral("other"), QStringLiteral(u"其他")}};
  return table;
}

const QList<QPair<QString, QString>>& CoursesPage::levels() {
  static const QList<QPair<QString, QString>> table{
      {QStringLiteral("beginner"), QStringLiteral(u"入门")},
      {QStringLiteral("intermediate"), QStringLiteral(u"进阶")},
      {QStringLiteral("advanced"), QStringLiteral(u"高级")}};
  return table;
}

// Only the widgets are built here; the render at the end sets their initial states, and the first
// load waits for showEvent.
CoursesPage::CoursesPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("courses-page"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new ScrollColumn(kCourseColumnWidth, this);
  scroll->setPadding(24, 20);
  outer->addWidget(scroll);
  QWidget* host = scroll->columnWidget();
  QVBoxLayout* column = scroll->column();
  column->setSpacing(12);

  // The desktop has no pull gesture: the refresh button and F5 reload the page shown.
  auto* titleRow = new QHBoxLayout();
  titleRow->addWidget(styledLabel(QStringLiteral(u"在线课程"), "headlineSmall", host), 1);
  _reload = iconButton(style::glyph::kRefresh, QStringLiteral(u"刷新"), host);
  _reload->setObjectName(QStringLiteral("courses-reload"));
  // The refresh button reloads the page shown, at the current offset, with whatever the filter
  // fields hold now.
  connect(_reload, &QToolButton::clicked, this, [this] { (void)load(_offset); });
  titleRow->addWidget(_reload);
  column->addLayout(titleRow);
  auto* reloadKey = new QShortcut(QKeySequence(Qt::Key_F5), this);
  // F5 works only while the focus is inside this page.
  reloadKey->setContext(Qt::WidgetWithChildrenShortcut);
  connect(reloadKey, &QShortcut::activated, this, [this] {
    // Render disables the refresh button during a load, but the shortcut is not disabled, so it
    // checks the loading flag itself.
    if (!_loading) (void)load(_offset);
  });
  _guestLine = wrappedLabel(QStringLiteral(u"无需登录即可体验；登录后的学习会保存到账号。"),
                            "bodyMedium", host, "muted");
  _guestLine->setObjectName(QStringLiteral("courses-guest"));
  column->addWidget(_guestLine);

  _search = new QLineEdit(host);
  column->addWidget(fieldLabel(QStringLiteral(u"搜索课程"), _search, host));
  _search->setObjectName(QStringLiteral("courses-search"));
  _search->setPlaceholderText(QStringLiteral(u"课程名称或介绍"));
  limitTyping(_search, kMaxSearchLength);
  // Return starts the search again from the first page; typing alone loads nothing.
  connect(_search, &QLineEdit::returnPressed, this, [this] { (void)load(0); });
  keyboard::setPrimaryField(this, _search);
  column->addWidget(_search);

  auto* filters = new QHBoxLayout();
  filters->setSpacing(12);
  _topic = new QComboBox(host);
  _topic->setObjectName(QStringLiteral("courses-topic"));
  _topic->setToolTip(QStringLiteral(u"主题"));
  accessibility::nameField(_topic, QStringLiteral(u"主题"));
  _topic->addItem(QStringLiteral(u"全部主题"), QString());
  for (const auto& [key, label] : topics()) _topic->addItem(label, key);
  // "activated" fires only on the learner's choice. The first item, "all topics", carries an empty
  // key, which is sent as an empty category.
  connect(_topic, &QComboBox::activated, this, [this](int index) {
    _category = _topic->itemData(index).toString();
    (void)load(0);
  });
  filters->addWidget(_topic);
  _levelBox = new QComboBox(host);
  _levelBox->setObjectName(QStringLiteral("courses-level"));
  _levelBox->setToolTip(QStringLiteral(u"难度"));
  accessibility::nameField(_levelBox, QStringLiteral(u"难度"));
  _levelBox->addItem(QStringLiteral(u"全部难度"), QString());
  for (const auto& [key, label] : levels()) _levelBox->addItem(label, key);
  connect(_levelBox, &QComboBox::activated, this, [this](int index) {
    _level = _levelBox->itemData(index).toString();
    (void)load(0);
  });
  filters->addWidget(_levelBox);
  _favorites = new QPushButton(QStringLiteral(u"只看收藏"), host);
  _favorites->setObjectName(QStringLiteral("courses-favorites"));
  _favorites->setProperty("chip", true);
  _favorites->setCheckable(true);
  // The chip's checked state is also set by render from _favoritesOnly, so a session change that
  // resets the flag unchecks the chip.
  connect(_favorites, &QPushButton::clicked, this, [this](bool on) {
    _favoritesOnly = on;
    (void)load(0);
  });
  filters->addWidget(_favorites);
  _filter = themedButton(QStringLiteral(u"筛选课程"), "tonal", host);
  _filter->setObjectName(QStringLiteral("courses-filter"));
  // Applies the current search text and filters from the first page.
  connect(_filter, &QPushButton::clicked, this, [this] { (void)load(0); });
  filters->addWidget(_filter);
  filters->addStretch(1);
  column->addLayout(filters);

  _progress = thinProgressBar(QStringLiteral("courses-progress"), QStringLiteral(u"课程加载进度"), host);
  column->addWidget(_progress);

  _errorRow = new QWidget(host);
  auto* errorLayout = new QHBoxLayout(_errorRow);
  errorLayout->setContentsMargins(0, 0, 0, 0);
  _errorLabel = wrappedLabel(QString(), "bodyMedium", _errorRow, "error");
  _errorLabel->setObjectName(QStringLiteral("courses-error"));
  errorLayout->addWidget(_errorLabel, 1);
  auto* retry = themedButton(QStringLiteral(u"重试"), "text", _errorRow);
  retry->setObjectName(QStringLiteral("courses-retry"));
  // Retry loads the offset of the last list that was shown.
  connect(retry, &QPushButton::clicked, this, [this] { (void)load(_offset); });
  errorLayout->addWidget(retry, 0, Qt::AlignVCenter);
  column->addWidget(_errorRow);

  _empty = wrappedLabel(QStringLiteral(u"没有符合条件的课程，请调整筛选条件。"), "bodyMedium", host,
                        "muted");
  _empty->setObjectName(QStringLiteral("courses-empty"));
  column->addWidget(_empty);

  _cards = new QVBoxLayout();
  _cards->setSpacing(12);
  column->addLayout(_cards);

  auto* pager = new QHBoxLayout();
  _previous = themedButton(QStringLiteral(u"上一页"), "outlined", host);
  _previous->setObjectName(QStringLiteral("courses-previous"));
  // Render disables this button at offset 0, so the offset never goes below zero from here.
  connect(_previous, &QPushButton::clicked, this, [this] { (void)load(_offset - kPageSize); });
  pager->addWidget(_previous);
  pager->addStretch(1);
  _page = styledLabel(QString(), "bodyMedium", host);
  _page->setObjectName(QStringLiteral("courses-page-number"));
  pager->addWidget(_page);
  pager->addStretch(1);
  _next = themedButton(QStringLiteral(u"下一页"), "outlined", host);
  _next->setObjectName(QStringLiteral("courses-next"));
  connect(_next, &QPushButton::clicked, this, [this] { (void)load(_offset + kPageSize); });
  pager->addWidget(_next);
  // The pager's buttons keep the focus across the page they load, rather than handing it to the
  // search field at the top.
  keyboard::waitForOwnReturn(_previous);
  keyboard::waitForOwnReturn(_next);
  column->addLayout(pager);
  column->addStretch(1);
  render();
}

CoursesPage::~CoursesPage() { ++_generation; }

// AppScope is looked up only on the first show, once the page sits in a window tree; the _shown
// guard keeps the connection from being added again on later shows.
void CoursesPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (_shown) return;
  _shown = true;
  if (AppState* state = AppScope::maybeOf(this)) {
    connect(state, &AppState::changed, this, &CoursesPage::sessionChanged);
    sessionChanged();
  }
}

// AppState::changed fires on any session change, but only a new account key resets the page. The
// old account's cards are removed at once rather than left until the answer arrives, and the
// favourites filter is dropped since guests cannot use it.
void CoursesPage::sessionChanged() {
  AppState* state = AppScope::maybeOf(this);
  if (!state) return;
  const QString key = courseAccountKey(*state);
  if (_accountKey == key) return;
  _accountKey = key;
  _guest = key == QLatin1String("guest");
  _favoritesOnly = false;
  _items.clear();
  rebuildCards();
  (void)load(0);
}

// Each call takes a new generation and supersedes any load still waiting. The offset is committed
// only together with a successful answer, so a failed load leaves the page number and the pager at
// the list still shown.
OwnedTask<> CoursesPage::load(int offset) {
  AppState* state = AppScope::maybeOf(this);
  if (!state) co_return;
  const int generation = ++_generation;
  _loading = true;
  _error.reset();
  render();
  const QString query = encodedQuery({
      {QStringLiteral("q"), _search->text().trimmed()},
      {QStringLiteral("category"), _category},
      {QStringLiteral("level"), _level},
      {QStringLiteral("favorites"),
       !_guest && _favoritesOnly ? QStringLiteral("true") : QStringLiteral("false")},
      {QStringLiteral("limit"), QString::number(kPageSize)},
      {QStringLiteral("offset"), QString::number(offset)},
  });
  try {
    ApiClient::RequestOptions options;
    // Guests use the public path without authentication; signed-in users use the account path,
    // whose items carry completion and resume fields.
    options.authenticated = !_guest;
    const QString path =
        (_guest ? QStringLiteral("/api/v1/public/courses?") : QStringLiteral("/api/v1/courses?")) +
        query;
    const JsonValue answer = co_await state->api().request(path, options);
    // A malformed answer is thrown and handled like any other failure below.
    if (!answer.isObject() || !answer[QStringLiteral("items")].isArray())
      throw FormatException(QStringLiteral("course list without items"));
    if (generation == _generation) {
      QList<JsonObject> items;
      for (const JsonValue& item : answer[QStringLiteral("items")].toArray())
        if (item.isObject()) items.append(item.toObject());
      _items = std::move(items);
      _offset = offset;
      const JsonValue& more = answer[QStringLiteral("has_more")];
      // Only a JSON boolean true means another page exists; a missing or differently typed value
      // ends the paging.
      _hasMore = more.isBool() && more.toBool();
      rebuildCards();
    }
  } catch (...) {
    if (generation == _generation) _error = errorMessage(std::current_exception());
  }
  // A superseded load leaves the loading flag and the screen to the newer load.
  if (generation != _generation) co_return;
  _loading = false;
  render();
  // A pager's button shut at the first or the last page hands the focus to the page's first card,
  // once the new cards are shown (when the event loop turns).
  QTimer::singleShot(0, this, [this, generation] {
    if (generation != _generation) return;  // a later load has the pager now
    // rebuildCards gives each card one button, the one that opens the course; it is looked for on
    // the first card.
    QPushButton* first = _cardWidgets.isEmpty() ? nullptr : _cardWidgets.first()->findChild<QPushButton*>();
    // The whole card in view, its title with its button.
    if (first && (keyboard::passFocus(_next, first) || keyboard::passFocus(_previous, first)))
      revealInScrollArea(_cardWidgets.first());
  });
}

// The detail page is pushed on the navigator found from this widget; after that await, the page
// shown is loaded again so that its completed counts and resume buttons are fetched anew.
OwnedTask<> CoursesPage::open(qint64 courseId) {
  Navigator* navigator = Navigator::of(this);
  if (!navigator) co_return;
  co_await navigator->push(new CourseDetailPage(courseId));
  co_await load(_offset);
}

// The focused widget is matched by object name, which comes from the course id, so
// "course-open-42" finds the new card's button for course 42.
void CoursesPage::rebuildCards() {
  // A card's button with the focus (the learner's way back from a course) hands it to the same
  // course's new button, or to the search field when the course is no longer listed.
  QString focusedName;
  const QWidget* focus = QApplication::focusWidget();
  for (const QWidget* card : std::as_const(_cardWidgets))
    if (focus && card->isAncestorOf(focus)) focusedName = focus->objectName();
  // The old cards are deleted right away, which is why the focused name is taken first.
  qDeleteAll(_cardWidgets);
  _cardWidgets.clear();
  QWidget* host = _empty->parentWidget();
  for (const JsonObject& item : _items) {
    auto* card = new Card(host, 16);
    const JsonValue& id = item.value(QStringLiteral("id"));
    card->setObjectName(QStringLiteral("course-card-%1").arg(shownValue(id)));
    QVBoxLayout* body = card->body();
    body->setSpacing(6);
    body->addWidget(wrappedLabel(item.value(QStringLiteral("title")).toString(), "titleLarge", card));
    QLabel* tags = styledLabel(QString(), "labelLarge", card, "primary");
    accessibility::setShownText(tags, labelOf(topics(), item.value(QStringLiteral("category")).toString()) +
                                          QStringLiteral(u" · ") +
                                          labelOf(levels(), item.value(QStringLiteral("level")).toString()));
    body->addWidget(tags);
    body->addWidget(wrappedLabel(item.value(QStringLiteral("description")).toString(), "bodyMedium",
                                 card, "muted"));
    // For a signed-in user this reads, for example, "12 课时 · 已完成 3 课时"; a guest sees only the
    // lesson count.
    QString counts = QStringLiteral(u"%1 课时").arg(shownValue(item.value(QStringLiteral("lesson_count"))));
    if (!_guest) {
      counts += QStringLiteral(u" · 已完成 %1 课时")
                    .arg(shownValue(item.value(QStringLiteral("completed_count"))));
    }
    QLabel* countsLabel = styledLabel(QString(), "bodySmall", card, "muted");
    accessibility::setShownText(countsLabel, counts);
    body->addWidget(countsLabel);
    const JsonValue& resume = item.value(QStringLiteral("resume_lesson_id"));
    // A guest always gets the trial label; for a signed-in user a null resume lesson means the
    // course has not been started.
    const QString action = _guest          ? QStringLiteral(u"体验课程")
                           : resume.isNull() ? QStringLiteral(u"进入课程")
                                             : QStringLiteral(u"继续学习");
    auto* button = themedButton(action, "", card);
    button->setObjectName(QStringLiteral("course-open-%1").arg(shownValue(id)));
    // One of many alike: the name says which course.
    button->setAccessibleName(action + QStringLiteral(u"：") + item.value(QStringLiteral("title")).toString());
    // A course without an integer id cannot be opened, so its button is disabled rather than given
    // a handler.
    if (id.isInteger()) {
      connect(button, &QPushButton::clicked, this, [this, courseId = id.toInt64()] {
        (void)open(courseId);
      });
    } else {
      button->setEnabled(false);
    }
    body->addWidget(button, 0, Qt::AlignLeft);
    _cards->addWidget(card);
    _cardWidgets.append(card);
  }
  // The new cards come before the pager below them, as they read.
  keyboard::followLayoutOrder(this);
  if (focusedName.isEmpty()) return;
  if (auto* again = findChild<QWidget*>(focusedName)) again->setFocus(Qt::OtherFocusReason);
  else keyboard::focusPrimaryField(this);
}

// Every state here is derived from the page's fields, so it is called after each change to them.
void CoursesPage::render() {
  _guestLine->setVisible(_guest);
  _topic->setEnabled(!_loading);
  _levelBox->setEnabled(!_loading);
  _favorites->setVisible(!_guest);
  _favorites->setEnabled(!_loading);
  _favorites->setChecked(_favoritesOnly);
  _filter->setEnabled(!_loading);
  _reload->setEnabled(!_loading);
  _progress->setVisible(_loading);
  _errorRow->setVisible(_error.has_value());
  _errorLabel->setText(_error.value_or(QString()));
  // The empty-list message shows only when a load finished without an error and returned no items.
  _empty->setVisible(!_loading && !_error && _items.isEmpty());
  _previous->setEnabled(!_loading && _offset != 0);
  _next->setEnabled(!_loading && _hasMore);
  // The page number is the offset in whole pages plus one, so an offset of two pages shows page 3.
  _page->setText(QStringLiteral(u"第 %1 页").arg(_offset / kPageSize + 1));
}
