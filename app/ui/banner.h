#pragma once

#include <QFrame>
#include <QString>

#include <functional>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;

// A message across the top of the content with text-button actions at its end, e.g. "offline".
// It paints a light container of the theme's primary colour and a line below.
class Banner : public QFrame {
  Q_OBJECT
 public:
  // `icon` is a Material icon code point, 0 for none.
  Banner(char32_t icon, const QString& text, QWidget* parent = nullptr);

  QLabel* textLabel() const { return _text; }
  // Appends a text button.
  QPushButton* addAction(const QString& label, std::function<void()> onPressed);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QBoxLayout* _outer;
  QLabel* _icon = nullptr;
  QLabel* _text;
  QHBoxLayout* _actions;
};
