/*
 * With steps 0 the range is 0 to 0, which QProgressBar shows as a busy indicator.
 */
#include "ui/progress_bars.h"

#include <QProgressBar>

QProgressBar* thinProgressBar(const QString& name, const QString& spokenName, QWidget* parent, int steps) {
  auto* bar = new QProgressBar(parent);
  bar->setObjectName(name);
  bar->setAccessibleName(spokenName);
  bar->setRange(0, steps);
  bar->setTextVisible(false);
  bar->setFixedHeight(4);
  return bar;
}
