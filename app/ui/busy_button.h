#pragma once

#include <QPushButton>
#include <QString>

class CircularSpinner;

// A filled button that shows a small circular spinner in place of its label while busy, keeping
// its size. Busy does not disable it by itself; the screen decides what is enabled.
class BusyButton : public QPushButton {
  Q_OBJECT
 public:
  explicit BusyButton(const QString& label, QWidget* parent = nullptr);

  void setBusy(bool busy);
  bool isBusy() const { return _busy; }
  QString label() const { return _label; }
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeSpinner();

  QString _label;
  bool _busy = false;
  QSize _restingHint;
  CircularSpinner* _spinner;
};
