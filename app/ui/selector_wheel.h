#pragma once

// The wheel over a selector (a drop-down, a spin box, a slider) inside a scrolling page scrolls
// the page unless the selector has the focus; only a focused selector changes its value. A
// selector never takes the focus from the wheel. Application-wide, installed once with the key
// rules.

namespace keyboard {

void installSelectorWheelRule();

}  // namespace keyboard
