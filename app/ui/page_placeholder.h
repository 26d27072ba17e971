#pragma once

// The frame of screens whose content arrives with their own subsystem: the app bar of a pushed
// page, or the header of a home destination, over an empty state that says what will be here.

#include <QString>

class QAbstractButton;
class QVBoxLayout;
class QWidget;

struct PlaceholderContent {
  QString appBarTitle;  // a pushed page's bar with the back arrow; empty: no bar
  QString eyebrow;      // a home destination's header; empty: no header
  QString title;
  QString subtitle;
  char32_t icon = 0;
  QString emptyTitle;
  QString emptyMessage;
};

// Lays out `page` and gives the empty state's action slot: the button (owned by the page) is
// placed under the message.
void buildPlaceholder(QWidget* page, const PlaceholderContent& content,
                      QAbstractButton* action = nullptr);
