#pragma once

// The cards layout of the study screen: a light, scrolling column of three cards (media,
// practice, subtitle list). It keeps no study state: every refresh draws the session, every
// control calls a session operation (or one of the page's tools) and gives the focus back to the
// word field. The page lends it the shared video area and cue timing panel while it shows.

#include <QScrollArea>

#include <functional>
#include <optional>
#include <utility>

#include "library/local_media.h"

class ElidedLabel;
class LocalMediaLearningPage;
class LocalMediaStudySession;
class LocalCardsSubtitleModel;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QPushButton;
class QSlider;
class QVBoxLayout;

class LocalMediaLearningCards : public QScrollArea {
  Q_OBJECT
 public:
  explicit LocalMediaLearningCards(LocalMediaLearningPage* page);

  // Two columns from this available width on, stacked cards below it.
  static constexpr int twoColumnWidth = 720;
  static constexpr int maxWidth = 1120;

  QLineEdit* field() const { return _field; }
  QListView* subtitleList() const { return _list; }
  // The practice card's controls in reading order: F6 moves between them and the word field.
  QList<QWidget*> controls() const;
  bool twoColumns() const { return _twoColumns; }
  // Where the page puts its video area and its timing panel while the cards show.
  QVBoxLayout* videoSlot() const { return _videoSlot; }
  QVBoxLayout* timingSlot() const { return _timingSlot; }

  void render();
  // Scrolls `control` into view, with the practice card's head (the sentence's number, the masked
  // line, the word field) above it while they fit in the view together, else with the word field.
  void keepInView(QWidget* control);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* buildMedia();
  QWidget* buildPractice();
  QWidget* buildSubtitles();
  void arrange();
  // Runs `action` on the session (while there is one), then gives the focus back.
  void act(const std::function<void(LocalMediaStudySession&)>& action);
  QPushButton* button(const QString& key, const QString& text, char32_t icon, QWidget* parent,
                      std::function<void(LocalMediaStudySession&)> action);
  QPushButton* toggle(const QString& key, const QString& text, QWidget* parent,
                      std::function<void(LocalMediaStudySession&, bool)> action);

  LocalMediaLearningPage* _page;
  bool _twoColumns = false;
  std::pair<int, int> _listFollow{-1, 0};  // the current row and list height last scrolled to
  // The item value itself, not its address, which a later item may reuse.
  using DoneKey = std::pair<std::optional<LocalMediaItem>, qint64>;
  DoneKey _doneKey{std::nullopt, 0};

  QWidget* _column = nullptr;
  QProgressBar* _opening = nullptr;
  QLabel* _error = nullptr;
  QWidget* _media = nullptr;
  QWidget* _practice = nullptr;
  QWidget* _subtitles = nullptr;

  // Media card.
  QWidget* _videoHolder = nullptr;
  QVBoxLayout* _videoSlot = nullptr;
  QLabel* _audioArea = nullptr;
  ElidedLabel* _title = nullptr;
  QWidget* _timeline = nullptr;
  QSlider* _position = nullptr;
  QLabel* _timeNow = nullptr;
  QLabel* _timeLength = nullptr;
  QPushButton* _play = nullptr;
  QComboBox* _speed = nullptr;
  QLabel* _waiting = nullptr;

  // Practice card.
  QLabel* _header = nullptr;
  QLabel* _noCues = nullptr;
  QWidget* _practiceBody = nullptr;
  QLabel* _masked = nullptr;
  QLabel* _original = nullptr;
  QLabel* _translation = nullptr;
  QLineEdit* _field = nullptr;
  QPushButton* _submit = nullptr;
  QLabel* _notice = nullptr;
  QPushButton* _originalToggle = nullptr;
  QPushButton* _translationToggle = nullptr;
  QPushButton* _repeat = nullptr;
  QPushButton* _autoSkip = nullptr;
  QComboBox* _delay = nullptr;
  QPushButton* _previous = nullptr;
  QPushButton* _replay = nullptr;
  QPushButton* _next = nullptr;
  QPushButton* _complete = nullptr;
  QPushButton* _ignore = nullptr;
  QPushButton* _retry = nullptr;
  QPushButton* _note = nullptr;
  QPushButton* _offset = nullptr;
  QPushButton* _timingToggle = nullptr;
  QLabel* _noteText = nullptr;
  QWidget* _timingHolder = nullptr;
  QVBoxLayout* _timingSlot = nullptr;

  // Subtitle list card.
  QLabel* _done = nullptr;
  QLabel* _noList = nullptr;
  QListView* _list = nullptr;
  LocalCardsSubtitleModel* _model = nullptr;
};
