#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include "ui/style.h"

// The first character of `text` in upper case: a whole code point, so a character outside the
// BMP is never cut in half (a lone surrogate gives U+FFFD). Empty for empty text.
QString avatarLetter(const QString& text);

// A round badge with one letter, e.g. the account's initial.
class AvatarBadge : public QWidget {
  Q_OBJECT
 public:
  explicit AvatarBadge(int diameter = 32, QWidget* parent = nullptr);

  // Shows avatarLetter(source).
  void setSource(const QString& source);
  const QString& letter() const { return _letter; }
  void setColors(const QColor& background, const QColor& foreground);
  void setLetterStyle(int pixelSize, QFont::Weight weight);
  QColor background() const { return _background; }
  QColor foreground() const { return _foreground; }

  QSize sizeHint() const override { return {_diameter, _diameter}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int _diameter;
  QString _letter;
  QColor _background = style::kBrandBlue;
  QColor _foreground = style::kWhite;
  int _pixelSize;
  QFont::Weight _weight = QFont::DemiBold;
};
