#pragma once

// What a screen reader reads, built into the kit's pieces so a screen is readable by construction:
// fields named by their labels, exclusive choices that read as radio buttons or tabs and act as a
// click, glyph-only labels kept silent, and the top window read as the application's frame.

#include <QList>
#include <QObject>
#include <QPushButton>
#include <QString>

class QAbstractButton;
class QLabel;
class QWidget;

namespace accessibility {

// Installs the application's accessible interfaces once (before the first widget is read).
void install();

// Names `field` (a line edit, combo box, slider …) by `label`: the label becomes its buddy, so the
// field reads the label's text and the label's mnemonic moves to it.
void labelField(QLabel* label, QWidget* field);

// Names a field that shows no label of its own: a hidden label beside it is its buddy (it moves
// with the field), so every client reads the name, combo boxes included (on Linux a combo box
// reads its current text as its name and its label through the buddy).
void nameField(QWidget* field, const QString& name);

// A button that shows only a glyph reads its tool tip as its name, now and whenever the tip
// changes (unless the screen names it itself).
void nameByToolTip(QAbstractButton* button);

// A page about to take the focus itself (it has no field to give it) reads its app bar's title,
// and follows it when the bar's title changes. A name the screen gave stays.
void nameByTitle(QWidget* page);
void titleChanged(QWidget* bar, const QString& title);

// Speaks `message` once to a screen reader, politely (after what it is saying), without moving
// the focus: the answer to what the learner just did (a verdict, a hint, an error, a notice, a
// snack bar). Every such message goes through here. The messages of one refresh are shown
// together, a moment after it, as a new notification object of the window named by them; the
// same message twice in one refresh is said once; an empty message says nothing.
void announce(QWidget* origin, const QString& message);

// The notification object `window` showed last (null before its first): what a test reads.
QWidget* announcer(QWidget* window);
// True while a window holds messages not yet shown.
bool announcing();

// Ties a validation error to its field: the field's description reads it (with the field) and it
// is announced once. An empty error unties it.
void setFieldError(QWidget* field, const QString& error);

// Keeps a widget out of what is read: shown for the eye only (a glyph, an icon filler). Labels
// that show nothing but icon-font glyphs are kept silent without asking.
void setDecorative(QWidget* widget);

// `list` reads as a list of page tabs (its tabs are marked as ChoiceGroup::Role::tab).
void setTabList(QWidget* list);

// The top-level window `view` read as the application's frame titled "Mirevale".
void nameWindow(QWidget* view);

// A button that shows or hides the section under it: read as an expandable button, expanded while
// it is checked, named by `name` (its text without the arrow it shows).
void markDisclosure(QAbstractButton* button, const QString& name);

// Names `widget` `name` unless that is its name already: Qt tells a screen reader of every
// setting, and a screen redrawn on a timer would flood it with names that never changed.
void setName(QWidget* widget, const QString& name);

// A button that switches a mode on or off, read as a toggle named `name` without its state, checked
// while `on` (as Qt reads a checkable button: a check box), whatever its icon and tip show.
void setToggle(QAbstractButton* button, const QString& name, bool on);

// The words a reader speaks for a text shown with symbols: an arrow reads "到", a middle dot a
// pause; chevrons, crosses, triangles and emoji are for the eye and read as nothing.
QString spokenText(const QString& shown);

// Shows `text` on `label` and names it by the words a reader speaks for it (spokenText), now and
// at every later call, so the name never lags the text. A name the screen gave stays.
void setShownText(QLabel* label, const QString& text);

// True when `text` is made only of icon glyphs (private-use code points) and spaces.
bool isGlyphText(const QString& text);

}  // namespace accessibility

// Buttons of which one is chosen at a time (destinations, modes, filter chips). Each reads as a
// radio button (or a page tab, its container a tab list) with its checked state, and its one accessible action is a click,
// so a screen that listens to clicked() sees a screen reader's choice as the mouse's. A click on a
// choice checks it and unchecks the others; the screen may set the checked one itself.
class ChoiceGroup : public QObject {
  Q_OBJECT
 public:
  enum class Role { radio, tab };
  Q_ENUM(Role)

  explicit ChoiceGroup(QObject* parent, Role role = Role::radio);

  // Makes `button` checkable and one of the choices.
  void add(QAbstractButton* button);
  // Forgets every choice (before a screen rebuilds them).
  void clear();
  const QList<QAbstractButton*>& buttons() const { return _buttons; }
  void setChecked(QAbstractButton* button);

  // Marks a button as a choice without a group (its container keeps one checked).
  static void mark(QAbstractButton* button, Role role = Role::radio);

 private:
  Role _role;
  QList<QAbstractButton*> _buttons;
};

// A chip that is one of exclusive choices (a filter, an album, a notebook, a mode): checkable and
// marked before Qt reads it, under a class of its own so the application's interface is the one
// read (Qt answers for its own button classes first).
class ChoiceButton : public QPushButton {
  Q_OBJECT
 public:
  ChoiceButton(const QString& text, QWidget* parent, ChoiceGroup::Role role = ChoiceGroup::Role::radio);
};
