/*
 * Builds widgets the review plan and AI screens share: a page frame with a spinner and a scrolling
 * column, a labelled multi-line field sized in text lines, and a read-only selectable label.
 */
#include "review_ai/screens/review_ai_widgets.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QVBoxLayout>

#include "ui/app_bar.h"
#include "ui/circular_spinner.h"
#include "ui/labels.h"
#include "ui/scroll_column.h"

// The spinner area and the body both take stretch 1 in the same layout; the caller decides which
// of them is visible.
LoadingPage buildLoadingPage(QWidget* page, const QString& title, int maxWidth) {
  auto* outer = new QVBoxLayout(page);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* bar = new AppBar(title, page);
  bar->setBackVisible(true);
  outer->addWidget(bar);

  auto* loading = new QWidget(page);
  auto* loadingLayout = new QVBoxLayout(loading);
  loadingLayout->addStretch(1);
  loadingLayout->addWidget(new CircularSpinner(36, loading), 0, Qt::AlignHCenter);
  loadingLayout->addStretch(1);
  outer->addWidget(loading, 1);

  auto* body = new ScrollColumn(maxWidth, page);
  body->setPadding(24, 16);
  body->column()->setSpacing(12);
  outer->addWidget(body, 1);
  return {bar, loading, body};
}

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
  // Plain text, so markup in outside text shows literally instead of being rendered.
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}
