#pragma once

namespace SkinUI {

class Control;

// On the screen: visible itself and along its parents, and on the selected page of every tab
// layout above it.
bool isShownInWindow(const Control& control);

// Enabled itself and along its parents: a disabled container switches off everything inside it.
bool isEnabledInWindow(const Control& control);

// Can hold the keyboard focus now: a kind of control that takes focus, shown, and enabled itself
// and along its parents (a disabled container switches off everything inside it).
bool canTakeFocus(const Control& control);

// The control Tab (forward) or Shift+Tab moves to from `from` through the controls of the tree
// below `root` that can take focus, in layout order, wrapping around; from nothing it starts at
// the first (forward) or the last. Nothing when no control can take focus.
Control* nextFocus(Control& root, const Control* from, bool forward);

}  // namespace SkinUI
