#pragma once

#include <QFrame>

class QVBoxLayout;

// The theme's card: a rounded white surface (a shadowless margin in the classic layout, a thin
// border in the cards layout). Content goes into body().
class Card : public QFrame {
  Q_OBJECT
 public:
  // `padding` is the space between the card's edge and its content.
  explicit Card(QWidget* parent = nullptr, int padding = 20);
  QVBoxLayout* body() const { return _body; }

 private:
  QVBoxLayout* _body;
};
