#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

#include "ui/lifetime.h"

class AppBar;
class AvatarBadge;
class BusyButton;
class FormField;
class QLabel;
class QPushButton;

// The sign-in screen. The root shows it while nobody is signed in, with the guest entry
// (`onSkip`, its button "login-skip"); screens that need an account push it with `onSignedIn`,
// which closes it again, and then it has a back arrow. It links to the registration, the
// password reset, the settings and the local media library, which needs no account.
class LoginPage : public QWidget {
  Q_OBJECT
 public:
  using SkipAction = std::function<void(QWidget* context)>;
  LoginPage(std::function<void()> onSignedIn = {}, SkipAction onSkip = {},
            QWidget* parent = nullptr);

  bool isBusy() const { return _busy; }
  // Whether the dark visual panel is shown beside the form (cards layout, 850 wide or more).
  bool isSplit() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  OwnedTask<> submit();
  OwnedTask<> openRegistration();
  void render();
  void placePanels();

  std::function<void()> _onSignedIn;
  SkipAction _onSkip;
  AppBar* _appBar;
  QWidget* _visual;
  AvatarBadge* _brandAvatar;
  FormField* _identifier;
  FormField* _password;
  QLabel* _errorBox;
  BusyButton* _submit;
  QPushButton* _skip = nullptr;
  QPushButton* _localMedia;
  QPushButton* _forgot;
  QPushButton* _register;
  bool _bound = false;
  bool _focused = false;
  bool _busy = false;
  QString _error;
};
