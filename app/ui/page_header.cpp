/*
 * Builds the header as one row: a text column holding the eyebrow, title and subtitle labels,
 * which takes the spare width, and the optional trailing widget, both aligned to the row's bottom
 * edge.
 */
#include "ui/page_header.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/labels.h"

PageHeader::PageHeader(const QString& eyebrow, const QString& title, const QString& subtitle,
                       QWidget* trailing, QWidget* parent)
    : QWidget(parent), _trailing(trailing) {
  setObjectName(QStringLiteral("page-header"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(16);

  _column = new QWidget(this);
  // The column takes what the trailing element leaves; its lines wrap instead of widening it.
  _column->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* column = new QVBoxLayout(_column);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  _eyebrow = styledLabel(eyebrow, "labelMedium", _column, "primary");
  _eyebrow->setObjectName(QStringLiteral("page-header-eyebrow"));
  // The eyebrow keeps its styled font and only gains 1.2 pixels of absolute letter spacing.
  QFont spaced = _eyebrow->font();
  spaced.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
  _eyebrow->setFont(spaced);
  _title = wrappedLabel(title, "headlineSmall", _column);
  _title->setObjectName(QStringLiteral("page-header-title"));
  _subtitle = wrappedLabel(subtitle, "bodyMedium", _column, "muted");
  _subtitle->setObjectName(QStringLiteral("page-header-subtitle"));
  column->addWidget(_eyebrow);
  column->addWidget(_title);
  column->addWidget(_subtitle);
  // A stretch of 1 against the trailing element's 0 gives the column all the width the trailing
  // widget does not need.
  row->addWidget(_column, 1, Qt::AlignBottom);

  if (_trailing) {
    // Reparenting makes the header delete the trailing widget along with itself.
    _trailing->setParent(this);
    row->addWidget(_trailing, 0, Qt::AlignBottom);
  }
}
