#pragma once

#include <functional>

class QAbstractScrollArea;
class QWidget;

// Desktop has no pull gesture. Pulling a list down past its top is the mouse wheel turned up
// further while the list is at its top, or F5 on the page; `refresh` runs once per pull.
void installPullToRefresh(QAbstractScrollArea* area, QWidget* page, std::function<void()> refresh);
