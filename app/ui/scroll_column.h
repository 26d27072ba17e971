#pragma once

#include <QScrollArea>

class QVBoxLayout;

// A page body that scrolls vertically: one column, centred and at most `maxWidth` wide, on the
// page's own background. Optionally the column is centred vertically while it fits.
class ScrollColumn : public QScrollArea {
  Q_OBJECT
 public:
  explicit ScrollColumn(int maxWidth, QWidget* parent = nullptr);

  QVBoxLayout* column() const { return _column; }
  QWidget* columnWidget() const { return _columnWidget; }
  void setVerticallyCentered(bool centered);
  // Space around the column inside the scrolling area.
  void setPadding(int horizontal, int vertical);

 private:
  QWidget* _content;
  QWidget* _columnWidget;
  QVBoxLayout* _column;
  QVBoxLayout* _outer;
};
