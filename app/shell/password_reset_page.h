#pragma once

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

#include "ui/lifetime.h"

class AppBar;
class FormField;
class QButtonGroup;
class QLabel;
class QPushButton;
class QWidget;

// Resets a forgotten password in two steps: ask the service to send a reset credential and a
// code by e-mail or text message, then confirm with both and a new password. The second step
// appears after the first successful request and stays. Pops with nothing.
class PasswordResetPage : public QWidget {
  Q_OBJECT
 public:
  explicit PasswordResetPage(QWidget* parent = nullptr);

  // "email" or "sms".
  const QString& channel() const { return _channel; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  OwnedTask<> request();
  OwnedTask<> confirm();
  // Busy while `action` runs; its failure becomes the error message.
  OwnedTask<bool> run(std::function<QCoro::Task<void>()> action);
  void showMessage(const QString& message, bool error = false);
  void render();

  AppBar* _appBar;
  QWidget* _segments;
  QButtonGroup* _channels;
  QPushButton* _email;
  QPushButton* _sms;
  FormField* _identifier;
  QPushButton* _send;
  QWidget* _confirmStep;
  FormField* _challengeToken;
  FormField* _code;
  FormField* _newPassword;
  QPushButton* _confirm;
  QLabel* _messageLabel;

  QString _channel = QStringLiteral("email");
  bool _requested = false;
  bool _busy = false;
  QString _message;
  bool _error = false;
};
