/*
 * A push button that swaps its text for a centred spinner while busy. setBusy records the size
 * hint that includes the label before clearing the text, and sizeHint keeps at least that size
 * while busy, so the layout does not shrink the button.
 */
#include "ui/busy_button.h"

#include "ui/theme.h"
#include "ui/circular_spinner.h"
#include "ui/theme_colors.h"

BusyButton::BusyButton(const QString& label, QWidget* parent)
    : QPushButton(label, parent), _label(label), _spinner(new CircularSpinner(20, this)) {
  setAutoDefault(false);
  setCursor(Qt::PointingHandCursor);
  _spinner->setStrokeWidth(2.5);
  _spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
  _spinner->hide();
}

void BusyButton::setBusy(bool busy) {
  if (busy == _busy) return;
  _busy = busy;
  // The label's size is kept while it is hidden, so the button does not jump.
  if (busy) _restingHint = QPushButton::sizeHint();
  setText(busy ? QString() : _label);
  if (busy) {
    // The colour is read from the theme each time the button turns busy, so it follows any scheme
    // change made since construction.
    _spinner->setColor(schemeOf(this).primary);
    placeSpinner();
    _spinner->show();
  } else {
    _spinner->hide();
  }
  updateGeometry();
}

QSize BusyButton::sizeHint() const {
  const QSize hint = QPushButton::sizeHint();
  return _busy ? hint.expandedTo(_restingHint) : hint;
}

void BusyButton::resizeEvent(QResizeEvent* event) {
  QPushButton::resizeEvent(event);
  placeSpinner();
}

void BusyButton::placeSpinner() {
  _spinner->move((width() - _spinner->width()) / 2, (height() - _spinner->height()) / 2);
}
