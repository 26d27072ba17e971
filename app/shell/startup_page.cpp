/*
 * Builds the start-up page as one centred column, with the brand mark, a 24 px gap and a 36 px
 * spinner, and equal stretches above and below so the pair sits in the vertical middle. The mark
 * paints itself on every paint event. It reads the layout from the nearest appearance scope, if
 * there is one, and picks its colours from it. It then fills a 56 px box whose corners are rounded
 * and draws a centred "M" over it.
 */
#include "shell/startup_page.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "appearance/screens/appearance_scope.h"
#include "appearance/appearance_settings.h"
#include "ui/circular_spinner.h"
#include "ui/style.h"

StartupPage::StartupPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("startup-page"));
  auto* column = new QVBoxLayout(this);
  column->addStretch(1);
  auto* mark = new BrandMark(this);
  column->addWidget(mark, 0, Qt::AlignHCenter);
  column->addSpacing(24);
  column->addWidget(new CircularSpinner(36, this), 0, Qt::AlignHCenter);
  column->addStretch(1);
}

BrandMark::BrandMark(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("brand-mark"));
  setFixedSize(56, 56);
}

void BrandMark::paintEvent(QPaintEvent*) {
  // The null check lets the mark paint outside any appearance scope; there, and for every layout
  // but cards, it uses brand blue with a white letter.
  const AppearanceSettings* appearance = AppearanceScope::maybeOf(this);
  const bool cards = appearance && appearance->layout() == LocalMediaLayout::cards;
  const QColor box = cards ? style::kDeepGreen : style::kBrandBlue;
  const QColor letter = cards ? style::kBrandLime : style::kWhite;

  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Radius 16 everywhere but the bottom left corner, which is 5.
  const QRectF r(0, 0, 56, 56);
  const qreal big = 16, small = 5;
  QPainterPath path;
  path.moveTo(r.left() + big, r.top());
  path.lineTo(r.right() - big, r.top());
  // Each arcTo takes the bounding square of a full circle of the corner's radius and sweeps
  // clockwise (negative span) from the start angle. Here it sweeps from 90° (top) to 0° (right),
  // rounding the top right corner.
  path.arcTo(QRectF(r.right() - 2 * big, r.top(), 2 * big, 2 * big), 90, -90);
  path.lineTo(r.right(), r.bottom() - big);
  path.arcTo(QRectF(r.right() - 2 * big, r.bottom() - 2 * big, 2 * big, 2 * big), 0, -90);
  path.lineTo(r.left() + small, r.bottom());
  // A 10 px square gives the 5 px radius; the sweep from 270° to 180° runs from the bottom edge up
  // to the left edge.
  path.arcTo(QRectF(r.left(), r.bottom() - 2 * small, 2 * small, 2 * small), 270, -90);
  path.lineTo(r.left(), r.top() + big);
  path.arcTo(QRectF(r.left(), r.top(), 2 * big, 2 * big), 180, -90);
  path.closeSubpath();
  painter.fillPath(path, box);

  QFont font = this->font();
  // A pixel size, not the inherited point size, keeps the letter in proportion to the fixed 56 px
  // box.
  font.setPixelSize(25);
  font.setWeight(QFont::Black);
  painter.setFont(font);
  painter.setPen(letter);
  painter.drawText(r, Qt::AlignCenter, QStringLiteral("M"));
}
