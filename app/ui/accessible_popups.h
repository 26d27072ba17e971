#pragma once

// How a screen reader reads what chooses from a list: a combo box and a pop-up menu. Qt 6.4's
// AT-SPI bridge offers no selection interface, so a reader cannot find a closed combo box's chosen
// item and hears nothing when the arrows change it; and a menu's items are not focusable, so a
// reader hears them as plain text. Used by the kit's accessible-interface factory
// (ui/accessibility.cpp).

class QAccessibleEvent;
class QAccessibleInterface;
class QObject;
class QWidget;

namespace accessibility {

// The kit's interface for a combo box or a pop-up menu's item, or null (Qt's own reads it).
QAccessibleInterface* popupInterfaceFor(QObject* object);

// The application's window (the one frame), holding the pop-up menus it has open besides its
// children.
QAccessibleInterface* windowInterface(QWidget* window);

// Sent after each event on its way to the bridge: a focused combo box whose value changed moves
// the reader's focus to its chosen item, which the reader speaks.
void followPopupEvent(QAccessibleEvent* event);

}  // namespace accessibility
