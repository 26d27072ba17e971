/*
 * A side panel of the local study screen stacked into five pages: subtitles, dictionary look-up,
 * subtitle words, statistics and AI. setState() is the one entry through which the screen pushes
 * the item, current sentence, tab, clock, enabled flag and look-up word. It switches pages and
 * refreshes a page only while it is shown and only when its inputs changed. Look-ups run as
 * coroutines numbered by _lookupCounter, so only the newest may store its result, and
 * renderLookup() draws from _loading, _entry and _error. User choices leave through the Actions
 * callbacks. setClosed() re-arms the look-up word for the next setState().
 */
#include "study/screens/local_legacy_sidebar.h"

#include <QAbstractListModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

#include "base/errors.h"
#include "session/api_client.h"
#include "session/api_exception.h"
#include "session/api_path.h"
#include "session/app_state.h"
#include "session/screens/app_scope.h"
#include "study/local_study_rules.h"
#include "study/screens/local_study_view_p.h"
#include "ui/circular_spinner.h"
#include "ui/glyph_icon.h"
#include "ui/labels.h"
#include "ui/style.h"

// The subtitle list's rows: painted, one per cue.
class LocalLegacySubtitleModel : public StudyCueRowsModel {
 public:
  using StudyCueRowsModel::StudyCueRowsModel;
  // Skips the reset when the item is the same, the current row is the same and the clock is in the
  // same whole second, so sub-second ticks cause no repaint. _current and _now are set before
  // show(), so rows read afterwards see them.
  void setState(const LocalMediaItem& item, int current, const QDateTime& now) {
    if (showing(item) && current == _current && now.toSecsSinceEpoch() == _now.toSecsSinceEpoch()) return;
    _current = current;
    _now = now;
    show(item);
  }
  // Roles read by SubtitleDelegate: DisplayRole is the numbered text, UserRole the time range, +1
  // the status color, +2 whether the row is current, and +3 the row's object key.
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= _item.subtitles().size()) return {};
    const int i = index.row();
    const LocalSubtitle& cue = _item.subtitles().at(i);
    switch (role) {
      case Qt::DisplayRole:
        return QStringLiteral("%1. %2").arg(i + 1).arg(cue.text());
      case Qt::AccessibleTextRole:
        // The spoken text ends with the same time range the UserRole shows.
        return QStringLiteral("第 %1 句 %2 ").arg(i + 1).arg(cue.text()) + data(index, Qt::UserRole).toString();
      case Qt::UserRole + 3:
        return QStringLiteral("local-subtitle-%1").arg(i);
      case Qt::UserRole: {
        // The item's subtitle offset shifts both ends. A cue from 1000 to 2500 ms with an offset
        // of 500 shows the times for 1500 and 3000 ms.
        const qint64 offset = _item.subtitleOffsetMs();
        return localStudyTime(cue.startMs() + offset) + QStringLiteral(" — ") + localStudyTime(cue.endMs() + offset);
      }
      case Qt::UserRole + 1:
        return localLegacySubtitleColor(_item, i, _now);
      case Qt::UserRole + 2:
        return i == _current;
      default:
        return {};
    }
  }

 private:
  int _current = 0;
  QDateTime _now;
};

namespace {

const QColor kDim = style::withAlpha(style::kWhite, style::study::kDimWhiteAlpha);
// Also shown for words made only of dots, which are never sent to the dictionary.
const QString kNoEntryText = QStringLiteral("词典中暂未找到这个词条");

QLabel* title(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QStringLiteral("local-sidebar-heading"));
  label->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 600;"));
  return label;
}

// Draws each cue as a rounded box with its status-colored outline and a fill when current. Up to
// three wrapped lines of text sit above a dim line with the time range.
class SubtitleDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  static constexpr int kPad = 8;
  // Height fits four lines plus padding. With a line spacing of 18 px that is 4*18 + 16 + 4 = 92
  // px. Width is never under 40 px.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QFontMetrics metrics(option.font);
    return {std::max(40, option.rect.width()), 4 * metrics.lineSpacing() + 2 * kPad + 4};
  }
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Inset so neighboring outlines and the focus ring do not touch.
    const QRectF box = QRectF(option.rect).adjusted(1, 2, -1, -2);
    const bool current = index.data(Qt::UserRole + 2).toBool();
    if (current) painter->fillRect(box, style::withAlpha(style::kBrandBlue, 51));
    // The outline takes the status color from localLegacySubtitleColor() at about 70% opacity.
    painter->setPen(QPen(style::withAlpha(index.data(Qt::UserRole + 1).value<QColor>(), 179), 1.5));
    painter->drawRoundedRect(box, 6, 6);
    paintStudyFocusRing(painter, option, box, style::kWhite, 6);
    const QFontMetrics metrics(option.font);
    // The bottom line of the row is kept free for the time range drawn below.
    QRect text = option.rect.adjusted(kPad, kPad, -kPad, -kPad - metrics.lineSpacing());
    painter->setPen(current ? style::kWhite : kDim);
    // At most three lines, the last one cut with an ellipsis.
    QString shown = index.data().toString();
    const int lines = std::max(1, text.height() / metrics.lineSpacing());
    (void)lines;
    painter->drawText(text, Qt::TextWordWrap, metrics.elidedText(shown, Qt::ElideRight, text.width() * 3 - 8));
    painter->setPen(kDim);
    // Placed 2 px under the text area and one line tall.
    painter->drawText(QRect(text.left(), text.bottom() + 2, text.width(), metrics.lineSpacing()), Qt::AlignLeft,
                      index.data(Qt::UserRole).toString());
    painter->restore();
  }
};

// One word per row, with a hover fill and a chevron at the right.
class WordDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return {option.rect.width(), QFontMetrics(option.font).lineSpacing() + 14};
  }
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    painter->save();
    if (option.state & QStyle::State_MouseOver) painter->fillRect(option.rect, style::withAlpha(style::kWhite, 20));
    paintStudyFocusRing(painter, option, QRectF(option.rect), style::kWhite, 0);
    painter->setPen(style::kWhite);
    // Leaves 32 px on the right, where the 16 px chevron is drawn 26 px in from the edge.
    painter->drawText(option.rect.adjusted(10, 0, -32, 0), Qt::AlignVCenter | Qt::AlignLeft, index.data().toString());
    glyphIcon(style::glyph::kChevronRight, kDim).paint(painter, QRect(option.rect.right() - 26, option.rect.center().y() - 8, 16, 16));
    painter->restore();
  }
};

// A transparent, frameless list with no selection and no focus of its own. Mouse tracking is on so
// the hover fill in WordDelegate follows the pointer.
QListView* darkList(const QString& key, QWidget* parent) {
  auto* list = new QListView(parent);
  list->setObjectName(key);
  list->setFrameShape(QFrame::NoFrame);
  list->setUniformItemSizes(false);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list->setSelectionMode(QAbstractItemView::NoSelection);
  list->setFocusPolicy(Qt::NoFocus);
  list->setMouseTracking(true);
  list->setSpacing(2);
  list->setWordWrap(true);
  list->setStyleSheet(QStringLiteral("QListView { background: transparent; color: %1; }").arg(style::css(style::kWhite)));
  return list;
}

// Null gives an empty string and a string gives itself; any other JSON value gives its JSON text,
// so the number 3 gives "3".
QString text(const JsonValue& value) {
  if (value.isNull()) return {};
  if (value.isString()) return value.toString();
  return QString::fromUtf8(toJson(value));
}

}  // namespace

// The first matching set wins: ignored, then mastered, then wrong. A sentence in both the mastered
// and wrong sets is colored as mastered, or as due while localSentencePending() holds.
QColor localLegacySubtitleColor(const LocalMediaItem& item, int index, const QDateTime& now) {
  if (item.ignored().contains(index)) return style::study::kIgnored;
  if (item.mastered().contains(index))
    return localSentencePending(item, index, now) ? style::study::kDue : style::study::kMastered;
  if (item.wrong().contains(index)) return style::study::kWrong;
  return style::study::kUnlearned;
}

QStringList localLegacySubtitleWords(const LocalMediaItem& item) {
  static const QRegularExpression pattern(QStringLiteral("[A-Za-z][A-Za-z'\\-]*"));
  std::set<QString> words;
  for (const LocalSubtitle& cue : item.subtitles()) {
    auto matches = pattern.globalMatch(cue.text());
    while (matches.hasNext()) {
      const QString word = matches.next().captured(0);
      if (word.size() >= 2) words.insert(word.toLower());
    }
  }
  // std::set orders QStrings by UTF-16 code units, the character-code order wanted here.
  return QStringList(words.begin(), words.end());
}

// The page order fixes the indexes that setState() passes to setCurrentIndex: 0 subtitles, 1
// look-up, 2 words, 3 statistics, 4 AI.
LocalLegacySidebar::LocalLegacySidebar(Actions actions, QWidget* parent) : QWidget(parent), _actions(std::move(actions)) {
  setObjectName(QStringLiteral("local-sidebar"));
  setAttribute(Qt::WA_StyledBackground);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 12, 12, 12);
  _pages = new QStackedWidget(this);
  _pages->addWidget(buildSubtitles());
  _pages->addWidget(buildLookup());
  _pages->addWidget(buildWords());
  _pages->addWidget(buildStatistics());
  _pages->addWidget(buildAi());
  column->addWidget(_pages);
}

LocalLegacySidebar::~LocalLegacySidebar() { ++_lookupCounter; }

// The "no subtitles" label and the list share the page, and setState() shows exactly one of them.
QWidget* LocalLegacySidebar::buildSubtitles() {
  _subtitlePage = new QWidget(this);
  auto* column = new QVBoxLayout(_subtitlePage);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(title(QStringLiteral("字幕列表"), _subtitlePage));
  _noSubtitles = new QLabel(QStringLiteral("暂无字幕"), _subtitlePage);
  _noSubtitles->setAlignment(Qt::AlignCenter);
  column->addWidget(_noSubtitles, 1);
  _subtitles = darkList(QStringLiteral("local-subtitle-list"), _subtitlePage);
  _subtitles->setAccessibleName(QStringLiteral("字幕列表"));
  _subtitleModel = new LocalLegacySubtitleModel(_subtitles);
  _subtitles->setModel(_subtitleModel);
  _subtitles->setItemDelegate(new SubtitleDelegate(_subtitles));
  // Every row has room for three lines and the times, so thousands of rows are never measured.
  _subtitles->setUniformItemSizes(true);
  // Clicks and keys do nothing while the sidebar is disabled.
  auto select = [this](const QModelIndex& index) {
    if (_enabled && _actions.onSelectSentence) _actions.onSelectSentence(index.row());
  };
  connect(_subtitles, &QListView::clicked, this, select);
  // The keyboard comes into the list at the sentence being studied.
  keyboardStudyList(_subtitles, select, [this] { return _subtitleModel->index(_currentIndex, 0); });
  column->addWidget(_subtitles, 1);
  return _subtitlePage;
}

QWidget* LocalLegacySidebar::buildLookup() {
  auto* page = new QWidget(this);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(title(QStringLiteral("查词"), page));
  auto* row = new QHBoxLayout;
  _field = new QLineEdit(page);
  _field->setObjectName(QStringLiteral("local-dictionary-input"));
  _field->setPlaceholderText(QStringLiteral("输入单词 · 英 → 中"));
  _field->setStyleSheet(QStringLiteral("QLineEdit { color: %1; background: %2; border: 1px solid %3; padding: 4px; }")
                            .arg(style::css(style::kWhite), style::css(style::study::kSurface), style::css(kDim)));
  // textEdited comes only from typing, not from setText(), so acceptLookupWord() filling the field
  // does not cancel the look-up it starts.
  connect(_field, &QLineEdit::textEdited, this, [this] { invalidateLookup(); });
  // Enter and the button both start a look-up. The returned task is not awaited here.
  connect(_field, &QLineEdit::returnPressed, this, [this] { (void)lookup(); });
  row->addWidget(_field, 1);
  _search = studyControl(QStringLiteral("local-dictionary-search"), QStringLiteral("查词"), style::glyph::kSearch, 22, page);
  // Tab goes from the field to its button.
  _search->setFocusPolicy(Qt::TabFocus);
  connect(_search, &QToolButton::clicked, this, [this] { (void)lookup(); });
  row->addWidget(_search);
  column->addLayout(row);
  // Visible only while a look-up is loading; renderLookup() toggles it.
  _spinner = new CircularSpinner(28, page);
  column->addWidget(_spinner, 0, Qt::AlignHCenter);
  _lookupText = wrappedLabel(QStringLiteral("输入单词查询释义"), nullptr, page);
  _lookupText->setObjectName(QStringLiteral("local-dictionary-message"));
  column->addWidget(_lookupText);
  auto* scroll = new QScrollArea(page);
  _entryScroll = scroll;
  scroll->setObjectName(QStringLiteral("local-dictionary-entry"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  _entryBox = new QWidget(scroll);
  _entryBox->setAttribute(Qt::WA_StyledBackground);
  _entryBox->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px;").arg(style::css(style::study::kSurface)));
  _entryLines = new QVBoxLayout(_entryBox);
  scroll->setWidget(_entryBox);
  column->addWidget(scroll, 1);
  // Without an entry the title, the field and the message stack from the top: the spare height
  // goes below them, not between them.
  column->addStretch(0);
  return page;
}

QWidget* LocalLegacySidebar::buildWords() {
  auto* page = new QWidget(this);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  _wordsTitle = title(QStringLiteral("字幕单词"), page);
  column->addWidget(_wordsTitle);
  _wordsHint = wrappedLabel(QStringLiteral("依据原文字幕识别拼写，去重后按字母排序，仅供快速浏览。"), nullptr, page);
  _wordsHint->setStyleSheet(QStringLiteral("font-size: 12px;"));
  column->addWidget(_wordsHint);
  _noWords = new QLabel(QStringLiteral("暂无字幕单词"), page);
  _noWords->setAlignment(Qt::AlignCenter);
  column->addWidget(_noWords, 1);
  _words = darkList(QStringLiteral("local-subtitle-words"), page);
  _wordModel = new QStringListModel(_words);
  _words->setModel(_wordModel);
  _words->setItemDelegate(new WordDelegate(_words));
  _words->setUniformItemSizes(true);
  // A click or key on a word hands its text to onLookup; the page itself does not search.
  auto lookUp = [this](const QModelIndex& index) {
    if (_actions.onLookup) _actions.onLookup(index.data().toString());
  };
  connect(_words, &QListView::clicked, this, lookUp);
  keyboardStudyList(_words, lookUp);
  column->addWidget(_words, 1);
  return page;
}

// The rows are filled by renderStatistics(). The four buttons below act on the current sentence,
// and setState() enables them.
QWidget* LocalLegacySidebar::buildStatistics() {
  _statistics = new QWidget(this);
  auto* column = new QVBoxLayout(_statistics);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(title(QStringLiteral("学习统计"), _statistics));
  _noStatistics = new QLabel(QStringLiteral("暂无学习数据"), _statistics);
  _noStatistics->setAlignment(Qt::AlignCenter);
  column->addWidget(_noStatistics, 1);
  _statisticsBody = new QWidget(_statistics);
  _statisticsRows = new QVBoxLayout(_statisticsBody);
  _statisticsRows->setContentsMargins(0, 0, 0, 0);
  // Made once: the rows around it are rebuilt every second, and the focus stays on it meanwhile.
  _refreshStatistics = new QPushButton(QStringLiteral("刷新统计"), _statisticsBody);
  _refreshStatistics->setObjectName(QStringLiteral("local-statistics-refresh"));
  _refreshStatistics->setFocusPolicy(Qt::TabFocus);
  connect(_refreshStatistics, &QPushButton::clicked, this, [this] { renderStatistics(); });
  column->addWidget(_statisticsBody);
  // Without subtitles there is nothing for the four buttons to act on: only the title and the line.
  auto* actions = _statisticsActions = new QWidget(_statistics);
  actions->setObjectName(QStringLiteral("local-statistics-actions"));
  auto* grid = new QGridLayout(actions);
  grid->setContentsMargins(0, 0, 0, 0);
  // Each button holds a pointer into _actions rather than a copy, so a click calls whatever
  // callback is stored there at that moment, or nothing if it is empty.
  auto button = [&](const QString& key, const QString& label, std::function<void()>* action, int r, int c) {
    auto* b = new QPushButton(label, actions);
    b->setObjectName(key);
    b->setFocusPolicy(Qt::TabFocus);
    connect(b, &QPushButton::clicked, this, [action] {
      if (*action) (*action)();
    });
    grid->addWidget(b, r, c);
    return b;
  };
  _complete = button(QStringLiteral("local-complete"), QStringLiteral("本句已会"), &_actions.onComplete, 0, 0);
  _retry = button(QStringLiteral("local-retry"), QStringLiteral("重新练习"), &_actions.onRetry, 0, 1);
  _note = button(QStringLiteral("local-sidebar-note"), QStringLiteral("添加笔记"), &_actions.onEditNote, 1, 0);
  _offset = button(QStringLiteral("local-sidebar-offset"), QStringLiteral("字幕时间"), &_actions.onAdjustOffset, 1, 1);
  column->addWidget(actions);
  column->addStretch(1);
  return _statistics;
}

// The page only forwards the button to onAskAi; setState() enables it when enabled and subtitles
// exist.
QWidget* LocalLegacySidebar::buildAi() {
  auto* page = new QWidget(this);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(title(QStringLiteral("AI对话"), page));
  column->addWidget(wrappedLabel(QStringLiteral("讲解当前字幕或查到的词语。仅在主动提问时发送文字。"), nullptr, page));
  _askAi = new QPushButton(QStringLiteral("AI 学词 / 学句"), page);
  _askAi->setObjectName(QStringLiteral("local-sidebar-ask-ai"));
  _askAi->setFocusPolicy(Qt::TabFocus);
  connect(_askAi, &QPushButton::clicked, this, [this] {
    if (_actions.onAskAi) _actions.onAskAi();
  });
  column->addWidget(_askAi);
  column->addStretch(1);
  return page;
}

// --- state ---

void LocalLegacySidebar::setState(const LocalMediaItem& item, int currentIndex, int tab, const QDateTime& now,
                                  bool enabled, const std::optional<QString>& lookupWord) {
  // Tabs 0 to 3 keep their page and any other value shows the AI page, so 7 and -1 both give 4.
  const int shown = tab >= 0 && tab <= 3 ? tab : 4;
  // True only on the call that first switches to the look-up page.
  const bool newlyLookup = shown == 1 && _tab != 1;
  const bool wordChanged = lookupWord != _lookupWord;
  _item = item;
  _currentIndex = currentIndex;
  _tab = shown;
  _now = now;
  _enabled = enabled;
  _lookupWord = lookupWord;
  _pages->setCurrentIndex(shown);

  // The subtitle list's visibility follows the cues even when another page is shown.
  const bool cues = !item.subtitles().isEmpty();
  _noSubtitles->setVisible(!cues);
  _subtitles->setVisible(cues);
  // The subtitle model is refreshed only while its page is shown. Coming back to tab 0 refreshes
  // it then.
  if (shown == 0) _subtitleModel->setState(item, currentIndex, now);
  if (shown == 2 && _wordsOf != item) {
    // Worked out once per item value.
    _wordsOf = item;
    const QStringList words = localLegacySubtitleWords(item);
    _wordModel->setStringList(words);
    _wordsTitle->setText(words.isEmpty() ? QStringLiteral("字幕单词") : QStringLiteral("字幕单词 (%1)").arg(words.size()));
    _wordsHint->setVisible(!words.isEmpty());
    _noWords->setVisible(words.isEmpty());
    _words->setVisible(!words.isEmpty());
  }
  // Rebuilt only when what it shows changed, not on every position report.
  const StatisticsKey key{item, currentIndex, enabled, now.toSecsSinceEpoch()};
  if (shown == 3 && key != _statisticsKey) {
    _statisticsKey = key;
    renderStatistics();
  }
  // The four sentence buttons need an enabled sidebar and a current index inside the cue list.
  const bool within = enabled && currentIndex >= 0 && currentIndex < item.subtitles().size();
  for (auto* b : {_complete, _retry, _note, _offset}) b->setEnabled(within);
  _note->setText(item.notes().contains(currentIndex) ? QStringLiteral("编辑笔记") : QStringLiteral("添加笔记"));
  _askAi->setEnabled(enabled && cues);
  // The look-up word is taken into the field on the first call after opening or closing, when it
  // changes, or on entering the look-up tab.
  if (_first || wordChanged || newlyLookup) acceptLookupWord();
  _first = false;
  renderLookup();
}

// Computes counts from the item at _now. Rows keep their widgets when the captions match, and are
// rebuilt otherwise.
void LocalLegacySidebar::renderStatistics() {
  const auto& cues = _item.subtitles();
  const int n = int(cues.size());
  _noStatistics->setVisible(n == 0);
  _statisticsBody->setVisible(n > 0);
  _statisticsActions->setVisible(n > 0);
  const int done = localDoneSentenceCount(_item, _now);
  // Ignored sentences are never counted. A mastered one counts while pending, and an unmastered
  // one counts when it is in the wrong set.
  int toReview = 0;
  for (int i = 0; i < n; ++i) {
    if (_item.ignored().contains(i)) continue;
    const bool mastered = _item.mastered().contains(i);
    if ((mastered && localSentencePending(_item, i, _now)) || (!mastered && _item.wrong().contains(i))) ++toReview;
  }
  qint64 studyMs = 0;
  // Summed over all days and shown in whole minutes: 125000 ms shows as 2.
  for (const auto& [day, ms] : _item.studyMsByDay()) studyMs += ms;
  // The rows above the progress bar, then the current sentence's below the divider.
  QList<std::pair<QString, QString>> rows, current;
  if (n > 0) {
    rows = {{QStringLiteral("总字幕数"), QString::number(n)},
            {QStringLiteral("已完成"), QString::number(done)},
            {QStringLiteral("需要复习"), QString::number(toReview)},
            {QStringLiteral("本媒体学习"), QString::number(studyMs / 60000) + QStringLiteral(" 分钟")}};
    // The attempt rows appear only when the current sentence has history, which changes the
    // captions and forces a rebuild.
    if (_item.history().contains(_currentIndex)) {
      const LocalSentenceHistory history = _item.history().value(_currentIndex);
      rows.append({QStringLiteral("尝试次数"), QString::number(history.attempts())});
      rows.append({QStringLiteral("正确 / 错误"), QStringLiteral("%1 / %2").arg(history.correct()).arg(history.errors())});
    }
    // One decimal place: 3 done out of 8 shows 37.5%.
    rows.append({QStringLiteral("完成进度"), QString::number(done * 100.0 / n, 'f', 1) + QStringLiteral("%")});
    if (_currentIndex >= 0 && _currentIndex < n)
      current.append({QStringLiteral("字幕位置"), QStringLiteral("%1/%2").arg(_currentIndex + 1).arg(n)});
  }
  // The bar runs from 0 to 1000 for finer steps: 3 of 8 gives 375.
  const int progressValue = n > 0 ? int(done * 1000 / n) : 0;
  const QList<std::pair<QString, QString>> all = rows + current;
  QStringList captions;
  for (const auto& row : all) captions << row.first;
  // The same rows take their new values in place: rows made anew on every tick of the session's
  // timer would flood a screen reader with widgets come and gone, and hold back its focus.
  if (captions == _statisticCaptions) {
    // The captions match, so the values list has one label per row in the same order.
    for (qsizetype i = 0; i < all.size(); ++i) _statisticValues.at(i)->setText(all.at(i).second);
    if (_statisticsProgress) _statisticsProgress->setValue(progressValue);
    return;
  }
  // The refresh button is only taken out of the layout, not deleted, and is added back below the
  // progress bar.
  while (QLayoutItem* row = _statisticsRows->takeAt(0)) {
    if (row->widget() != _refreshStatistics) delete row->widget();
    delete row->layout();
    delete row;
  }
  _statisticCaptions = captions;
  _statisticValues.clear();
  _statisticsProgress = nullptr;
  // Each row is a caption label and a right-aligned value label. The value label is kept for
  // in-place updates.
  auto addRow = [&](const std::pair<QString, QString>& shown) {
    auto* line = new QWidget(_statisticsBody);
    auto* h = new QHBoxLayout(line);
    h->setContentsMargins(0, 2, 0, 2);
    h->addWidget(wrappedLabel(shown.first, nullptr, line));
    auto* v = wrappedLabel(shown.second, nullptr, line);
    v->setObjectName(QStringLiteral("local-statistic-value"));
    v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    h->addWidget(v, 1);
    _statisticsRows->addWidget(line);
    _statisticValues.append(v);
  };
  if (n > 0) {
    for (const auto& row : rows) addRow(row);
    auto* progress = _statisticsProgress = new QProgressBar(_statisticsBody);
    progress->setAccessibleName(QStringLiteral(u"完成进度"));
    progress->setObjectName(QStringLiteral("local-statistics-progress"));
    progress->setRange(0, 1000);
    progress->setValue(progressValue);
    progress->setTextVisible(false);
    progress->setFixedHeight(6);
    _statisticsRows->addWidget(progress);
    _statisticsRows->addWidget(_refreshStatistics);
    auto* divider = new QWidget(_statisticsBody);
    divider->setObjectName(QStringLiteral("local-statistics-divider"));
    divider->setFixedHeight(1);
    divider->setAttribute(Qt::WA_StyledBackground);
    divider->setStyleSheet(QStringLiteral("background: %1;")
                               .arg(style::css(style::withAlpha(style::kWhite, style::study::kFaintWhiteAlpha))));
    // The divider and the "current sentence" heading separate the sentence's own rows from the
    // media totals.
    _statisticsRows->addSpacing(6);
    _statisticsRows->addWidget(divider);
    _statisticsRows->addWidget(title(QStringLiteral("当前句子"), _statisticsBody));
    for (const auto& row : current) addRow(row);
  }
  // Shown now, not on the layout's queued turn: the rows may be rebuilt again before that comes.
  for (QWidget* child : _statisticsBody->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->show();
}

// Does nothing if already closed. It clears the field and cancels any look-up, and setting _first
// makes the next setState() take the look-up word again.
void LocalLegacySidebar::setClosed() {
  if (_first) return;
  _first = true;
  _field->clear();
  invalidateLookup();
}

// --- look-up ---

void LocalLegacySidebar::invalidateLookup() {
  // Bumping the counter makes a look-up still in flight find its number stale and drop its result.
  ++_lookupCounter;
  _entry.reset();
  _error.reset();
  _loading = false;
  renderLookup();
}

// Acts only on the look-up page, with a non-blank word that differs from the field. The search
// runs on the next event-loop turn, guarded by the QPointer and a fresh tab check, since the
// sidebar may be gone or on another page by then.
void LocalLegacySidebar::acceptLookupWord() {
  const QString word = _lookupWord ? _lookupWord->trimmed() : QString();
  if (_tab != 1 || word.isEmpty() || _field->text() == word) return;
  _field->setText(word);
  QPointer<LocalLegacySidebar> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self && self->_tab == 1) (void)self->lookup();
  });
}

// Each call takes a new number. The loading state is drawn at once, and the answer is stored only
// if no later look-up or invalidation has changed the counter.
OwnedTask<> LocalLegacySidebar::lookup() {
  const QString word = _field->text().trimmed();
  if (word.isEmpty()) co_return;
  const int number = ++_lookupCounter;
  AppState* state = AppScope::maybeOf(this);
  _loading = true;
  _entry.reset();
  _error.reset();
  renderLookup();
  // Without an app scope there is no API client, so the look-up ends with the unavailable text.
  if (!state) {
    _loading = false;
    _error = unavailableText;
    renderLookup();
    co_return;
  }
  std::optional<JsonObject> entry;
  std::optional<QString> error;
  if (std::all_of(word.cbegin(), word.cend(), [](QChar c) { return c == QLatin1Char('.'); })) {
    // A dot-only word cannot name an entry; as a path segment it would climb the path.
    error = kNoEntryText;
  } else {
    try {
      // The word is encoded as one path segment, and the target language is fixed to Chinese.
      const JsonValue answer = co_await state->api().dictGet(QStringLiteral("/dict/v1/words/en/") +
                                                               apiPathSegment(word) + QStringLiteral("?target_lang=zh"));
      // An answer that is not a JSON object is treated like a network failure.
      if (!answer.isObject()) throw NetworkError(QStringLiteral("the answer is not an object"));
      entry = answer.toObject();
    } catch (...) {
      error = errorMessage(std::current_exception());
    }
  }
  // If "cat" took number 4 and "dog" then took 5, the "cat" answer arrives while the counter is 5
  // and is dropped.
  if (number != _lookupCounter) co_return;
  _entry = std::move(entry);
  _error = std::move(error);
  _loading = false;
  renderLookup();
}

// Four states: loading shows only the spinner with the button disabled; an error shows the orange
// message; an entry shows the scroll area; otherwise the default prompt shows.
void LocalLegacySidebar::renderLookup() {
  _search->setEnabled(!_loading);
  _spinner->setVisible(_loading);
  const bool showEntry = !_loading && !_error && _entry;
  _lookupText->setVisible(!_loading && !showEntry);
  if (_error) {
    _lookupText->setText(*_error);
    _lookupText->setStyleSheet(QStringLiteral("color: %1;").arg(style::css(style::kOrange)));
  } else {
    _lookupText->setText(QStringLiteral("输入单词查询释义"));
    _lookupText->setStyleSheet(QString());
  }
  _entryScroll->setVisible(showEntry);
  if (showEntry) this->showEntry();
}

// Rebuilds the entry's lines from scratch on every render that shows an entry.
void LocalLegacySidebar::showEntry() {
  while (QLayoutItem* line = _entryLines->takeAt(0)) {
    delete line->widget();
    delete line;
  }
  const JsonObject& entry = *_entry;
  // The heading falls back to the typed word when the answer has no "word".
  const QString head = entry.value("word").isNull() ? _field->text().trimmed() : text(entry.value("word"));
  auto* word = wrappedLabel(head, nullptr, _entryBox);
  word->setObjectName(QStringLiteral("local-dictionary-word"));
  word->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 600;"));
  _entryLines->addWidget(word);
  if (!entry.value("phonetic").isNull()) _entryLines->addWidget(wrappedLabel("/" + text(entry.value("phonetic")) + "/", nullptr, _entryBox));
  QStringList senses;
  for (const JsonValue& d : entry.value("definitions").toArray()) {
    if (!d.isObject()) continue;
    const JsonObject& sense = d.toObject();
    // A sense prefers "translation" over "meaning" and is prefixed by its part of speech and two
    // spaces when one is given.
    const QString meaning = !sense.value("translation").isNull() ? text(sense.value("translation")) : text(sense.value("meaning"));
    senses << (sense.value("pos").isNull() ? meaning : text(sense.value("pos")) + QStringLiteral("  ") + meaning);
  }
  if (senses.isEmpty()) senses << QStringLiteral("暂无释义");
  for (const QString& sense : senses) {
    auto* line = wrappedLabel(sense, nullptr, _entryBox);
    line->setObjectName(QStringLiteral("local-dictionary-sense"));
    _entryLines->addWidget(line);
  }
  // Only object examples are counted. The sixth one stops the loop, so at most five are shown.
  int examples = 0;
  for (const JsonValue& e : entry.value("examples").toArray()) {
    if (!e.isObject()) continue;
    if (examples++ == 5) break;
    const JsonObject& example = e.toObject();
    auto* sentence = wrappedLabel(text(example.value("sentence")), nullptr, _entryBox);
    sentence->setObjectName(QStringLiteral("local-dictionary-example"));
    _entryLines->addWidget(sentence);
    if (!example.value("translation").isNull()) {
      auto* translation = wrappedLabel(text(example.value("translation")), nullptr, _entryBox);
      translation->setStyleSheet(QStringLiteral("color: %1;").arg(style::css(kDim)));
      _entryLines->addWidget(translation);
    }
  }
  // The stretch keeps the lines at the top of the scroll area.
  _entryLines->addStretch(1);
}
