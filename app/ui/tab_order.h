#pragma once

class QWidget;

namespace keyboard {

// Makes Tab walk the controls inside `container` in the order its layouts place them: down the
// columns and along the rows, as they read. Qt's tab chain follows the order the widgets were
// made in, so a part made later (a lesson's player, the tiles of a new try) would otherwise be
// reached last, wherever it is shown. Controls outside any layout keep their place; the first
// control of `container` stays where it is in the window's chain.
void followLayoutOrder(QWidget* container);

// Keeps the controls of `part` after every other control of `container` in the tab chain, in their
// own order: for a part drawn below what is made after it (a bar under pages that come and go).
void keepLastInTabChain(QWidget* part, QWidget* container);

}  // namespace keyboard
