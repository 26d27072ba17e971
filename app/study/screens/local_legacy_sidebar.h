#pragma once

#include <QColor>
#include <QDateTime>
#include <QWidget>

#include <functional>
#include <optional>
#include <tuple>

#include "base/json.h"
#include "library/local_media.h"
#include "ui/lifetime.h"

class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QStringListModel;
class QToolButton;
class QVBoxLayout;
class CircularSpinner;
class LocalLegacySubtitleModel;

// The colour of a sentence by its study state in the side panel (mastered is tested before wrong).
QColor localLegacySubtitleColor(const LocalMediaItem& item, int index, const QDateTime& now);
// The distinct words of every cue: at least two letters, lower-cased, sorted by character code.
QStringList localLegacySubtitleWords(const LocalMediaItem& item);

// The dark side panel of the classic study view: the subtitle list, a dictionary look-up, the
// distinct words of the subtitles, study statistics with the current sentence's actions, and the
// AI entry. It is made once and given the page's values on every refresh; its own state is the
// look-up. The two lists are model/view, for a film's thousands of cues and words.
class LocalLegacySidebar : public QWidget {
  Q_OBJECT
 public:
  static inline const QString unavailableText = QStringLiteral("词典暂时不可用，请从应用首页重新进入。");

  struct Actions {
    std::function<void(int)> onSelectSentence;
    std::function<void()> onRetry;
    std::function<void()> onComplete;
    std::function<void()> onEditNote;
    std::function<void()> onAdjustOffset;
    std::function<void(const QString&)> onLookup;
    std::function<void()> onAskAi;
  };

  explicit LocalLegacySidebar(Actions actions, QWidget* parent = nullptr);
  ~LocalLegacySidebar() override;

  void setState(const LocalMediaItem& item, int currentIndex, int tab, const QDateTime& now, bool enabled,
                const std::optional<QString>& lookupWord);
  // The page closed the panel: like a panel removed, its look-up is dropped, and the next
  // setState starts it afresh with the page's word.
  void setClosed();

  int tab() const { return _tab; }
  bool loading() const { return _loading; }
  const std::optional<JsonObject>& entry() const { return _entry; }
  const std::optional<QString>& error() const { return _error; }
  QListView* subtitleList() const { return _subtitles; }
  QListView* wordList() const { return _words; }

  OwnedTask<> lookup();

 private:
  QWidget* buildSubtitles();
  QWidget* buildLookup();
  QWidget* buildWords();
  QWidget* buildStatistics();
  QWidget* buildAi();
  void invalidateLookup();
  void acceptLookupWord();
  void renderLookup();
  void renderStatistics();
  void showEntry();

  Actions _actions;
  LocalMediaItem _item;
  int _currentIndex = 0;
  int _tab = 3;
  QDateTime _now;
  bool _enabled = false;
  std::optional<QString> _lookupWord;
  bool _first = true;
  // The values the words and statistics were last worked out for: held, not their addresses,
  // since a freed item's address may come back for a different one.
  std::optional<LocalMediaItem> _wordsOf;
  using StatisticsKey = std::tuple<std::optional<LocalMediaItem>, int, bool, qint64>;
  StatisticsKey _statisticsKey{std::nullopt, -1, false, 0};

  std::optional<JsonObject> _entry;
  std::optional<QString> _error;
  bool _loading = false;
  int _lookupCounter = 0;

  QStackedWidget* _pages = nullptr;
  // Subtitle list.
  QWidget* _subtitlePage = nullptr;
  QLabel* _noSubtitles = nullptr;
  QListView* _subtitles = nullptr;
  LocalLegacySubtitleModel* _subtitleModel = nullptr;
  // Look-up.
  QLineEdit* _field = nullptr;
  QToolButton* _search = nullptr;
  CircularSpinner* _spinner = nullptr;
  QLabel* _lookupText = nullptr;
  QWidget* _entryScroll = nullptr;
  QWidget* _entryBox = nullptr;
  QVBoxLayout* _entryLines = nullptr;
  // Words.
  QLabel* _wordsTitle = nullptr;
  QLabel* _wordsHint = nullptr;
  QLabel* _noWords = nullptr;
  QListView* _words = nullptr;
  QStringListModel* _wordModel = nullptr;
  // Statistics.
  QWidget* _statistics = nullptr;
  QVBoxLayout* _statisticsRows = nullptr;
  QLabel* _noStatistics = nullptr;
  QWidget* _statisticsBody = nullptr;
  QWidget* _statisticsActions = nullptr;
  // The captions of the rows shown, their value labels and the progress bar among them.
  QStringList _statisticCaptions;
  QList<QLabel*> _statisticValues;
  QProgressBar* _statisticsProgress = nullptr;
  QPushButton* _refreshStatistics = nullptr;
  QPushButton* _complete = nullptr;
  QPushButton* _retry = nullptr;
  QPushButton* _note = nullptr;
  QPushButton* _offset = nullptr;
  // AI.
  QPushButton* _askAi = nullptr;
};
