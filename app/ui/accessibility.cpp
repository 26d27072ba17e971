#include "ui/accessibility.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QRegularExpression>
#include <QAction>
#include <QStyle>
#include <QToolButton>
#include <QTimer>

#include <utility>

#include "ui/accessible_popups.h"

namespace {

constexpr const char* kAnnouncement = "accessibleAnnouncement";
constexpr const char* kAnnouncerName = "accessibility-announcer";
constexpr const char* kQueueName = "accessibility-announcements";
constexpr const char* kChoiceRole = "accessibleChoiceRole";
constexpr int kAnnouncementDelayMs = 250;     // after the burst of events of a refresh
constexpr int kAnnouncementLifeMs = 60000;    // a busy reader may come to the event this late
constexpr const char* kSpokenText = "accessibleSpokenText";
constexpr const char* kTabList = "accessibleTabList";
constexpr const char* kDisclosure = "accessibleDisclosure";
constexpr const char* kToggle = "accessibleToggle";
constexpr const char* kDecorative = "accessibleDecorative";
constexpr const char* kFrame = "accessibleFrame";
constexpr const char* kNamedByTip = "accessibleNamedByTip";
constexpr const char* kNamedByTitle = "accessibleNamedByTitle";

// A button's text as read: "&&" is a literal ampersand, a single "&" marks the mnemonic.
QString withoutMnemonic(const QString& text) {
  QString read;
  read.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'&' && i + 1 < text.size()) ++i;
    read += text[i];
  }
  return read;
}

// A choice: reads as a radio button or a tab with its checked state; every action is one click,
// never Qt's toggle() (which would check it beside the chosen one and bypass the screen).
class ChoiceAccessible : public QAccessibleWidget {
 public:
  ChoiceAccessible(QAbstractButton* button, QAccessible::Role role) : QAccessibleWidget(button, role) {}

  QString text(QAccessible::Text t) const override {
    // A reader says which tab is chosen only through words: Orca speaks no state of a page tab.
    if (t == QAccessible::Description && role() == QAccessible::PageTab && button()->isChecked() &&
        button()->accessibleDescription().isEmpty())
      return QStringLiteral("当前所选");
    if (t != QAccessible::Name) return QAccessibleWidget::text(t);
    const QAbstractButton* b = button();
    if (!b->accessibleName().isEmpty()) return b->accessibleName();
    const QString shown = withoutMnemonic(b->text());
    return shown.isEmpty() ? b->toolTip() : shown;
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.checkable = true;
    s.checked = button()->isChecked();
    // A page tab says it is the selected one as tabs do.
    if (role() == QAccessible::PageTab) {
      s.selectable = true;
      s.selected = s.checked;
    }
    return s;
  }

  QStringList actionNames() const override {
    QStringList names{pressAction()};
    for (const QString& name : QAccessibleWidget::actionNames())
      if (!names.contains(name)) names << name;
    return names;
  }

  void doAction(const QString& name) override {
    if (name == pressAction() || name == toggleAction()) {
      if (button()->isEnabled()) button()->click();
      return;
    }
    QAccessibleWidget::doAction(name);
  }

 private:
  QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

// A button that opens a section: expandable, never a check box; its action is a click.
class DisclosureAccessible : public QAccessibleWidget {
 public:
  explicit DisclosureAccessible(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::PushButton) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return button()->property(kDisclosure).toString();
    return QAccessibleWidget::text(t);
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.checkable = false;
    s.checked = false;
    s.expandable = true;
    s.expanded = button()->isChecked();
    s.collapsed = !button()->isChecked();
    return s;
  }

  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    if (name == pressAction() && button()->isEnabled()) button()->click();
  }

 private:
  QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

// A switch: read as Qt reads a checkable button, a check box checked while on (Orca speaks no
// state of a push button), whatever the button shows; its action is a click.
class ToggleAccessible : public QAccessibleWidget {
 public:
  explicit ToggleAccessible(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::CheckBox) {}

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.checkable = true;
    s.checked = widget()->property(kToggle).toBool();
    return s;
  }

  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    auto* button = static_cast<QAbstractButton*>(widget());
    if (name == pressAction() && button->isEnabled()) button->click();
  }
};

// Shown for the eye only: an unnamed filler a screen reader passes over.
class DecorativeAccessible : public QAccessibleWidget {
 public:
  explicit DecorativeAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Client) {}
  QString text(QAccessible::Text) const override { return {}; }
  QStringList actionNames() const override { return {}; }
};

// The widget holding a list of page tabs.
class TabListAccessible : public QAccessibleWidget {
 public:
  explicit TabListAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::PageTabList) {}
};

// The window's notification object: its name is the message, read live (a reader asks for it
// after the show event it hears).
class AnnouncementAccessible : public QAccessibleWidget {
 public:
  explicit AnnouncementAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Notification) {}
  QString text(QAccessible::Text t) const override {
    return t == QAccessible::Name ? widget()->property(kAnnouncement).toString() : QString();
  }
  QStringList actionNames() const override { return {}; }
};

// Widgets announce themselves while they are built (a button's text is set in its constructor),
// and Qt makes and keeps their interface then, a reader or not: it is read again.
template <class Wanted>
void renew(QWidget* widget) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
  if (iface && !dynamic_cast<Wanted*>(iface)) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}

// The messages a window announces. A refresh sends a burst of events (controls enabled and
// disabled, names, the focus parked and back), and Orca drops every queued show event while more
// than fifty wait: the messages of one burst are shown together once it is over. Each show is a
// notification object of its own whose name never changes, since the reader asks for the name
// only when it comes to the event, maybe seconds later; it lives long enough for that.
class AnnouncementQueue : public QObject {
 public:
  explicit AnnouncementQueue(QWidget* window) : QObject(window), _window(window) {
    setObjectName(QLatin1String(kQueueName));
    _timer.setSingleShot(true);
    _timer.setInterval(kAnnouncementDelayMs);
    connect(&_timer, &QTimer::timeout, this, &AnnouncementQueue::flush);
  }

  void add(const QString& message) {
    if (!_pending.contains(message)) _pending << message;
    _timer.start();
  }
  bool waiting() const { return !_pending.isEmpty(); }
  QWidget* last() const { return _last; }

 private:
  void flush() {
    auto* note = new QWidget(_window);
    note->setObjectName(QLatin1String(kAnnouncerName));
    note->setProperty(kAnnouncement, _pending.join(u' '));
    _pending.clear();
    note->setFocusPolicy(Qt::NoFocus);
    note->setAttribute(Qt::WA_TransparentForMouseEvents);
    note->setGeometry(0, 0, 0, 0);
    renew<AnnouncementAccessible>(note);
    note->show();  // the show event is what a screen reader speaks a notification on
    note->lower();
    if (_last) _last->hide();
    _last = note;
    QTimer::singleShot(kAnnouncementLifeMs, note, &QObject::deleteLater);
  }

  QWidget* _window;
  QStringList _pending;
  QTimer _timer;
  QPointer<QWidget> _last;
};

AnnouncementQueue* queueOf(QWidget* window) {
  return dynamic_cast<AnnouncementQueue*>(
      window->findChild<QObject*>(QLatin1String(kQueueName), Qt::FindDirectChildrenOnly));
}


QAccessibleInterface* interfaceFor(const QString& className, QObject* object) {
  if (QAccessibleInterface* popup = accessibility::popupInterfaceFor(object)) return popup;
  auto* widget = qobject_cast<QWidget*>(object);
  if (!widget) return nullptr;
  if (const QVariant role = widget->property(kChoiceRole); role.isValid()) {
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
      return new ChoiceAccessible(button, role.value<ChoiceGroup::Role>() == ChoiceGroup::Role::tab
                                              ? QAccessible::PageTab
                                              : QAccessible::RadioButton);
  }
  if (widget->property(kDecorative).toBool()) return new DecorativeAccessible(widget);
  if (widget->property(kAnnouncement).isValid()) return new AnnouncementAccessible(widget);
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    if (widget->property(kDisclosure).isValid()) return new DisclosureAccessible(button);
    if (widget->property(kToggle).isValid()) return new ToggleAccessible(button);
  }
  if (widget->property(kTabList).toBool()) return new TabListAccessible(widget);
  if (auto* label = qobject_cast<QLabel*>(widget);
      label && !label->text().isEmpty() && accessibility::isGlyphText(label->text()))
    return new DecorativeAccessible(widget);
  if (widget->isWindow() && widget->property(kFrame).toBool()) return accessibility::windowInterface(widget);
  // Qt reads a plain QFrame (asked here once no subclass of it had an interface) as a border,
  // which AT-SPI calls a frame: a window's role. A screen reader takes the nearest frame for the
  // window, finds it inactive and drops every focus inside, so the kit's QFrame containers (cards,
  // forms, bars) read as groupings and the top level stays the one frame.
  if (className == QLatin1String("QFrame") && !widget->isWindow())
    return new QAccessibleWidget(widget, QAccessible::Grouping);
  // A stack shows one page at a time; AT-SPI's "layered pane", spoken before every list inside
  // it, tells a learner nothing.
  if (className == QLatin1String("QStackedWidget")) return new QAccessibleWidget(widget, QAccessible::Grouping);
  // The icon of a field's action: a leading icon that does nothing is for the eye only.
  if (className == QLatin1String("QLineEditIconButton")) {
    const QAction* action = static_cast<QToolButton*>(widget)->defaultAction();
    if (!action || (action->text().isEmpty() && action->toolTip().isEmpty() && !action->isCheckable()))
      return new DecorativeAccessible(widget);
  }
  return nullptr;
}

// Qt's line edit sends the characters it inserts or removes in its text events even when it
// shows a mask, and a screen reader echoes them: a password field's events carry its mask instead
// (nothing when it shows nothing). Every other event goes on unchanged, to the handler installed
// before (none: the platform's bridge), and then to the kit's combo boxes and menus.
QAccessible::UpdateHandler previousHandler = nullptr;
void maskPasswords(QAccessibleEvent* event);

void forward(QAccessibleEvent* event) {
  QAccessible::installUpdateHandler(previousHandler);
  QAccessible::updateAccessibility(event);
  previousHandler = QAccessible::installUpdateHandler(maskPasswords);
}

// Qt reads a list taking the focus as the list alone, its current row unheard, and reports a row
// made current as the focus even while the list has none (a reader then leaves the focused control
// for the list): a shown list's row is the focus only while the list has it, and then always.
QPointer<QObject> toldFocus;  // what the last focus told was about

bool listFocus(QAccessibleEvent* event) {
  auto* list = qobject_cast<QListView*>(event->object());
  if (!list || event->type() != QAccessible::Focus || !list->isVisible()) return false;
  if (!list->hasFocus()) return true;
  if (event->child() >= 0 || !list->currentIndex().isValid()) return false;
  forward(event);
  QAccessibleEvent row(list, QAccessible::Focus);
  row.setChild(list->currentIndex().row());
  forward(&row);
  toldFocus = list;
  return true;
}

// Qt tells of a field's caret as its text is set, and as it takes the focus before it tells of the
// focus (Tab into a line edit selects its text first); a reader that hears of a caret in a field it
// has not heard focused takes the field for the focus already and then says nothing of it. Only the
// focused field's caret is told, after its focus: told first, and Qt's own telling that follows is
// dropped (heard twice, the field is heard as focused already). True: dropped.
QPointer<QObject> toldEarly;  // told before Qt, whose own telling is still to come

bool caretAfterFocus(QAccessibleEvent* event) {
  const QAccessible::Event type = event->type();
  if (type == QAccessible::Focus) {
    const bool early = toldEarly && event->object() == toldEarly;
    toldEarly = nullptr;
    toldFocus = event->object();
    return early;
  }
  if (type != QAccessible::TextCaretMoved && type != QAccessible::TextSelectionChanged) return false;
  auto* field = qobject_cast<QWidget*>(event->object());
  if (!field || field == toldFocus) return false;
  if (!field->hasFocus()) return true;
  toldFocus = field;
  toldEarly = field;
  QAccessibleEvent focus(field, QAccessible::Focus);
  forward(&focus);
  return false;
}

void maskPasswords(QAccessibleEvent* event) {
  if (listFocus(event) || caretAfterFocus(event)) return;
  const QAccessible::Event type = event->type();
  auto* edit = qobject_cast<QLineEdit*>(event->object());
  if (!edit || edit->echoMode() == QLineEdit::Normal ||
      (type != QAccessible::TextInserted && type != QAccessible::TextRemoved && type != QAccessible::TextUpdated)) {
    forward(event);
    accessibility::followPopupEvent(event);
    return;
  }
  if (edit->echoMode() == QLineEdit::NoEcho) return;
  const QChar mask(edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, edit));
  const auto masked = [&](const QString& text) { return QString(text.size(), mask); };
  if (type == QAccessible::TextInserted) {
    auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
    QAccessibleTextInsertEvent shown(edit, e->changePosition(), masked(e->textInserted()));
    forward(&shown);
  } else if (type == QAccessible::TextRemoved) {
    auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
    QAccessibleTextRemoveEvent shown(edit, e->changePosition(), masked(e->textRemoved()));
    forward(&shown);
  } else {
    auto* e = static_cast<QAccessibleTextUpdateEvent*>(event);
    QAccessibleTextUpdateEvent shown(edit, e->changePosition(), masked(e->textRemoved()), masked(e->textInserted()));
    forward(&shown);
  }
}

// Keeps a field's hidden label its sibling wherever the field moves.
class LabelKeeper : public QObject {
 public:
  LabelKeeper(QWidget* field, QLabel* label) : QObject(field), _field(field), _label(label) {
    field->installEventFilter(this);
  }
  ~LabelKeeper() override {
    if (_label && !_label->parent()) delete _label.data();
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::ParentChange && _label && _label->parentWidget() != _field->parentWidget()) {
      _label->setParent(_field->parentWidget());
      _label->hide();
    }
    return false;
  }

 private:
  QWidget* _field;
  QPointer<QLabel> _label;
};

// Names a glyph button by its tool tip as the tip changes; a name the screen gave stays.
class ToolTipNamer : public QObject {
 public:
  explicit ToolTipNamer(QAbstractButton* button) : QObject(button), _button(button) {
    button->installEventFilter(this);
    name();
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::ToolTipChange) name();
    return false;
  }

 private:
  void name() {
    if (_button->accessibleName() != _given) return;
    _given = _button->toolTip();
    _button->setAccessibleName(_given);
  }

  QAbstractButton* _button;
  QString _given;
};

}  // namespace

namespace accessibility {

void install() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  QAccessible::installFactory(interfaceFor);
  previousHandler = QAccessible::installUpdateHandler(maskPasswords);
}

void labelField(QLabel* label, QWidget* field) {
  install();
  label->setBuddy(field);
  // On Linux a combo box reads its current text as its name, which then hides its described
  // choice: it is named by its label.
  if (auto* combo = qobject_cast<QComboBox*>(field); combo && combo->accessibleName().isEmpty())
    combo->setAccessibleName(withoutMnemonic(label->text()));
}

void nameField(QWidget* field, const QString& name) {
  install();
  field->setAccessibleName(name);
  auto* label = new QLabel(name, field->parentWidget());
  label->setObjectName(field->objectName() + QStringLiteral("-label"));
  label->hide();
  label->setBuddy(field);
  new LabelKeeper(field, label);
}

void nameByToolTip(QAbstractButton* button) {
  install();
  if (button->property(kNamedByTip).toBool()) return;
  button->setProperty(kNamedByTip, true);
  new ToolTipNamer(button);
}

void nameByTitle(QWidget* page) {
  install();
  if (!page->accessibleName().isEmpty() && !page->property(kNamedByTitle).toBool()) return;
  const QLabel* title = page->findChild<QLabel*>(QStringLiteral("app-bar-title"));
  if (!title || title->text().isEmpty()) return;
  page->setProperty(kNamedByTitle, true);
  page->setAccessibleName(title->text());
}

void titleChanged(QWidget* bar, const QString& title) {
  for (QWidget* at = bar->parentWidget(); at; at = at->parentWidget()) {
    if (!at->property(kNamedByTitle).toBool()) continue;
    at->setAccessibleName(title);
    return;
  }
}

void announce(QWidget* origin, const QString& message) {
  if (!origin || message.isEmpty()) return;
  install();
  QWidget* window = origin->window();
  AnnouncementQueue* queue = queueOf(window);
  if (!queue) queue = new AnnouncementQueue(window);
  queue->add(message);
}

QWidget* announcer(QWidget* window) {
  if (!window) return nullptr;
  AnnouncementQueue* queue = queueOf(window);
  return queue ? queue->last() : nullptr;
}

bool announcing() {
  for (QWidget* window : QApplication::topLevelWidgets())
    if (AnnouncementQueue* queue = queueOf(window); queue && queue->waiting())
      return true;
  return false;
}

void setFieldError(QWidget* field, const QString& error) {
  install();
  if (field->accessibleDescription() == error) return;
  field->setAccessibleDescription(error);
  announce(field, error);
}

void setDecorative(QWidget* widget) {
  install();
  widget->setProperty(kDecorative, true);
  widget->setFocusPolicy(Qt::NoFocus);
  renew<DecorativeAccessible>(widget);
}

void setTabList(QWidget* list) {
  install();
  list->setProperty(kTabList, true);
  renew<TabListAccessible>(list);
}

void nameWindow(QWidget* view) {
  install();
  QWidget* top = view->window();
  top->setProperty(kFrame, true);
  top->setWindowTitle(QStringLiteral("Mirevale"));
}

void markDisclosure(QAbstractButton* button, const QString& name) {
  install();
  const QVariant was = button->property(kDisclosure);
  if (was.isValid() && was.toString() == name) return;
  const bool first = !was.isValid();
  button->setProperty(kDisclosure, name);
  if (first) {
    renew<DisclosureAccessible>(button);
    QObject::connect(button, &QAbstractButton::toggled, button, [button] {
      QAccessible::State changed;
      changed.expanded = true;
      changed.collapsed = true;
      QAccessibleStateChangeEvent event(button, changed);
      QAccessible::updateAccessibility(&event);
    });
  } else if (QAccessible::isActive()) {
    QAccessibleEvent event(button, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
  }
}

void setName(QWidget* widget, const QString& name) {
  if (widget->accessibleName() != name) widget->setAccessibleName(name);
}

void setToggle(QAbstractButton* button, const QString& name, bool on) {
  install();
  const QVariant was = button->property(kToggle);
  setName(button, name);
  if (was.isValid() && was.toBool() == on) return;
  button->setProperty(kToggle, on);
  if (!was.isValid()) {
    renew<ToggleAccessible>(button);
    return;
  }
  if (!QAccessible::isActive()) return;
  QAccessible::State changed;
  changed.checked = true;
  QAccessibleStateChangeEvent state(button, changed);
  QAccessible::updateAccessibility(&state);
}

QString spokenText(const QString& shown) {
  QString spoken;
  spoken.reserve(shown.size());
  for (qsizetype i = 0; i < shown.size(); ++i) {
    const QChar c = shown[i];
    if (c.isHighSurrogate() && i + 1 < shown.size()) {
      const char32_t code = QChar::surrogateToUcs4(c, shown[i + 1]);
      ++i;
      // Emoji and other pictographs beyond the basic plane are for the eye.
      if (QChar::category(code) == QChar::Symbol_Other || QChar::category(code) == QChar::Other_PrivateUse) continue;
      spoken += c;
      spoken += shown[i];
      continue;
    }
    switch (c.unicode()) {
      case u'→':
        spoken += QStringLiteral(" 到 ");
        break;
      case u'·':
      case u'•':
        spoken += QStringLiteral("，");
        break;
      case u'×':
      case u'›':
      case u'‹':
      case u'▸':
      case u'▾':
      case u'▴':
      case u'◂':
        break;
      default:
        if (QChar::category(c.unicode()) == QChar::Other_PrivateUse) break;
        spoken += c;
    }
  }
  // The spaces around a removed symbol, and before a pause, go with it.
  static const QRegularExpression beforePause(QStringLiteral("\\s+，"));
  static const QRegularExpression afterPause(QStringLiteral("，\\s+"));
  spoken.replace(beforePause, QStringLiteral("，")).replace(afterPause, QStringLiteral("，"));
  return spoken.simplified();
}

void setShownText(QLabel* label, const QString& text) {
  label->setText(text);
  const QString given = label->property(kSpokenText).toString();
  if (!label->accessibleName().isEmpty() && label->accessibleName() != given) return;
  // Only where the words differ: otherwise the label reads its text as it is.
  const QString spoken = spokenText(text);
  const QString name = spoken == text ? QString() : spoken;
  label->setProperty(kSpokenText, name);
  setName(label, name);
}

bool isGlyphText(const QString& text) {
  bool glyph = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    char32_t code = text[i].unicode();
    if (text[i].isHighSurrogate() && i + 1 < text.size()) {
      code = QChar::surrogateToUcs4(text[i], text[i + 1]);
      ++i;
    }
    if (QChar::category(code) == QChar::Other_PrivateUse) glyph = true;
    else if (!QChar::isSpace(code)) return false;
  }
  return glyph;
}

}  // namespace accessibility

ChoiceGroup::ChoiceGroup(QObject* parent, Role role) : QObject(parent), _role(role) { accessibility::install(); }

void ChoiceGroup::add(QAbstractButton* button) {
  button->setCheckable(true);
  mark(button, _role);
  _buttons.append(button);
  connect(button, &QAbstractButton::clicked, this, [this, button] { setChecked(button); });
  connect(button, &QObject::destroyed, this, [this, button] { _buttons.removeAll(button); });
}

void ChoiceGroup::clear() {
  for (QAbstractButton* button : std::as_const(_buttons)) disconnect(button, nullptr, this, nullptr);
  _buttons.clear();
}

void ChoiceGroup::setChecked(QAbstractButton* chosen) {
  for (QAbstractButton* button : std::as_const(_buttons)) button->setChecked(button == chosen);
}

void ChoiceGroup::mark(QAbstractButton* button, Role role) {
  accessibility::install();
  button->setProperty(kChoiceRole, QVariant::fromValue(role));
  renew<ChoiceAccessible>(button);
  // Tabs sit in a tab list: their container reads as one, so a reader counts them.
  if (QWidget* list = button->parentWidget(); role == Role::tab && list && !list->property(kTabList).toBool()) {
    list->setProperty(kTabList, true);
    renew<TabListAccessible>(list);
  }
}

ChoiceButton::ChoiceButton(const QString& text, QWidget* parent, ChoiceGroup::Role role) : QPushButton(parent) {
  setCheckable(true);
  ChoiceGroup::mark(this, role);
  setText(text);
}
