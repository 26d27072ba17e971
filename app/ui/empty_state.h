#pragma once

#include <QString>
#include <QWidget>

class QAbstractButton;
class QLabel;

// Shown in place of an empty list: a large icon in the primary colour, what is missing, what the
// user can do, and optionally a button to do it. Takes only the height it needs, centred.
class EmptyState : public QWidget {
  Q_OBJECT
 public:
  // `icon` is a Material icon code point. The state takes ownership of `action`.
  EmptyState(char32_t icon, const QString& title, const QString& message,
             QAbstractButton* action = nullptr, QWidget* parent = nullptr);

  QLabel* iconLabel() const { return _icon; }
  QLabel* titleLabel() const { return _title; }
  QLabel* messageLabel() const { return _message; }
  QAbstractButton* action() const { return _action; }

 private:
  QLabel* _icon;
  QLabel* _title;
  QLabel* _message;
  QAbstractButton* _action;
};
