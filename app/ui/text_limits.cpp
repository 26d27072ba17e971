/*
 * Caps the text a user adds to line edits and plain text edits, counted in UTF-16 units. An
 * insertion that is too long is trimmed to fit rather than refused outright, except for drops and
 * middle-click pastes. For QLineEdit, a validator wraps whatever validator was set before. It cuts
 * the inserted span out of the proposed text. For QPlainTextEdit, an event filter on the edit and
 * its viewport handles keys, input-method commits, drops, middle-click paste and the context
 * menu's paste. limitTyping installs one of these, or changes the limit of the one already
 * installed.
 */
#include "ui/text_limits.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCursor>
#include <QTextDocument>
#include <QValidator>
#include <algorithm>

// Never ends on the first half of a surrogate pair. For example, with a limit of 3 and "ab"
// followed by a two-unit character, cut 3 would split the pair, so "ab" is returned.
QString truncateUtf16(const QString& text, int maxUtf16Units) {
  if (maxUtf16Units <= 0) return {};
  if (text.size() <= maxUtf16Units) return text;
  qsizetype cut = maxUtf16Units;
  if (text.at(cut - 1).isHighSurrogate() && text.at(cut).isLowSurrogate()) --cut;
  return text.left(cut);
}

namespace {

// QLineEdit runs its validator on every change, typed or set by code. setText clears the undo
// history before validating while every user edit adds a step to it, so "undo is available" tells
// an edit by the user from text set by code.
class LineEditLimit : public QValidator {
 public:
  LineEditLimit(QLineEdit* edit, int maxUnits)
      : QValidator(edit),
        _edit(edit),
        _inner(edit->validator()),
        _max(maxUnits),
        _before(edit->text()) {
    // Keeps `_before` equal to the text as it stood before the next validate call.
    connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) { _before = text; });
  }

  void setMax(int maxUnits) { _max = maxUnits; }

  State validate(QString& input, int& pos) const override {
    // The wrapped validator goes first: its Invalid wins, and its verdict is what an accepted edit
    // returns.
    const State inner = _inner ? _inner->validate(input, pos) : Acceptable;
    if (inner == Invalid) return Invalid;
    // Lets through edits that fit, edits that do not lengthen the text, and text with no undo
    // history (set by code).
    if (input.size() <= _max || input.size() <= _before.size() || !_edit->isUndoAvailable())
      return inner;

    // The edit grew the text past the limit: keep what surrounds the insertion and as much of the
    // inserted text as fits. The cursor stands at the end of what was inserted.
    const QString& before = _before;
    // This first guess takes everything after the cursor as unchanged. When that tail differs from
    // `before`'s, the suffix is recounted as the longest common tail.
    qsizetype suffix = input.size() - pos;
    if (suffix < 0 || suffix > before.size() ||
        QStringView(input).right(suffix) != QStringView(before).right(suffix)) {
      suffix = 0;
      while (suffix < before.size() && suffix < input.size() &&
             input.at(input.size() - 1 - suffix) == before.at(before.size() - 1 - suffix)) {
        ++suffix;
      }
    }
    qsizetype prefix = 0;
    // The cap keeps prefix and suffix from overlapping in either string. For example, with before
    // "aa" and input "aaa", the prefix stops at 2, leaving "a" as inserted.
    const qsizetype prefixCap = std::min<qsizetype>(before.size() - suffix, input.size() - suffix);
    while (prefix < prefixCap && input.at(prefix) == before.at(prefix)) ++prefix;
    // Moves both ends off the middle of a surrogate pair, so a pair is never split between kept
    // and inserted text.
    if (prefix > 0 && input.at(prefix - 1).isHighSurrogate()) --prefix;
    if (suffix > 0 && input.at(input.size() - suffix).isLowSurrogate()) --suffix;

    const QStringView inserted = QStringView(input).mid(prefix, input.size() - suffix - prefix);
    // Worked example: limit 5, before "abcd", "XYZ" pasted at 2. That gives input "abXYZcd" and
    // pos 5, so suffix "cd" and prefix "ab". kept is 4, so "X" fits, and the result is "abXcd"
    // with the cursor at 3.
    const qsizetype kept = prefix + suffix;
    const QString fitting =
        truncateUtf16(inserted.toString(), int(std::max<qsizetype>(0, _max - kept)));
    QString result = input.left(prefix) + fitting + input.right(suffix);
    // Nothing of it fits: QLineEdit takes the edit back (and emits inputRejected).
    if (result == before) return Invalid;
    input = std::move(result);
    pos = int(prefix + fitting.size());
    return inner;
  }

  void fixup(QString& input) const override {
    if (_inner) _inner->fixup(input);
  }

 private:
  QLineEdit* _edit;
  // QPointer turns null if the wrapped validator is deleted, and validate then treats the text as
  // Acceptable.
  QPointer<const QValidator> _inner;
  int _max;
  QString _before;
};

// QPlainTextEdit has no validator: its user input arrives as events, so the limit filters them
// before the edit inserts anything. Context-menu paste goes through a replaced menu action.
class PlainTextLimit : public QObject {
 public:
  // Key and input-method events are handled only when sent to the edit itself; the other kinds are
  // handled on whichever of the two widgets receives them.
  PlainTextLimit(QPlainTextEdit* edit, int maxUnits) : QObject(edit), _edit(edit), _max(maxUnits) {
    setObjectName(QStringLiteral("typing-limit"));
    edit->installEventFilter(this);
    edit->viewport()->installEventFilter(this);
  }

  void setMax(int maxUnits) { _max = maxUnits; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Other events also arrive while the edit is being destroyed: touch it only for input.
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::InputMethod:
      case QEvent::Drop:
      case QEvent::MouseButtonRelease:
      case QEvent::ContextMenu:
        break;
      default:
        return false;
    }
    // A read-only edit gets no limit handling at all.
    if (_edit->isReadOnly()) return false;
    switch (event->type()) {
      case QEvent::KeyPress:
        return watched == _edit && onKey(static_cast<QKeyEvent*>(event));
      case QEvent::InputMethod:
        if (watched == _edit) onInputMethod(static_cast<QInputMethodEvent*>(event));
        // Returning false lets the edit apply the commit string, which may have been shortened.
        return false;
      case QEvent::Drop:
        return onDrop(static_cast<QDropEvent*>(event));
      case QEvent::MouseButtonRelease:
        return onMiddleClick(static_cast<QMouseEvent*>(event));
      case QEvent::ContextMenu:
        showContextMenu(static_cast<QContextMenuEvent*>(event));
        return true;
      default:
        return false;
    }
  }

 private:
  // characterCount includes the document's closing paragraph separator, hence the minus one; an
  // empty edit gives 0.
  int length() const { return _edit->document()->characterCount() - 1; }
  int selectionLength() const {
    const QTextCursor cursor = _edit->textCursor();
    return cursor.selectionEnd() - cursor.selectionStart();
  }
  // Units that text replacing `removed` units may take.
  int room(int removed) const { return _max - (length() - removed); }
  bool fits(const QString& text, int removed) const {
    // A replacement no longer than what it removes always fits, even when the text is already over
    // the limit.
    return text.size() <= removed || text.size() <= room(removed);
  }

  // Replaces the selection with as much of `text` as fits.
  void insertLimited(const QString& text) {
    QTextCursor cursor = _edit->textCursor();
    const int selected = cursor.selectionEnd() - cursor.selectionStart();
    const QString part = truncateUtf16(text, std::max(0, room(selected)));
    // When nothing fits and nothing is selected, the document and cursor stay as they are; with a
    // selection, an empty part still deletes it.
    if (part.isEmpty() && selected == 0) return;
    cursor.insertText(part);
    // Setting the cursor back moves the edit's visible cursor to after the inserted text.
    _edit->setTextCursor(cursor);
    _edit->ensureCursorVisible();
  }

  QString typedText(const QKeyEvent* event) const {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
      return QStringLiteral("\n");
    // Tab types a tab character only when it does not move the focus and has no modifiers.
    if (event->key() == Qt::Key_Tab && !_edit->tabChangesFocus() &&
        event->modifiers() == Qt::NoModifier)
      return QStringLiteral("\t");
    const QString text = event->text();
    if (text.isEmpty()) return {};
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    // Ctrl and Ctrl+Shift combinations are shortcuts, not typed text.
    if (mods == Qt::ControlModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier)) return {};
    const QChar first = text.at(0);
    const bool pair = first.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate();
    // Printable characters, surrogate pairs, format and private-use characters count as typed.
    // Control characters such as backspace yield nothing, so the edit handles them itself.
    if (first.isPrint() || pair || first.category() == QChar::Other_Format ||
        first.category() == QChar::Other_PrivateUse) {
      return text;
    }
    return {};
  }

  QString clipboardText(QClipboard::Mode mode = QClipboard::Clipboard) const {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(mode);
    return data && data->hasText() ? data->text() : QString();
  }

  bool onKey(QKeyEvent* event) {
    if (event->matches(QKeySequence::Paste)) {
      const QString text = clipboardText();
      // A paste that fits is left to the edit; one that does not is trimmed here and the event is
      // consumed.
      if (fits(text, selectionLength())) return false;
      insertLimited(text);
      return true;
    }
    const QString typed = typedText(event);
    if (typed.isEmpty() || fits(typed, selectionLength())) return false;
    insertLimited(typed);
    return true;
  }

  void onInputMethod(QInputMethodEvent* event) {
    const QString commit = event->commitString();
    // The commit replaces both the selection and the span the event itself names.
    const int removed = selectionLength() + event->replacementLength();
    if (commit.isEmpty() || fits(commit, removed)) return;
    // Shortens the commit in place and keeps its replacement range, so the edit inserts only what
    // fits.
    event->setCommitString(truncateUtf16(commit, std::max(0, room(removed))),
                           event->replacementStart(), event->replacementLength());
  }

  bool onDrop(QDropEvent* event) {
    // Moving text inside the field does not lengthen it.
    if (event->source() == _edit || event->source() == _edit->viewport()) return false;
    const QMimeData* data = event->mimeData();
    if (!data || !data->hasText() || fits(data->text(), 0)) return false;
    // An over-long drop is refused whole, not trimmed, and returning true keeps it from the edit.
    event->ignore();
    return true;
  }

  bool onMiddleClick(QMouseEvent* event) {
    if (event->button() != Qt::MiddleButton || !QGuiApplication::clipboard()->supportsSelection())
      return false;
    // On platforms with a selection clipboard, an over-long middle-click paste is swallowed whole.
    return !fits(clipboardText(QClipboard::Selection), 0);
  }

  void showContextMenu(QContextMenuEvent* event) {
    QMenu* menu = _edit->createStandardContextMenu(event->pos());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto actions = menu->actions();
    for (QAction* original : actions) {
      // Only the action the standard menu names "edit-paste" is replaced.
      if (original->objectName() != QLatin1String("edit-paste")) continue;
      auto* paste = new QAction(original->text(), menu);
      paste->setEnabled(original->isEnabled());
      paste->setObjectName(original->objectName());
      // The original loses its name and is hidden, so the new action alone shows in its place and
      // carries its name.
      original->setObjectName(QString());
      original->setVisible(false);
      menu->insertAction(original, paste);
      connect(paste, &QAction::triggered, this, [this] {
        const QString text = clipboardText();
        if (fits(text, selectionLength())) {
          // A fitting paste goes through the edit's own paste.
          _edit->paste();
        } else {
          insertLimited(text);
        }
      });
    }
    // popup does not block; WA_DeleteOnClose frees the menu once it closes.
    menu->popup(event->globalPos());
  }

  QPlainTextEdit* _edit;
  int _max;
};

}  // namespace

void limitTyping(QLineEdit* edit, int maxUtf16Units) {
  // A second call on the same edit only changes the limit, so the validator never wraps itself. If
  // another validator was set since, the cast fails and a new limit wraps that one.
  if (auto* limit = dynamic_cast<LineEditLimit*>(const_cast<QValidator*>(edit->validator()))) {
    limit->setMax(maxUtf16Units);
    return;
  }
  edit->setValidator(new LineEditLimit(edit, maxUtf16Units));
}

void limitTyping(QPlainTextEdit* edit, int maxUtf16Units) {
  // An existing limit is found among the edit's children.
  for (QObject* child : edit->children()) {
    if (auto* limit = dynamic_cast<PlainTextLimit*>(child)) {
      limit->setMax(maxUtf16Units);
      return;
    }
  }
  // Parented to the edit, so it is deleted along with it.
  new PlainTextLimit(edit, maxUtf16Units);
}
