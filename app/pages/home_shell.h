#pragma once

#include <QWidget>

class QLabel;

// The signed-in (or guest) home with its destinations.
class HomeShell : public QWidget {
  Q_OBJECT
 public:
  explicit HomeShell(QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  QLabel* _greeting;
  bool _connected = false;
};
