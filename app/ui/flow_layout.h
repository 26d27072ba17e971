#pragma once

// A row of widgets that wraps onto further lines when it runs out of width. Each item keeps its
// size hint; lines are `spacing` apart and so are the items of a line. Its height follows the
// width it is given (heightForWidth), so a parent layout makes room for every line. Lines start
// at the left, or are centred.

#include <QLayout>
#include <QList>

class FlowLayout : public QLayout {
 public:
  FlowLayout(QWidget* parent, int spacing);
  ~FlowLayout() override;

  void setCenteredLines(bool centered);

  void addItem(QLayoutItem* item) override;
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
  void setGeometry(const QRect& rect) override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;

 private:
  // Places the items inside `rect` (moves them only with `apply`); gives the height taken.
  int place(const QRect& rect, bool apply) const;

  QList<QLayoutItem*> _items;
  int _spacing;
  bool _centered = false;
};
