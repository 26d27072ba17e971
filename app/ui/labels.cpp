#include "ui/labels.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTextDocument>

QLabel* styledLabel(const QString& text, const char* textStyle, QWidget* parent,
                    const char* tone) {
  auto* label = new QLabel(parent);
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
  return text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

QString literalButtonText(const QString& text) {
  return QString(text).replace(u'&', QStringLiteral("&&"));
}

QPushButton* themedButton(const QString& label, const char* variant, QWidget* parent) {
  auto* button = new QPushButton(label, parent);
  if (variant && *variant) button->setProperty("variant", QString::fromLatin1(variant));
  button->setAutoDefault(false);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

void repolish(QWidget* widget) {
  if (!widget->testAttribute(Qt::WA_WState_Polished)) return;
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
  widget->update();
}
