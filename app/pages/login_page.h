/*
 * Declares the sign-in screen. Both callbacks are optional: an empty onSignedIn does nothing on
 * success, and an empty onSkip means no skip button is created.
 */
#pragma once

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

// The sign-in screen.
class LoginPage : public QWidget {
  Q_OBJECT
 public:
  using SkipAction = std::function<void(QWidget* context)>;
  LoginPage(std::function<void()> onSignedIn = {}, SkipAction onSkip = {},
            QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // Awaits the login; the page guards against its own deletion during the await.
  QCoro::Task<void> submit();
  void refresh();

  std::function<void()> _onSignedIn;
  SkipAction _onSkip;
  QLineEdit* _identifier;
  QLineEdit* _password;
  QLabel* _error;
  QPushButton* _submitButton;
  QPushButton* _skipButton = nullptr;
  // True from a valid submit until its outcome is handled; it disables the buttons and blocks a
  // second submit.
  bool _busy = false;
  QString _errorText;
};
