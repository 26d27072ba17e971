/*
 * A page of local study statistics for one media item: today's and total study time for this
 * device, this item's answer counts, a row for each sentence with history, and the study time for
 * each day. The constructor builds an app bar and a stacked body whose pages are, in order, a
 * loading spinner, an error message and the scrolling list. On the first show, load() reads every
 * stored item from the store. showItems then totals the times, builds the header labels, and turns
 * sentence history and days into a plain list of Row values. Row widgets are created in batches of
 * kRowBatch: one batch at once, then more from buildMoreRows when the page scrolls, its scroll
 * range changes or it is resized.
 */
#include "library/screens/local_media_history_page.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "library/local_media_store.h"
#include "library/local_study_time.h"
#include "ui/accessibility.h"
#include "ui/circular_spinner.h"
#include "ui/navigator.h"
#include "ui/scroll_column.h"
#include "ui/style.h"
#include "ui/theme_plumbing.h"

namespace {

// Rows built per step; a step covers more than a screen.
constexpr qsizetype kRowBatch = 40;

// Plain text format keeps titles and cue text from being read as rich text. The textStyle property
// carries the style name, and the object name is set only when one is given.
QLabel* makeLabel(const QString& text, const char* textStyle, QWidget* parent, const QString& name = {}) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  accessibility::setShownText(label, text);
  label->setProperty("textStyle", QString::fromLatin1(textStyle));
  if (!name.isEmpty()) label->setObjectName(name);
  return label;
}

// Formats epoch milliseconds in the local time zone, using a QDateTime format string.
QString localTime(qint64 ms, const QString& format) {
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).toString(format);
}

}  // namespace

// The order in which pages are added to _body matters: load() switches to the error page by its
// index, 1.
LocalMediaHistoryPage::LocalMediaHistoryPage(LocalMediaStore& store, LocalMediaItem item, Clock clock, QWidget* parent)
    : QWidget(parent), _store(store), _item(std::move(item)), _clock(std::move(clock)) {
  setObjectName(QStringLiteral("local-media-history-page"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  auto* bar = new QFrame(this);
  bar->setProperty("appBar", true);
  auto* barLayout = new QHBoxLayout(bar);
  barLayout->setContentsMargins(4, 4, 16, 4);
  auto* back = new QToolButton(bar);
  back->setObjectName(QStringLiteral("local-history-back"));
  back->setToolTip(QStringLiteral("返回"));
  setMaterialIcon(back, style::glyph::kArrowBack);
  // The result of maybePop is ignored, and nothing happens if no Navigator is found for this page.
  connect(back, &QToolButton::clicked, this, [this] {
    if (Navigator* navigator = Navigator::of(this)) (void)navigator->maybePop();
  });
  barLayout->addWidget(back);
  barLayout->addWidget(
      makeLabel(QStringLiteral("本地学习统计"), "titleLarge", bar, QStringLiteral("local-history-heading")), 1);
  outer->addWidget(bar);

  _body = new QStackedWidget(this);
  outer->addWidget(_body, 1);

  // As the first page added, the spinner stays current until loading ends.
  auto* loading = new QWidget(_body);
  auto* loadingLayout = new QVBoxLayout(loading);
  loadingLayout->addWidget(new CircularSpinner(36, loading), 0, Qt::AlignCenter);
  _body->addWidget(loading);

  auto* failed = new QWidget(_body);
  auto* failedLayout = new QVBoxLayout(failed);
  QLabel* error = makeLabel(QStringLiteral("无法读取本地统计，请返回后重试。"), "bodyLarge", failed,
                            QStringLiteral("local-history-error"));
  error->setAlignment(Qt::AlignCenter);
  failedLayout->addWidget(error, 0, Qt::AlignCenter);
  _body->addWidget(failed);

  _scroll = new QScrollArea(_body);
  _scroll->setObjectName(QStringLiteral("local-history-list"));
  _scroll->setWidgetResizable(true);
  _scroll->setFrameShape(QFrame::NoFrame);
  _body->addWidget(_scroll);
  // Both signals call buildMoreRows: scrolling moves the reach, and a range change follows each
  // layout change of the list.
  connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { buildMoreRows(); });
  connect(_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { buildMoreRows(); });
}

// _started lets only the first show start a load, so showing the page again later keeps the list
// it already has.
void LocalMediaHistoryPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (_started) return;
  _started = true;
  (void)load();
}

// A taller viewport widens the reach, and a new width changes the content's height, so more rows
// may be due.
void LocalMediaHistoryPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  buildMoreRows();
}

// Every exception from the store read, of any type, leads to the error page. There is no retry;
// the message asks the user to go back.
OwnedTask<> LocalMediaHistoryPage::load() {
  auto read = _store.list();
  QList<LocalMediaItem> stored;
  bool failed = false;
  try {
    stored = co_await read;
  } catch (...) {
    failed = true;
  }
  if (failed) {
    _body->setCurrentIndex(1);
    co_return;
  }
  showItems(stored);
}

void LocalMediaHistoryPage::showItems(const QList<LocalMediaItem>& stored) {
  // The open session's item as given, so time not yet saved counts too.
  LocalMediaItem::DayTimes perDay;
  // For example, if another stored item has 1000 ms on a day, the stored copy of this item has 500
  // ms and _item now has 800 ms, the day counts 1800 ms, not 2300.
  const auto addDays = [&perDay](const LocalMediaItem& item) {
    for (const auto& [day, ms] : item.studyMsByDay()) perDay.insert(day, perDay.value(day, 0) + ms);
  };
  for (const LocalMediaItem& item : stored) {
    if (item.id() != _item.id()) addDays(item);
  }
  addDays(_item);
  qint64 total = 0;
  for (const auto& entry : perDay) total += entry.second;
  // These counts come only from this page's item, while the times cover every stored item.
  qint64 attempts = 0;
  qint64 correct = 0;
  qint64 errors = 0;
  for (const auto& entry : _item.history()) {
    attempts += entry.second.attempts();
    correct += entry.second.correct();
    errors += entry.second.errors();
  }
  // This is 0 when the current study day, taken from the injected clock, has no time.
  const qint64 today = perDay.value(localStudyDay(_clock()), 0);

  // _content has no parent until setWidget hands it to the scroll area. Its column is capped at
  // kWideColumnWidth and centred horizontally.
  _content = new QWidget;
  auto* centring = new QHBoxLayout(_content);
  centring->setContentsMargins(0, 0, 0, 0);
  auto* column = new QWidget(_content);
  column->setMaximumWidth(kWideColumnWidth);
  centring->addWidget(column, 1, Qt::AlignHCenter | Qt::AlignTop);
  _column = new QVBoxLayout(column);
  _column->setContentsMargins(16, 16, 16, 16);
  _column->setSpacing(8);

  _column->addWidget(makeLabel(QStringLiteral("本设备 · 今日 ") + localStudyDuration(today), "titleMedium", column,
                               QStringLiteral("local-history-today")));
  _column->addWidget(makeLabel(QStringLiteral("累计 ") + localStudyDuration(total), "titleMedium", column,
                               QStringLiteral("local-history-total")));
  QLabel* note =
      makeLabel(QStringLiteral(
                    "统计前台播放页中的听音与答题时间；切到其他页面或后台不计入。仅保存在本设备，不计入账号云端统计。"),
                "bodySmall", column, QStringLiteral("local-history-note"));
  note->setProperty("tone", QStringLiteral("muted"));
  _column->addWidget(note);
  _column->addSpacing(8);
  _column->addWidget(makeLabel(_item.title(), "headlineSmall", column, QStringLiteral("local-history-title")));
  _column->addWidget(makeLabel(
      QStringLiteral("尝试 %1 次 · 完成 %2 次 · 看答案/错误记录 %3 次").arg(attempts).arg(correct).arg(errors),
      "bodyMedium", column, QStringLiteral("local-history-counts")));

  const QList<LocalSubtitle>& cues = _item.subtitles();
  // Cues without history are skipped, but each name and number still comes from the cue's index.
  // Cue index 2 becomes "第 3 句" with the name local-history-sentence-2, so the numbering can show
  // gaps.
  for (int index = 0; index < cues.size(); ++index) {
    const LocalSentenceHistory* history = _item.history().find(index);
    if (history == nullptr) continue;
    Row row;
    row.name = QStringLiteral("local-history-sentence-%1").arg(index);
    row.title = QStringLiteral("第 %1 句：").arg(index + 1) + cues.at(index).text();
    row.subtitle = QStringLiteral("尝试 %1 · 正确 %2 · 错误 %3")
                       .arg(history->attempts())
                       .arg(history->correct())
                       .arg(history->errors());
    // The last review time is shown to the millisecond; the next review time comes from the item's
    // reviewAt map.
    if (history->lastReviewAt()) {
      row.subtitle += QStringLiteral("\n最近学习：") +
                      localTime(*history->lastReviewAt(), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    }
    if (const qint64* reviewAt = _item.reviewAt().find(index))
      row.trailing = QStringLiteral("下次复习\n") + localTime(*reviewAt, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    _rows.push_back(std::move(row));
  }

  _rows.push_back({Row::Section,
                   QStringLiteral("local-history-daily-heading"),
                   QStringLiteral("每日学习时长（整句完成或复读时看答案会新增练习次数，逐词输入不单独计次）"),
                   {},
                   {}});
  QStringList days = perDay.keys();
  // Days are sorted in descending order of their key strings.
  std::sort(days.begin(), days.end(), std::greater<>());
  for (const QString& day : std::as_const(days)) {
    _rows.push_back(
        {Row::Entry, QStringLiteral("local-history-day-") + day, day, {}, localStudyDuration(perDay.value(day, 0))});
  }
  // A muted note takes the place of the day rows when no day has any time.
  if (days.isEmpty())
    _rows.push_back({Row::Note,
                     QStringLiteral("local-history-no-days"),
                     QStringLiteral("暂无时长记录，继续学习后会自动保存。"),
                     {},
                     {}});
  // The stretch must stay last: buildRows inserts every row widget just before it.
  _column->addStretch(1);

  // The first batch is built before the content is put into the scroll area. Later batches come
  // from buildMoreRows.
  buildRows(kRowBatch);
  _scroll->setWidget(_content);
  _body->setCurrentWidget(_scroll);
}

// Builds rows while the unbuilt part would come into view within two more screens.
void LocalMediaHistoryPage::buildMoreRows() {
  // It does nothing before showItems has run, because _content is still null, and it does nothing
  // once every row is built.
  if (_content == nullptr || _builtRows >= _rows.size()) return;
  const int viewport = _scroll->viewport()->height();
  // For example, with the scroll bar at 200 and a viewport 600 high, the reach is 2000. Batches
  // are added until the content's height, measured for its current width, passes 2000.
  const int reach = _scroll->verticalScrollBar()->value() + 3 * viewport;
  while (_builtRows < _rows.size()) {
    const int width = _content->width();
    const int height =
        _content->hasHeightForWidth() && width > 0 ? _content->heightForWidth(width) : _content->sizeHint().height();
    if (height > reach) break;
    buildRows(kRowBatch);
  }
}

// Builds up to `count` rows, starting at _builtRows and advancing it. Each widget goes in at the
// insert position, which then moves on, so rows keep their list order.
void LocalMediaHistoryPage::buildRows(qsizetype count) {
  QWidget* column = _column->parentWidget();
  // Before the closing stretch.
  int at = _column->count() - 1;
  for (; count > 0 && _builtRows < _rows.size(); --count, ++_builtRows) {
    const Row& row = _rows[_builtRows];
    switch (row.kind) {
      // A section row adds two layout items: a 1-pixel divider and a heading.
      case Row::Section: {
        auto* divider = new QFrame(column);
        divider->setFrameShape(QFrame::HLine);
        divider->setProperty("divider", true);
        divider->setFixedHeight(1);
        _column->insertWidget(at++, divider);
        _column->insertWidget(at++, makeLabel(row.title, "titleSmall", column, row.name));
        break;
      }
      case Row::Note: {
        QLabel* note = makeLabel(row.title, "bodyMedium", column, row.name);
        note->setProperty("tone", QStringLiteral("muted"));
        _column->insertWidget(at++, note);
        break;
      }
      // An entry stacks its title over an optional muted subtitle. An optional trailing label sits
      // to the right.
      case Row::Entry: {
        auto* line = new QWidget(column);
        line->setObjectName(row.name);
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 6, 0, 6);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(makeLabel(row.title, "bodyLarge", line, QStringLiteral("row-title")));
        if (!row.subtitle.isEmpty()) {
          QLabel* subtitle = makeLabel(row.subtitle, "bodyMedium", line, QStringLiteral("row-subtitle"));
          subtitle->setProperty("tone", QStringLiteral("muted"));
          texts->addWidget(subtitle);
        }
        layout->addLayout(texts, 1);
        if (!row.trailing.isEmpty()) {
          QLabel* trailing = makeLabel(row.trailing, "bodyMedium", line, QStringLiteral("row-trailing"));
          // With word wrap off, the trailing text breaks only at its own newlines, as in the
          // two-line next-review text.
          trailing->setWordWrap(false);
          trailing->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
          layout->addWidget(trailing, 0, Qt::AlignVCenter);
        }
        _column->insertWidget(at++, line);
        break;
      }
    }
  }
}
