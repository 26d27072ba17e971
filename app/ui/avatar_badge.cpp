/*
 * Draws a filled circle with one upper-case letter centred on it. setSource reduces any text to
 * that letter through avatarLetter and repaints only when the letter changes, while the colour and
 * letter-style setters repaint on every call. The badge ignores the mouse, so clicks reach the
 * widget beneath it.
 */
#include "ui/avatar_badge.h"

#include <QPainter>

QString avatarLetter(const QString& text) {
  if (text.isEmpty()) return {};
  const QChar first = text.front();
  QString letter;
  // A surrogate pair counts as one letter only when its low half really follows; a lone half of
  // either kind becomes U+FFFD.
  if (first.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate())
    letter = text.left(2);
  else if (first.isSurrogate())
    letter = QString(QChar::ReplacementCharacter);
  else
    letter = QString(first);
  return letter.toUpper();
}

AvatarBadge::AvatarBadge(int diameter, QWidget* parent)
    : QWidget(parent), _diameter(diameter), _pixelSize(qMax(10, diameter * 7 / 16)) {
  setFixedSize(diameter, diameter);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AvatarBadge::setSource(const QString& source) {
  const QString letter = avatarLetter(source);
  if (letter == _letter) return;
  _letter = letter;
  update();
}

void AvatarBadge::setColors(const QColor& background, const QColor& foreground) {
  _background = background;
  _foreground = foreground;
  update();
}

void AvatarBadge::setLetterStyle(int pixelSize, QFont::Weight weight) {
  _pixelSize = pixelSize;
  _weight = weight;
  update();
}

void AvatarBadge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(_background);
  painter.drawEllipse(QRectF(rect()));
  if (_letter.isEmpty()) return;
  QFont font = this->font();
  font.setPixelSize(_pixelSize);
  font.setWeight(_weight);
  painter.setFont(font);
  painter.setPen(_foreground);
  painter.drawText(rect(), Qt::AlignCenter, _letter);
}
