/*
 * Builds a column of label, line edit, helper and error labels, where showState alone decides
 * whether the helper or the error shows and how the edit is outlined. validate runs the stored
 * validator and passes its text through setError; validateAll does this for a whole form. The
 * optional visibility toggle is a line edit action whose tool button gets its focus ring from an
 * event filter. setTextHidden keeps the echo mode and the toggle's check state, icon and tooltip
 * in step.
 */
#include "ui/form_field.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/accessibility.h"
#include "ui/theme.h"
#include "ui/glyph_icon.h"
#include "ui/labels.h"
#include "ui/theme_colors.h"
#include "ui/style.h"

namespace {


// Gives #rrggbb for style sheets, so any alpha is dropped.
QString cssColor(const QColor& color) { return color.name(QColor::HexRgb); }

// Qt's button for a line edit's action paints only its icon: the focus ring is drawn over it.
class IconButtonRing : public QObject {
 public:
  using QObject::QObject;

 protected:
  // The button paints itself first, then a rounded ring is stroked inset by half the pen width so
  // the whole stroke stays inside the button. Returning true stops Qt from painting it a second
  // time.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint) return false;
    auto* button = static_cast<QWidget*>(watched);
    static_cast<QObject*>(button)->event(event);  // the icon, as Qt paints it
    if (button->hasFocus()) {
      QPainter painter(button);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(QPen(focusRingOf(button), style::kFocusRingWidth));
      painter.setBrush(Qt::NoBrush);
      const qreal inset = style::kFocusRingWidth / 2.0;
      painter.drawRoundedRect(QRectF(button->rect()).adjusted(inset, inset, -inset, -inset), 4, 4);
    }
    return true;
  }
};

}  // namespace

FormField::FormField(const QString& label, QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  _label = styledLabel(label, "labelLarge", this);
  _label->setObjectName(QStringLiteral("form-field-label"));
  column->addWidget(_label);
  _edit = new QLineEdit(this);
  _label->setBuddy(_edit);
  column->addWidget(_edit);
  _helper = wrappedLabel(QString(), "bodySmall", this, "muted");
  _helper->setObjectName(QStringLiteral("form-field-helper"));
  column->addWidget(_helper);
  _errorLabel = wrappedLabel(QString(), "bodySmall", this, "error");
  _errorLabel->setObjectName(QStringLiteral("form-field-error"));
  column->addWidget(_errorLabel);
  // Hides the still empty helper and error from the start.
  showState();
}

QString FormField::text() const { return _edit->text(); }

void FormField::setHint(const QString& hint) {
  _edit->setPlaceholderText(hint);
  // A field without a label is named by its hint (a placeholder is only a description).
  if (_label->text().isEmpty()) _edit->setAccessibleName(hint);
}

void FormField::setHelper(const QString& helper) {
  _helper->setText(helper);
  // Two lines at most: the label wraps, and is cut beyond its second line.
  _helper->setMaximumHeight(2 * _helper->fontMetrics().lineSpacing() + 2);
  showState();
}

void FormField::setLeadingIcon(char32_t codepoint) {
  auto* icon = new QAction(glyphIcon(codepoint, schemeOf(this).onSurfaceVariant), QString(), this);
  // Disabled, so the icon is decoration only and never reacts to clicks; its colour is read from
  // the scheme at this call.
  icon->setEnabled(false);
  _edit->addAction(icon, QLineEdit::LeadingPosition);
}

QAction* FormField::addVisibilityToggle() {
  // A second call returns the existing toggle instead of adding another button.
  if (_toggle) return _toggle;
  _toggle = new QAction(this);
  _toggle->setObjectName((_name.isEmpty() ? QStringLiteral("form-field") : _name) +
                         QStringLiteral("-toggle"));
  // A check box "显示密码" reached by Tab after the field, as well as the eye for the mouse.
  _toggle->setCheckable(true);
  connect(_toggle, &QAction::triggered, this, [this] { setTextHidden(!textHidden()); });
  _edit->addAction(_toggle, QLineEdit::TrailingPosition);
  // The line edit creates a tool button for the action. It is found among the action's associated
  // objects so it can be made a tab stop right after the edit, named, and given the ring.
  for (QObject* shown : _toggle->associatedObjects()) {
    auto* button = qobject_cast<QToolButton*>(shown);
    if (!button) continue;
    button->setObjectName(_toggle->objectName() + QStringLiteral("-button"));
    button->setFocusPolicy(Qt::TabFocus);
    QWidget::setTabOrder(_edit, button);
    button->setAccessibleName(QStringLiteral("显示密码"));
    button->installEventFilter(new IconButtonRing(button));
  }
  // Starts hidden, which also sets the toggle's first icon and tooltip.
  setTextHidden(true);
  return _toggle;
}

bool FormField::textHidden() const { return _edit->echoMode() == QLineEdit::Password; }

void FormField::setTextHidden(bool hidden) {
  _edit->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
  if (_toggle) {
    // Checked means the text is shown.
    _toggle->setChecked(!hidden);
    const QColor color = schemeOf(this).onSurfaceVariant;
    _toggle->setIcon(glyphIcon(hidden ? style::glyph::kVisibility : style::glyph::kVisibilityOff, color));
    _toggle->setToolTip(hidden ? QStringLiteral("显示密码") : QStringLiteral("隐藏密码"));
  }
}

void FormField::setValidator(Validator validator) { _validator = std::move(validator); }

bool FormField::validate() {
  const QString error = _validator ? _validator(_edit->text()) : QString();
  // The same error again is said again: the learner asked again.
  if (!error.isEmpty() && error == _error) accessibility::announce(_edit, error);
  // setError then skips the unchanged text, so the announce above is the only thing that repeats
  // it.
  setError(error);
  return _error.isEmpty();
}

void FormField::setError(const QString& error) {
  // An unchanged error returns early, sparing a restyle.
  if (error == _error) return;
  _error = error;
  showState();
}

void FormField::setFieldName(const QString& name) {
  _name = name;
  setObjectName(name + QStringLiteral("-field"));
  _edit->setObjectName(name);
  _errorLabel->setObjectName(name + QStringLiteral("-error"));
  _helper->setObjectName(name + QStringLiteral("-helper"));
  // The label keeps its own name; only the toggle and its button follow the new base name.
  if (_toggle) {
    _toggle->setObjectName(name + QStringLiteral("-toggle"));
    for (QObject* shown : _toggle->associatedObjects())
      if (qobject_cast<QToolButton*>(shown)) shown->setObjectName(name + QStringLiteral("-toggle-button"));
  }
}

void FormField::showState() {
  accessibility::setFieldError(_edit, _error);
  _errorLabel->setText(_error);
  _errorLabel->setVisible(!_error.isEmpty());
  _helper->setVisible(_error.isEmpty() && !_helper->text().isEmpty());
  if (_error.isEmpty()) {
    // An empty sheet returns the edit to the application style.
    _edit->setStyleSheet(QString());
  } else {
    const QString error = cssColor(schemeOf(this).error);
    // The padding shrinks by the extra border width, so 1 + 11 and 2 + 10 both give 12 pixels, and
    // the text does not shift when focus thickens the border.
    _edit->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; padding: 11px 12px; }"
                                        "QLineEdit:focus { border: 2px solid %1; padding: 10px 11px; }")
                             .arg(error));
  }
}

bool validateAll(std::initializer_list<FormField*> fields) {
  FormField* firstInError = nullptr;
  for (FormField* field : fields) {
    // validate() runs first in the condition, so every field shows its error, not only the first
    // one in error.
    if (!field->validate() && !firstInError) firstInError = field;
  }
  // The learner fixes the form from its first error on, wherever the submit came from.
  if (firstInError) firstInError->edit()->setFocus(Qt::OtherFocusReason);
  return !firstInError;
}
