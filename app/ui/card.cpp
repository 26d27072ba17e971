#include "ui/card.h"

#include <QVBoxLayout>

// The padding is the same on all four sides, and the body's items are spaced 12 pixels apart.
Card::Card(QWidget* parent, int padding) : QFrame(parent) {
  setProperty("card", true);
  _body = new QVBoxLayout(this);
  _body->setContentsMargins(padding, padding, padding, padding);
  _body->setSpacing(12);
}
