#pragma once

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "ui/lifetime.h"

class AppBar;
class FormField;
class QLabel;
class QPushButton;

// Creates an account with a user name and a password. Pushed by the sign-in screen; it pops
// with the new user name (a QString) after a successful registration, or with nothing.
class RegisterPage : public QWidget {
  Q_OBJECT
 public:
  explicit RegisterPage(QWidget* parent = nullptr);

  // The rule of a user name as typed: "" when valid, else the field's error text.
  static QString usernameError(const QString& text);
  static QString passwordError(const QString& text);

 private:
  OwnedTask<> submit();
  void render();

  AppBar* _appBar;
  FormField* _username;
  FormField* _password;
  FormField* _confirmation;
  QLabel* _errorLabel;
  QPushButton* _create;
  QPushButton* _toLogin;
  bool _busy = false;
  QString _error;
};
