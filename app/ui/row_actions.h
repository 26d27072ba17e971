#pragma once

// What a row of a painted list does beyond its painted buttons, for the keyboard and a screen
// reader: Enter opens the row, the Menu key or Shift+F10 opens its menu beside the row, Delete
// removes it (the handler asks as the painted button does). description() names those keys, for
// the model's Qt::AccessibleDescriptionRole.

#include <QModelIndex>
#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>

class QAbstractItemView;

class RowActions : public QObject {
  Q_OBJECT
 public:
  struct Acts {
    std::function<void(const QModelIndex&)> open;
    // `anchor`: where the menu opens, in global coordinates.
    std::function<void(const QModelIndex&, const QPoint& anchor)> menu;
    std::function<void(const QModelIndex&)> remove;
  };

  // Acts on the view's current row; an empty act leaves its key to the view.
  RowActions(QAbstractItemView* view, Acts acts);

  QString description() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QAbstractItemView* _view;
  Acts _acts;
};
