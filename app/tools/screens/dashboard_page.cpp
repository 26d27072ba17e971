/*
 * Builds the home overview page as two scroll columns, a guest welcome and a signed-in figures
 * view, and shows only one of them at a time. On its first show the page connects to
 * AppState::changed. Each change computes an account key, and when the key differs it clears the
 * loaded overview, bumps a generation counter and starts a load. loadOverview requests the
 * statistics overview with the local UTC offset, and stores the object or an error text only while
 * its generation is still current. render() derives the spinner, error card and figures from
 * _loading, _error and _overview, so each state change is followed by render(). MetricGrid and
 * WrapRow place their children by hand, with a height that follows the width.
 */
#include "tools/screens/dashboard_page.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "session/api_client.h"
#include "session/api_exception.h"
#include "session/app_state.h"
#include "session/screens/app_scope.h"
#include "tools/learning_values.h"
#include "tools/screens/tool_screen_parts_p.h"
#include "ui/accessibility.h"
#include "ui/card.h"
#include "ui/circular_spinner.h"
#include "ui/labels.h"
#include "ui/page_header.h"
#include "ui/pull_to_refresh.h"
#include "ui/scroll_column.h"
#include "ui/style.h"
#include "ui/theme.h"
#include "ui/theme_colors.h"

namespace dashboard_detail {

// A figure with its title and caption; the highlighted one is filled with the primary colour.
class MetricCard : public QWidget {
 public:
  // The card's object name is the prefix for its value and caption labels, so "dashboard-metric-0"
  // gives "dashboard-metric-0-value" and "dashboard-metric-0-caption".
  MetricCard(const QString& title, bool highlighted, const QString& name, QWidget* parent)
      : QWidget(parent), _highlighted(highlighted) {
    setObjectName(name);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(4);
    _title = styledLabel(title, "titleSmall", this);
    _value = styledLabel({}, "displaySmall", this);
    _value->setObjectName(name + QStringLiteral("-value"));
    QFont bold = _value->font();
    bold.setBold(true);
    _value->setFont(bold);
    _caption = wrappedLabel({}, "bodySmall", this);
    _caption->setObjectName(name + QStringLiteral("-caption"));
    column->addWidget(_title);
    // The stretch pushes the figure and caption to the bottom edge. Cards in one grid row share
    // one height, so their figures line up.
    column->addStretch(1);
    column->addWidget(_value);
    column->addWidget(_caption);
  }

  // Replaces both texts; render() calls this again after every successful load.
  void show(const QString& value, const QString& caption) {
    _value->setText(value);
    accessibility::setShownText(_caption, caption);
  }

 protected:
  // The layout's colours are known once the card sits below the appearance settings.
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    // Only the primary-filled card recolours its three labels with onPrimary, to contrast with the
    // fill painted in paintEvent. The style sheet is set again on every show, so it takes the
    // scheme in force at that time.
    if (!_highlighted) return;
    const QString ink = QStringLiteral("color: %1;").arg(style::css(schemeOf(this).onPrimary));
    for (QLabel* label : {_title, _value, _caption}) label->setStyleSheet(ink);
  }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset keeps the one-pixel outline stroke inside the widget's rect, so the
    // antialiased edge is not clipped.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), style::kCardRadius,
                        style::kCardRadius);
    const TovrinColorScheme& scheme = schemeOf(this);
    painter.fillPath(path, _highlighted ? scheme.primary : scheme.surfaceContainerLowest);
    // Only the plain card gets an outline; the highlighted one stands out by its fill.
    if (!_highlighted) {
      painter.setPen(scheme.outlineVariant);
      painter.drawPath(path);
    }
  }

 private:
  bool _highlighted;
  QLabel* _title;
  QLabel* _value;
  QLabel* _caption;
};

// Four cards in 4, 2 or 1 columns by the width it has, each as high as its width and ratio say.
class MetricGrid : public QWidget {
 public:
  // Cards are placed with setGeometry rather than a layout. The height-for-width policy lets the
  // parent layout ask heightForWidth, so the grid grows as its cards get taller.
  explicit MetricGrid(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }

  // Only records the card for placement. The card must already be a child of the grid, as the
  // constructor below makes it.
  void add(MetricCard* card) { _cards.append(card); }

  static int columnsFor(int width) { return DashboardPage::metricColumns(width); }
  int columns() const { return columnsFor(width()); }

  bool hasHeightForWidth() const override { return true; }
  // Rows round up. At width 800 there are 2 columns, so 4 cards make 2 rows. Each card is
  // (800−12)/2 = 394 wide and lround(394/1.55) = 254 high, giving 2·254 + 12 = 520.
  int heightForWidth(int width) const override {
    const int columns = columnsFor(width);
    const int rows = int((_cards.size() + columns - 1) / columns);
    return rows * cardHeight(width) + (rows - 1) * kGap;
  }
  // At 600 the grid has 2 columns of 294, each 190 high, so the hint is 392. At 200 there is one
  // column, and four cards of 83 plus three gaps make 368.
  QSize sizeHint() const override { return {600, heightForWidth(600)}; }
  QSize minimumSizeHint() const override { return {200, heightForWidth(200)}; }

 protected:
  // Card i goes to column i % columns and row i / columns. At width 1100 there are 4 columns of
  // (1100−36)/4 = 266, placed at x = 0, 278, 556 and 834. Pixels lost to integer division stay
  // empty on the right.
  void resizeEvent(QResizeEvent*) override {
    const int columns = this->columns();
    const int cardWidth = (width() - (columns - 1) * kGap) / columns;
    const int height = cardHeight(width());
    for (int i = 0; i < _cards.size(); ++i) {
      _cards[i]->setGeometry((i % columns) * (cardWidth + kGap), (i / columns) * (height + kGap),
                             cardWidth, height);
    }
  }

 private:
  static constexpr int kGap = 12;
  // A single column divides by 2.4 instead of 1.55, so a full-width card is shallower. For
  // example, width 400 gives lround(166.67) = 167.
  static int cardHeight(int width) {
    const int columns = columnsFor(width);
    const int cardWidth = (width - (columns - 1) * kGap) / columns;
    return int(std::lround(cardWidth / (columns == 1 ? 2.4 : 1.55)));
  }
  QList<MetricCard*> _cards;
};

// Fixed-width metrics in a row that wraps when it is narrower than all of them.
class WrapRow : public QWidget {
 public:
  // Uses the same height-for-width scheme as MetricGrid, but each item is 150 px wide and as tall
  // as the tallest item's sizeHint.
  explicit WrapRow(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  void add(QWidget* item) { _items.append(item); }

  bool hasHeightForWidth() const override { return true; }
  // max(0, rows − 1) keeps a row with no items at height 0. At width 400, perRow is 412/162 = 2,
  // so four items take 2 rows.
  int heightForWidth(int width) const override {
    const int perRow = this->perRow(width);
    const int rows = int((_items.size() + perRow - 1) / perRow);
    return rows * itemHeight() + std::max(0, rows - 1) * kGap;
  }
  // 4·150 + 3·12 = 636 is the width that holds all four items on one row.
  QSize sizeHint() const override { return {kItemWidth * 4 + kGap * 3, heightForWidth(kItemWidth * 4 + kGap * 3)}; }
  QSize minimumSizeHint() const override { return {kItemWidth, heightForWidth(kItemWidth)}; }

 protected:
  // Items stay left-aligned at their fixed width, and any spare width on the right stays empty.
  void resizeEvent(QResizeEvent*) override {
    const int perRow = this->perRow(width());
    for (int i = 0; i < _items.size(); ++i)
      _items[i]->setGeometry((i % perRow) * (kItemWidth + kGap), (i / perRow) * (itemHeight() + kGap), kItemWidth,
                             itemHeight());
  }

 private:
  static constexpr int kItemWidth = 150;
  static constexpr int kGap = 12;
  // Adding one gap to the width accounts for the last item having no gap after it: 636 gives
  // 648/162 = 4. The result is at least 1, even below 150 px.
  static int perRow(int width) { return std::max(1, (width + kGap) / (kItemWidth + kGap)); }
  // Read fresh from each item's sizeHint on every call, so longer value texts are measured when
  // the next placement happens.
  int itemHeight() const {
    int height = 0;
    for (QWidget* item : _items) height = std::max(height, item->sizeHint().height());
    return height;
  }
  QList<QWidget*> _items;
};

}  // namespace dashboard_detail

using dashboard_detail::MetricCard;
using dashboard_detail::MetricGrid;
using dashboard_detail::WrapRow;

namespace {

// The widest the content of both columns may grow.
constexpr int kMaxWidth = 1200;

// A missing or null count shows "0" rather than "null"; a number shows as its JSON text.
QString countText(const JsonValue& value) { return shownText(value, QStringLiteral("0")); }

}  // namespace

// Both columns are built here. _accountKey is still unset, so the render() at the end shows the
// guest column until the first show runs dependenciesChanged.
DashboardPage::DashboardPage(std::function<void()> onOpenVocabulary,
                             std::function<void()> onOpenCourses, QWidget* parent)
    : QWidget(parent),
      _onOpenVocabulary(std::move(onOpenVocabulary)),
      _onOpenCourses(std::move(onOpenCourses)) {
  setObjectName(QStringLiteral("dashboard-page"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);

  // The guest's welcome.
  _guest = new ScrollColumn(kMaxWidth, this);
  _guest->setObjectName(QStringLiteral("dashboard-guest"));
  _guest->column()->addWidget(new PageHeader(
      QStringLiteral("WELCOME"), QStringLiteral("先从首页逛逛"),
      QStringLiteral("宽屏左侧、窄屏底部是原来的学习菜单。课程、查词和本地媒体可以直接使用，单词本、复习和句子本登录后保存。"),
      nullptr, _guest));
  // The button exists only when the shell passed this callback; the lambda calls the stored
  // function.
  if (_onOpenCourses) {
    QPushButton* courses = themedButton(QStringLiteral("去看课程"), "", _guest);
    courses->setObjectName(QStringLiteral("dashboard-open-courses"));
    connect(courses, &QPushButton::clicked, this, [this] { _onOpenCourses(); });
    _guest->column()->addWidget(courses, 0, Qt::AlignLeft);
  }
  outer->addWidget(_guest);

  // The signed-in overview.
  _signedIn = new ScrollColumn(kMaxWidth, this);
  _signedIn->setObjectName(QStringLiteral("dashboard-overview"));
  QVBoxLayout* column = _signedIn->column();
  // Passed to the PageHeader below; it stays disabled while a load runs.
  _refresh = tools::iconButton(style::glyph::kRefresh, QStringLiteral("刷新"), _signedIn);
  _refresh->setObjectName(QStringLiteral("dashboard-refresh"));
  // Every press starts a new load, whose generation outdates any earlier one.
  connect(_refresh, &QToolButton::clicked, this, &DashboardPage::reload);
  column->addWidget(new PageHeader(QStringLiteral("LEARNING OVERVIEW"), QStringLiteral("今天也向前一点"),
                                   QStringLiteral("学习统计来自迁移历史和新版幂等作答记录。"), _refresh,
                                   _signedIn));

  _spinner = new CircularSpinner(36, _signedIn);
  _spinner->setObjectName(QStringLiteral("dashboard-spinner"));
  column->addWidget(_spinner, 0, Qt::AlignHCenter);

  _messageCard = new Card(_signedIn);
  _messageCard->setObjectName(QStringLiteral("dashboard-error"));
  _messageCard->setStyleSheet(QStringLiteral("#dashboard-error { background: %1; border: none; }")
                                  .arg(style::css(style::kMessageCard)));
  _messageText = wrappedLabel({}, "bodyLarge", _messageCard, "error");
  _messageText->setObjectName(QStringLiteral("dashboard-error-text"));
  // _messageCard is stored as a plain QWidget*, so reaching Card::body needs the cast.
  static_cast<Card*>(_messageCard)->body()->addWidget(_messageText);
  column->addWidget(_messageCard);

  _figures = new QWidget(_signedIn);
  auto* figures = new QVBoxLayout(_figures);
  figures->setContentsMargins(0, 0, 0, 0);
  figures->setSpacing(12);

  // render() shows this only when the overview's vocabulary total is the number 0.
  auto* empty = new Card(_figures);
  _emptyVocabulary = empty;
  empty->setObjectName(QStringLiteral("dashboard-empty-vocabulary"));
  empty->body()->addWidget(styledLabel(QStringLiteral("从第一个单词开始"), "titleMedium", empty));
  empty->body()->addWidget(wrappedLabel(
      QStringLiteral("先打开「单词本」创建一本，再到「查词」收藏单词，之后到「复习」开始学习。"),
      "bodyMedium", empty, "muted"));
  // As with the courses button, this is added only when the callback was given.
  if (_onOpenVocabulary) {
    QPushButton* open = themedButton(QStringLiteral("前往单词本"), "text", empty);
    open->setObjectName(QStringLiteral("dashboard-open-vocabulary"));
    connect(open, &QPushButton::clicked, this, [this] { _onOpenVocabulary(); });
    empty->body()->addWidget(open, 0, Qt::AlignLeft);
  }
  figures->addWidget(empty);

  _grid = new MetricGrid(_figures);
  _grid->setObjectName(QStringLiteral("dashboard-metrics"));
  const QStringList titles{QStringLiteral("学习天数"), QStringLiteral("当前词汇"),
                           QStringLiteral("待复习"), QStringLiteral("今日作答")};
  for (int i = 0; i < titles.size(); ++i) {
    // Only the first card, study days, is highlighted. _cards keeps the titles' order, which
    // render() indexes from 0 to 3.
    auto* card = new MetricCard(titles[i], i == 0, QStringLiteral("dashboard-metric-%1").arg(i), _grid);
    _grid->add(card);
    _cards.append(card);
  }
  figures->addWidget(_grid);

  auto* total = new Card(_figures);
  total->setObjectName(QStringLiteral("dashboard-cumulative"));
  total->body()->addWidget(styledLabel(QStringLiteral("累计学习"), "titleMedium", total));
  auto* row = new WrapRow(total);
  const QStringList labels{QStringLiteral("学习时长"), QStringLiteral("已学单词"),
                           QStringLiteral("掌握单词"), QStringLiteral("已学句子")};
  // _cumulative keeps the labels' order: render() fills index 0 with the duration and 1 to 3 with
  // counts.
  for (int i = 0; i < labels.size(); ++i) {
    auto* metric = new QWidget(row);
    auto* metricColumn = new QVBoxLayout(metric);
    metricColumn->setContentsMargins(0, 0, 0, 0);
    metricColumn->setSpacing(2);
    metricColumn->addWidget(styledLabel(labels[i], "bodySmall", metric, "muted"));
    QLabel* value = styledLabel({}, "titleMedium", metric);
    value->setObjectName(QStringLiteral("dashboard-cumulative-%1").arg(i));
    metricColumn->addWidget(value);
    row->add(metric);
    _cumulative.append(value);
  }
  total->body()->addSpacing(8);
  total->body()->addWidget(row);
  figures->addWidget(total);
  column->addWidget(_figures);
  outer->addWidget(_signedIn);

  // Pulling only reloads while the signed-in column is shown, since a guest has nothing to load.
  installPullToRefresh(_signedIn, this, [this] {
    if (_signedIn->isVisible()) reload();
  });
  render();
}

// _bound makes the connection only once, so later shows neither add a duplicate connection nor
// reload. Calling dependenciesChanged right away shows the current session without waiting for a
// change.
void DashboardPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (_bound) return;
  _bound = true;
  AppState& state = AppScope::of(this);
  connect(&state, &AppState::changed, this, &DashboardPage::dependenciesChanged);
  dependenciesChanged();
}

// Any phase other than signedIn gives "guest". Otherwise the key is the user's "id" as JSON text,
// or the display name when there is no user object or the id is null. The key only serves to
// notice a change of account.
QString DashboardPage::accountKey() const {
  const AppState& state = AppScope::of(this);
  if (state.phase() != SessionPhase::signedIn) return QStringLiteral("guest");
  const JsonValue& id = state.user() ? state.user()->value(QStringLiteral("id")) : JsonValue::null();
  return id.isNull() ? state.displayName() : jsonText(id);
}

// AppState::changed may fire for things other than the account, and an equal key returns early so
// nothing reloads. Bumping _generation makes a load still running for the previous account drop
// its answer. Setting _loading before render() shows the spinner at once.
void DashboardPage::dependenciesChanged() {
  const QString key = accountKey();
  if (_accountKey == key) return;
  _accountKey = key;
  ++_generation;
  _overview.reset();
  _error.reset();
  const bool signedIn = key != u"guest";
  _loading = signedIn;
  render();
  if (signedIn) (void)loadOverview();
}

// Starts a fresh load; loadOverview itself ignores a guest or a page not yet bound.
void DashboardPage::reload() { (void)loadOverview(); }

// _overview is not cleared here, so during a refresh render() keeps the earlier figures on screen
// and only disables the refresh button. The spinner appears only when there is nothing yet to
// show.
OwnedTask<> DashboardPage::loadOverview() {
  if (!_accountKey || *_accountKey == u"guest") co_return;
  const int generation = ++_generation;
  _loading = true;
  _error.reset();
  render();
  ApiClient& api = AppScope::of(this).api();
  try {
    const JsonValue answer = co_await api.request(
        QStringLiteral("/api/v1/statistics/overview?utc_offset_minutes=%1").arg(utcOffsetMinutes(QDateTime::currentDateTime())));
    // This is checked after the await. A newer load or an account change has moved _generation
    // meanwhile, so this answer is dropped.
    if (generation == _generation) {
      // The throw lands in the catch below, so an answer that is not an object becomes the shown
      // error.
      if (!answer.isObject()) throw FormatException(QStringLiteral("统计结果无效"));
      _overview = answer.toObject();
    }
  } catch (...) {
    if (generation == _generation) _error = errorMessage(std::current_exception());
  }
  // An outdated load leaves _loading and rendering to the newer one.
  if (generation != _generation) co_return;
  _loading = false;
  render();
}

// The fraction is dropped toward zero, and minutes counts all minutes. The hour form subtracts the
// whole hours: 5430 s gives hours 1 and minutes 90, shown as "1小时 30分", while 3599 s gives "59
// 分钟".
QString DashboardPage::durationText(const JsonValue& seconds) {
  if (!seconds.isNumber()) return QStringLiteral("—");
  const auto whole = qint64(std::trunc(seconds.toDouble()));
  const qint64 hours = whole / 3600;
  const qint64 minutes = whole / 60;
  if (hours == 0) return QStringLiteral("%1 分钟").arg(minutes);
  return QStringLiteral("%1小时 %2分").arg(hours).arg(minutes - hours * 60);
}

void DashboardPage::render() {
  const bool signedIn = _accountKey && *_accountKey != u"guest";
  _guest->setVisible(!signedIn);
  _signedIn->setVisible(signedIn);
  if (!signedIn) return;
  _refresh->setEnabled(!_loading);
  // Waiting means loading with no earlier overview, so only a first load shows the spinner.
  const bool waiting = _loading && !_overview;
  _spinner->setVisible(waiting);
  _messageCard->setVisible(!waiting && _error.has_value());
  if (_error) _messageText->setText(*_error);
  // An error hides the figures even when an earlier overview exists. Because loadOverview clears
  // _error, a retry shows those figures again while it runs.
  const bool figures = !waiting && !_error && _overview;
  _figures->setVisible(figures);
  if (!figures) return;

  const JsonObject& o = *_overview;
  const JsonValue& vocabulary = o.value(QStringLiteral("vocabulary"));
  const JsonValue& activity = o.value(QStringLiteral("activity"));
  const JsonValue& cumulative = o.value(QStringLiteral("cumulative"));
  const JsonValue& total = vocabulary["total_items"];
  // A missing or non-numeric total does not count as an empty vocabulary.
  _emptyVocabulary->setVisible(total.isNumber() && total.toDouble() == 0);
  // The study-days caption is the overview's "date", or "今天" when that is missing or null.
  _cards[0]->show(countText(o.value(QStringLiteral("study_days"))),
                  shownText(o.value(QStringLiteral("date")), QStringLiteral("今天")));
  _cards[1]->show(countText(total), countText(vocabulary["resolved_items"]) + QStringLiteral(" 个已匹配词典"));
  _cards[2]->show(countText(vocabulary["due_items"]),
                  countText(vocabulary["mastered_items"]) + QStringLiteral(" 个已掌握"));
  _cards[3]->show(countText(activity["review_answers"]),
                  QStringLiteral("正确 ") + countText(activity["correct_answers"]) +
                      QStringLiteral(" · 错误 ") + countText(activity["wrong_answers"]));
  _cumulative[0]->setText(durationText(cumulative["total_study_time_seconds"]));
  const QString dash = QStringLiteral("—");
  // Missing cumulative counts show "—", unlike the cards above, which show "0".
  _cumulative[1]->setText(shownText(cumulative["total_learned_words"], dash));
  _cumulative[2]->setText(shownText(cumulative["total_mastered_words"], dash));
  _cumulative[3]->setText(shownText(cumulative["total_learned_sentences"], dash));
}
