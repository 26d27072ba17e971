#pragma once

#include <QScrollArea>

class QVBoxLayout;

// How wide a page's column grows on a large window. A reading column keeps lines short enough
// to read; a settings form is a little narrower, a list of wide rows a little wider; the course
// list and a course's page share one width of their own.
inline constexpr int kReadingColumnWidth = 900;
inline constexpr int kCourseColumnWidth = 880;
inline constexpr int kFormColumnWidth = 820;
inline constexpr int kWideColumnWidth = 1000;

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

// Scrolls the scroll area around `widget` until it is in view, once the layouts have placed it
// (it may just have been shown). The focus stays where it is. For a line that answers what the
// learner just did, which may otherwise appear below the fold.
void revealInScrollArea(QWidget* widget);
