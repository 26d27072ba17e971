#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "ui/navigation.h"
#include "ui/navigator.h"
#include "ui/lifetime.h"

class Banner;
class BottomNavigationBar;
class NavigationRail;
class QFrame;
class QScrollArea;
class QVBoxLayout;

// The main screen once signed in or entered as a guest: seven destinations switched by a
// navigation rail on wide windows ("home-navigation-rail") or a bottom bar on narrow ones, a top
// bar with the tools index, the settings ("open-settings") and the account button, the offline
// banner after an offline restore, and a sign-in prompt in place of the account-only
// destinations for a guest. The content column (top bar, banner, page) is one subtree whatever
// the navigation, so the open destination keeps its state when the window crosses the rail
// threshold. A back action (Esc) goes to the open destination first: the library steps back from
// an album to its overview before the shell itself may close.
class HomeShell : public QWidget, public BackGuard {
  Q_OBJECT
 public:
  explicit HomeShell(QWidget* parent = nullptr);
  ~HomeShell() override;

  static const QList<NavigationDestination>& destinations();

  int selectedIndex() const { return _selectedIndex; }
  void selectDestination(int index);
  // The page of the selected destination (or the sign-in prompt standing in for it).
  QWidget* currentPage() const { return _page; }

  QCoro::Task<bool> mayLeave() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  class TopBar;

  void render();
  void placeNavigation();
  void focusStart();
  void showBody(bool signedIn);
  QWidget* body(bool signedIn);
  void openLogin();
  void openSettings();
  OwnedTask<> showProfile();
  OwnedTask<> signOut();
  void showSigningOut(bool signingOut);

  int _selectedIndex = 0;
  // Which page is shown: the index, and for the destinations that differ for a guest whether
  // it was built signed in.
  int _bodyKey = -1;
  bool _wasOffline = false;  // the session was an offline restore at the last refresh
  bool _bound = false;
  bool _signingOut = false;  // a sign-out waits for the service

  QScrollArea* _railScroll;
  NavigationRail* _rail;
  QFrame* _railDivider;
  QWidget* _content;
  TopBar* _topBar;
  Banner* _offlineBanner;
  QVBoxLayout* _pageSlot;
  QPointer<QWidget> _page;
  BottomNavigationBar* _bottomBar;
};
