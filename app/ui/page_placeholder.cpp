/*
 * Lays out a placeholder page as an optional app bar over a padded body, whose optional header and
 * empty state come from PlaceholderContent.
 */
#include "ui/page_placeholder.h"

#include <QAbstractButton>
#include <QVBoxLayout>

#include "ui/app_bar.h"
#include "ui/empty_state.h"
#include "ui/page_header.h"

void buildPlaceholder(QWidget* page, const PlaceholderContent& content, QAbstractButton* action) {
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  if (!content.appBarTitle.isEmpty()) {
    auto* bar = new AppBar(content.appBarTitle, page);
    bar->setBackVisible(true);
    column->addWidget(bar);
  }
  auto* body = new QVBoxLayout();
  body->setContentsMargins(32, 24, 32, 24);
  body->setSpacing(16);
  if (!content.eyebrow.isEmpty())
    body->addWidget(new PageHeader(content.eyebrow, content.title, content.subtitle, nullptr, page));
  // Stretches of 1 above and 2 below place the empty state about a third of the way down the free
  // space.
  body->addStretch(1);
  body->addWidget(new EmptyState(content.icon, content.emptyTitle, content.emptyMessage, action, page));
  body->addStretch(2);
  column->addLayout(body, 1);
}
