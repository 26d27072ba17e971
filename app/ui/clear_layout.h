#pragma once

// Emptying a layout that a screen fills anew from its data.

class QLayout;

// Takes every item out of `layout` but its last `keep` ones (a trailing stretch, say), deleting
// the nested layouts and their items. Widgets are hidden at once and deleted later: one of them
// may be the button whose click is being handled.
void clearLayout(QLayout* layout, int keep = 0);
