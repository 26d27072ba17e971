#pragma once

// One press of a key held down acts once on a screen that asks for it.
//
// A held key repeats its press: X11 sends a release and a press for every repeat (flagged as
// repeats, and with the timestamp of the release they follow), other platforms presses alone.
// After the first press has acted the focus is often elsewhere (a control hands it back to a
// field, a dialog opened), and whatever has it then would act on the repeats with its own key
// handling. So the repeats are dropped at the window, before any widget, shortcut or dialog sees
// them, until the key is released, wherever the focus went meanwhile.

#include <QList>

class QWidget;

namespace keyboard {

// Each of `keys` (Qt::Key values) pressed while the focus is in `screen` (or on it) acts once per
// press. For as long as `screen` lives.
void actOncePerPress(QWidget* screen, QList<int> keys);

}  // namespace keyboard
