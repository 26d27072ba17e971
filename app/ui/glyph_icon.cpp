/*
 * Supplies QIcons whose engine draws one icon-font glyph at any size, either in a fixed colour or
 * in the colour a source widget's palette has at paint time. Pixmap requests paint into a
 * transparent pixmap through the same paint method.
 */
#include "ui/glyph_icon.h"

#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include "ui/theme_plumbing.h"

namespace {

class GlyphIconEngine : public QIconEngine {
 public:
  GlyphIconEngine(char32_t codepoint, const QWidget* source, QColor color)
      : _codepoint(codepoint), _source(source), _color(color) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    const QString family = iconFontFamily();
    // Without the icon font nothing is drawn, so pixmaps stay transparent.
    if (family.isEmpty()) return;
    QColor color = _color;
    if (!color.isValid()) {
      // A deleted source leaves the QPointer null, and the default palette is used instead.
      const QPalette palette = _source ? _source->palette() : QPalette();
      color = palette.color(mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active,
                            QPalette::ButtonText);
    } else if (mode == QIcon::Disabled) {
      // A fixed colour is dimmed by hand: at full alpha 255, a disabled icon gets about 97.
      color.setAlphaF(color.alphaF() * 0.38);
    }
    QFont font(family);
    // The glyph is sized to the rect's height and centred, so it follows the requested icon size.
    font.setPixelSize(rect.height());
    painter->save();
    painter->setRenderHint(QPainter::TextAntialiasing);
    painter->setFont(font);
    painter->setPen(color);
    painter->drawText(rect, Qt::AlignCenter, materialIconText(_codepoint));
    painter->restore();
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    return pixmap;
  }

  QIconEngine* clone() const override { return new GlyphIconEngine(_codepoint, _source, _color); }

 private:
  char32_t _codepoint;
  QPointer<const QWidget> _source;
  QColor _color;
};

}  // namespace

QIcon glyphIcon(char32_t codepoint, const QWidget* colorSource) {
  return QIcon(new GlyphIconEngine(codepoint, colorSource, QColor()));
}

QIcon glyphIcon(char32_t codepoint, const QColor& color) {
  return QIcon(new GlyphIconEngine(codepoint, nullptr, color));
}
