#include "review_ai/screens/review_ai_widgets.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QVBoxLayout>

#include "ui/labels.h"

QPlainTextEdit* addTextArea(QVBoxLayout* column, QWidget* host, const QString& label,
                            const QString& name, int minLines, int maxLines) {
  QLabel* title = styledLabel(label, "labelLarge", host);
  column->addWidget(title);
  auto* area = new QPlainTextEdit(host);
  area->setObjectName(name);
  area->setAccessibleName(label);
  area->setTabChangesFocus(true);
  title->setBuddy(area);
  const int line = QFontMetrics(area->font()).lineSpacing();
  // Frame, padding of the theme's fields and the document margin around the lines.
  const int chrome = 2 * int(area->document()->documentMargin()) + 22;
  area->setMinimumHeight(minLines * line + chrome);
  area->setMaximumHeight(maxLines * line + chrome);
  column->addWidget(area);
  return area;
}

QLabel* selectableText(const QString& text, const char* textStyle, QWidget* parent) {
  QLabel* label = wrappedLabel(text, textStyle, parent);
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}
