/*
 * Builds the app's plain-text labels and themed buttons, and escapes outside text so that tool
 * tips and button captions show it literally. The factories set style-sheet selector properties
 * when they create a widget; repolish re-applies the sheet after such a property changes later.
 * ElidedLabel keeps the whole text in _full and rebuilds the cut text it shows from that text
 * whenever its width, font or style changes.
 */
#include "ui/labels.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTextDocument>

QLabel* styledLabel(const QString& text, const char* textStyle, QWidget* parent,
                    const char* tone) {
  auto* label = new QLabel(parent);
  // Set before the text, so markup characters in outside text are shown as typed.
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  if (textStyle) label->setProperty("textStyle", QString::fromLatin1(textStyle));
  if (tone) label->setProperty("tone", QString::fromLatin1(tone));
  return label;
}

QLabel* wrappedLabel(const QString& text, const char* textStyle, QWidget* parent,
                     const char* tone) {
  QLabel* label = styledLabel(text, textStyle, parent, tone);
  label->setWordWrap(true);
  return label;
}

QString plainToolTip(const QString& text) {
  // An empty text stays a null string, so the widget gets no tip. Any other text is escaped and
  // wrapped for Qt's rich-text display, and may break at spaces.
  return text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

QString literalButtonText(const QString& text) {
  // Each "&" becomes "&&", which Qt shows as one literal ampersand: "R&D" becomes "R&&D".
  return QString(text).replace(u'&', QStringLiteral("&&"));
}

QPushButton* themedButton(const QString& label, const char* variant, QWidget* parent) {
  auto* button = new QPushButton(label, parent);
  if (variant && *variant) button->setProperty("variant", QString::fromLatin1(variant));
  // Not auto-default, so focusing it inside a dialog does not make it the button that Enter
  // presses.
  button->setAutoDefault(false);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

void repolish(QWidget* widget) {
  // A widget that has not yet been polished picks up its current properties when it is first
  // polished.
  if (!widget->testAttribute(Qt::WA_WState_Polished)) return;
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
  widget->update();
}

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  // An ignored horizontal policy lets a layout give it less than sizeHint, so it elides instead of
  // widening its row.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString& text) {
  if (text == _full) return;
  _full = text;
  setToolTip(plainToolTip(text));
  setAccessibleName(text);
  elide();
  updateGeometry();
}

QSize ElidedLabel::minimumSizeHint() const {
  const QMargins margins = contentsMargins();
  return {0, fontMetrics().height() + margins.top() + margins.bottom()};
}

QSize ElidedLabel::sizeHint() const {
  const QMargins margins = contentsMargins();
  return {fontMetrics().horizontalAdvance(_full) + margins.left() + margins.right(),
          fontMetrics().height() + margins.top() + margins.bottom()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  elide();
}

void ElidedLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  // A style sheet's font arrives with the polish.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) elide();
}

void ElidedLabel::elide() {
  // The width is clamped at 0 for when the margins exceed the widget. A 150 px text in a 100 px
  // contents rect shows the start of the text followed by "…".
  const QString shown = fontMetrics().elidedText(_full, Qt::ElideRight, std::max(0, contentsRect().width()));
  if (shown != text()) setText(shown);
}
