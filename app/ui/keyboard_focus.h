#pragma once

// The keyboard rules every screen shares.
//
// A control that is disabled (or hidden) while it works does not hand the focus to whatever comes
// next in the tab chain (often the app bar's back arrow, or a widget far down a scrolled page):
// the navigator parks the focus on the top page for the rest of the screen's refresh, then gives
// it to the control if it is back, else to the screen's primary field if that can take it, else
// to whichever of the two is enabled first. A selector (a combo box) waits for its own return
// instead: the learner makes the next choice there. A control that is gone hands over to the
// primary field.

class QWidget;

namespace keyboard {

// Names the first thing a learner types into on `screen` (or, on a panel without a field, the
// control that goes on while the others work): it gets the focus when the screen opens and while
// a control of the screen works.
void setPrimaryField(QWidget* screen, QWidget* field);
// The primary field named on `screen`, else the text field named on the first shown screen
// inside it; null when none.
QWidget* primaryFieldIn(QWidget* screen);
// Gives the focus to primaryFieldIn(screen) when it can take it; true when it did.
bool focusPrimaryField(QWidget* screen);

// Called by the navigator when `focused` loses the focus because it was disabled or hidden; parks
// the focus on `page` and restores it later. False when the rule does not apply.
bool keepFocus(QWidget* focused, QWidget* page);

// A control whose work replaces what it stands among (a pager's button) waits for its own return
// while it works, rather than handing the focus to the screen's primary field.
void waitForOwnReturn(QWidget* control);

// Gives the focus to `control` and brings it into view in every scroll area around it, once the
// pending layouts have placed it.
void focusInView(QWidget* control);
// When `from` is shut (disabled or hidden) and the focus is parked waiting for it, gives the focus
// to `to` (in view): for the control a learner needs next once `from` has done its work and stays
// shut. True when it did.
bool passFocus(QWidget* from, QWidget* to);

// Installs the application-wide key rules once: Enter and Return activate a focused button, tool
// button or navigation destination as Space does, scroll areas are no tab stops, and the wheel
// over an unfocused selector scrolls its page (ui/selector_wheel.h).
void installKeyRules();

}  // namespace keyboard
