#pragma once

#include <optional>
#include <string>
#include <vector>

namespace SkinUI {

class Control;
class Window;

// What assistive technologies are told about a window and its controls, worked out from the
// control tree alone so that it can be checked without a display. The GTK host turns it into
// accessible objects (gtk_accessible.cpp).

enum class AccessibleRole { PushButton, CheckBox, Label, Text, ProgressBar };

struct AccessibleControl {
    Control* control = nullptr;
    AccessibleRole role = AccessibleRole::Label;
    std::wstring name;
    bool enabled = false;
    bool focusable = false;
    bool focused = false;
    bool checked = false;
    // The progress bar's value; its range is Progress::kMinValue..kMaxValue.
    std::optional<int> value;

    bool operator==(const AccessibleControl&) const = default;
};

// The controls a reader of the window meets now, in layout order: buttons, check boxes, edits,
// progress bars and labels that say something, on the shown page only. A control's "accname"
// from the layout names it first (controls that only draw an image have one); an edit is named
// after the label before it, anything else by its text.
std::vector<AccessibleControl> accessibleControls(Window& window);

struct AccessibleWindow {
    // A window with an owner is a dialog: its name is the text in its caption strip and its
    // description the rest of what its labels say. Any other window is named by its title.
    bool dialog = false;
    std::wstring name;
    std::wstring description;

    bool operator==(const AccessibleWindow&) const = default;
};

AccessibleWindow accessibleWindow(Window& window);

// Whether a click could reach the control now: the window alive and taking input (no modal
// prompt over it), the control a button or check box, shown and enabled.
bool canClickAccessible(const Window& window, Control& control);
// Does what a mouse click on the control does, when a click could reach it; false otherwise.
bool clickAccessible(Window& window, Control& control);

}  // namespace SkinUI
