/*
 * Covers a root with a still picture of its old look and fades that picture out; the cover is a
 * child of the root, follows its size while fading, and deletes itself, taking its animation
 * along, when the fade finishes.
 */
#include "ui/theme_transition.h"

#include <QEvent>
#include <QPainter>
#include <QPixmap>
#include <QVariantAnimation>
#include <QWidget>

namespace {

class FadingPicture : public QWidget {
 public:
  FadingPicture(QWidget* root, const QPixmap& picture) : QWidget(root), _picture(picture) {
    setObjectName(QStringLiteral("theme-transition"));
    // Clicks and focus pass through to the widgets beneath while the picture fades.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(root->rect());
    root->installEventFilter(this);
  }

  void setOpacity(double opacity) {
    _opacity = opacity;
    update();
  }
  double opacity() const { return _opacity; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setOpacity(_opacity);
    painter.drawPixmap(rect(), _picture);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The window may change size meanwhile: the cover follows, and stays on top.
    if (watched == parent() && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded)) {
      setGeometry(parentWidget()->rect());
      raise();
    }
    // Returns false so the root still handles each watched event itself.
    return false;
  }

 private:
  QPixmap _picture;
  double _opacity = 1.0;
};

}  // namespace

void fadeFromPicture(QWidget* root, const QPixmap& before, int ms) {
  if (!root || before.isNull()) return;
  auto* cover = new FadingPicture(root, before);
  cover->show();
  cover->raise();
  // Parented to the cover, so deleting the cover at the end also deletes the animation.
  auto* fade = new QVariantAnimation(cover);
  // Opacity runs from 1 (old look fully shown) to 0; InOutQuad eases both the start and the end.
  fade->setStartValue(1.0);
  fade->setEndValue(0.0);
  fade->setDuration(ms);
  fade->setEasingCurve(QEasingCurve::InOutQuad);
  QObject::connect(fade, &QVariantAnimation::valueChanged, cover,
                   [cover](const QVariant& value) { cover->setOpacity(value.toDouble()); });
  QObject::connect(fade, &QVariantAnimation::finished, cover, &QObject::deleteLater);
  fade->start();
}
