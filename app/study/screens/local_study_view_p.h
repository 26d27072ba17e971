#pragma once

// The pieces of the classic study view: painted where a film's thousands of cues would make
// widgets costly (the progress strip), plain widgets elsewhere. Private to the study screens.

#include <QAbstractListModel>
#include <QColor>
#include <QDateTime>
#include <QLabel>
#include <QPointer>
#include <QStringList>
#include <QToolButton>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <optional>

#include "library/local_media.h"

class LocalMediaStudySession;
class QAbstractItemView;
class QComboBox;
class QLineEdit;
class QModelIndex;
class QPainter;
class QSlider;
class QStyleOptionViewItem;

// One line of text centred in a coloured band, shrunk to fit its width (never enlarged).
class StudyTextBand : public QLabel {
  Q_OBJECT
 public:
  StudyTextBand(const QString& key, const QColor& background, QWidget* parent = nullptr);
  void setBand(const QString& text, int pixelSize, const QColor& foreground, double letterSpacing = 0);
  QSize minimumSizeHint() const override { return {0, 0}; }
  // The text size asked for (the text shrinks to fit the band when painted).
  int pixelSize() const { return _pixelSize; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor _background;
  QColor _foreground;
  int _pixelSize = 14;
  double _letterSpacing = 0;
};

// A vertical drag strip: reports each move's distance in pixels.
class StudyDragHandle : public QWidget {
  Q_OBJECT
 public:
  StudyDragHandle(const QString& key, QSize bar, QWidget* parent = nullptr);
  void setBar(QSize bar);
  std::function<void(double)> onDrag;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  QSize _bar;
  double _lastY = 0;
};

// The progress strip: one segment per cue coloured by its state, the current one outlined.
class StudyProgressStrip : public QWidget {
  Q_OBJECT
 public:
  explicit StudyProgressStrip(QWidget* parent = nullptr);
  struct Look {
    bool compact = false;  // one thin row beside the texts, not the full-width strip
    bool tappable = false;
  };
  // `colors` holds one colour per cue; repaints only when something changed.
  void setState(QList<QColor> colors, int current, Look look);
  std::function<void(int)> onSelect;
  int segmentAt(double x) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QList<QColor> _colors;
  int _current = 0;
  bool _compact = false;
  bool _tappable = false;
};

// The on-screen letter keyboard; its keys never take the focus.
class LegacySoftKeyboard : public QWidget {
  Q_OBJECT
 public:
  LegacySoftKeyboard(std::function<void(const QString&)> onType, std::function<void()> onSubmit,
                     QWidget* parent = nullptr);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Key {
    QToolButton* button;
    int row;
    double weight;
    double before;  // empty weight before the key
  };
  QList<Key> _keys;
};

// The lower part of the classic view: the masked sentence, the last result and the word being
// typed in equal bands, with three input modes (hidden, soft keyboard, system keyboard).
class LocalLegacyLearningInput : public QWidget {
  Q_OBJECT
 public:
  explicit LocalLegacyLearningInput(QWidget* parent = nullptr);

  QLineEdit* field() const { return _field; }
  int mode() const { return _mode; }
  void setMode(int mode);
  void cycleMode();
  void setState(const QString& maskedText, const std::optional<QString>& resultText, bool enabled);
  // What the view asks: submitting the word and where the focus goes afterwards.
  std::function<void()> onSubmit;
  std::function<void()> onFocus;
  // The word field's text changed (typing, a soft key or backspace).
  std::function<void(const QString&)> onEdited;

  void submit();
  void type(const QString& text);
  void backspace();

  // Band geometry for a usable height, as laid out.
  static int keyboardHeight(int mode, double usable);
  static double bandHeight(int mode, double usable);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void relayout();
  void renderMode();
  void setFieldText(const QString& text, int caret);

  int _mode = 1;
  int _textSize = 24;  // the bands' text size for the current height
  bool _enabled = false;
  QString _masked;
  std::optional<QString> _result;
  StudyTextBand* _maskedBand;
  StudyTextBand* _resultBand;
  QWidget* _inputBand;
  QWidget* _systemBand;
  QToolButton* _modeButton;
  QToolButton* _backspaceButton;
  QLineEdit* _field;
  StudyTextBand* _mirror;
  LegacySoftKeyboard* _keyboard;
};

// A list with one row per cue of an item. A new cue list resets the rows (their measured heights
// go with it); the same cues only repaint.
class StudyCueRowsModel : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : int(_item.subtitles().size());
  }

 protected:
  // Whether `item` is the value shown already.
  bool showing(const LocalMediaItem& item) const { return &item.fields() == _fieldsOf; }
  // Takes `item` (and whatever the subclass changed before) and tells the views.
  void show(const LocalMediaItem& item) {
    const bool sameCues = item.subtitles().constData() == _item.subtitles().constData() &&
                          item.subtitles().size() == _item.subtitles().size();
    _item = item;
    _fieldsOf = &item.fields();
    if (!sameCues) {
      beginResetModel();
      endResetModel();
    } else if (rowCount() > 0) {
      emit dataChanged(index(0), index(rowCount() - 1));
    }
  }
  LocalMediaItem _item;

 private:
  const void* _fieldsOf = nullptr;
};

// "m:ss" below an hour, "h:mm:ss" from there.
QString localStudyTime(qint64 ms);
// A sentence's study-state colour: ignored, wrong, unlearned, due, mastered (first rule that holds).
QColor localStudySentenceColor(const LocalMediaItem& item, int index, const QDateTime& now);
// Speeds and delays: the fixed choices plus the current one, ascending, each once.
template <class T>
QList<T> localStudyChoices(QList<T> fixed, T current) {
  if (!fixed.contains(current)) fixed.append(current);
  std::sort(fixed.begin(), fixed.end());
  return fixed;
}
inline const QList<double> localStudySpeeds = {0.5, 0.75, 1.0, 1.25, 1.5, 2.0};
inline const QList<int> localStudyDelays = {0, 1, 2, 3, 5, 10};
// A speed as both layouts show it: "0.75x", "1.0x".
QString localStudySpeedText(double speed);
// Shows `labels` (with `values` as the items' data) in `box`, row `current` chosen; leaves the box
// alone when it shows them already, and never reports the change as the user's.
void setStudyChoiceItems(QComboBox* box, const QStringList& labels, const QVariantList& values, int current);
// Fills `box` with localStudyChoices(fixed, current), each named by `label`, the current one chosen.
template <class T, class Label>
void setStudyChoices(QComboBox* box, const QList<T>& fixed, T current, Label label) {
  const QList<T> choices = localStudyChoices(fixed, current);
  QStringList labels;
  QVariantList values;
  for (const T& choice : choices) {
    labels.append(label(choice));
    values.append(QVariant::fromValue(choice));
  }
  setStudyChoiceItems(box, labels, values, int(choices.indexOf(current)));
}
// The position slider of both layouts: a drag goes to the session of `session()` (while there is
// one), its end seeks there and refocuses; a click on the track seeks to the point clicked; a key
// that moves the knob (when the slider takes the focus) seeks there.
void connectStudyTimeline(QSlider* slider, QObject* context, std::function<LocalMediaStudySession*()> session);
// The slider's value and maximum, and the time texts at its two ends, from the session.
void renderStudyTimeline(QSlider* slider, QLabel* now, QLabel* length, const LocalMediaStudySession& s);
// An icon button of the dark view: `color` when enabled, faint white when not.
QToolButton* studyControl(const QString& key, const QString& toolTip, char32_t icon, int iconSize,
                          QWidget* parent);
void setStudyControl(QToolButton* button, const QString& toolTip, char32_t icon, const QColor& color, int iconSize,
                     bool enabled);
// A list of the study tools the keyboard reaches: Tab comes in (a click leaves the focus where it
// is), at the row `entry` names when given, the arrows move its current row, and Enter or Return
// runs `onEnter` on that row.
void keyboardStudyList(QAbstractItemView* view, std::function<void(const QModelIndex&)> onEnter,
                       std::function<QModelIndex()> entry = {});
// The keyboard's ring around `box`, the current row of a focused list.
void paintStudyFocusRing(QPainter* painter, const QStyleOptionViewItem& option, const QRectF& box,
                         const QColor& ring, qreal radius);
