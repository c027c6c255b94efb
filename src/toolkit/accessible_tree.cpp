/*
 * Builds the reader's view of a window from its control tree. accessibleControls walks the tree
 * parents first and keeps the shown controls whose class maps to a role. It names each one and
 * copies its enabled, focus, check and progress state. accessibleWindow then picks a dialog's name
 * and description from those labels, and clickAccessible replays a click once canClickAccessible
 * has checked that it could land. Names come from the layout's accessible name, from the label in
 * front of an edit, or from the control's own text with CR LF pairs turned into single line feeds.
 */
#include "toolkit/accessible_tree.h"

#include <string_view>

#include "toolkit/button.h"
#include "toolkit/check_box.h"
#include "toolkit/container.h"
#include "toolkit/focus_order.h"
#include "toolkit/progress.h"
#include "toolkit/window.h"

namespace SkinUI {

namespace {

// Screen readers speak a line break as a pause; the layouts write Windows line ends.
std::wstring spoken(std::wstring_view text) {
    std::wstring result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a CR directly followed by LF is dropped, so "a\r\nb" becomes "a\nb" while a lone CR
        // is kept.
        if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') {
            continue;
        }
        result += text[i];
    }
    return result;
}

// A control answers for the classes it derives from (Button hands unknown names on to Label), so
// the more specific names are asked first. Null means readers are not told about the control at
// all.
std::optional<AccessibleRole> roleOf(Control& control) {
    if (control.getInterface(L"Progress") != nullptr) {
        return AccessibleRole::ProgressBar;
    }
    if (control.getInterface(L"CheckBox") != nullptr) {
        return AccessibleRole::CheckBox;
    }
    if (control.getInterface(L"Button") != nullptr) {
        return AccessibleRole::PushButton;
    }
    if (control.getInterface(L"Edit") != nullptr) {
        return AccessibleRole::Text;
    }
    if (control.getInterface(L"Label") != nullptr) {
        return AccessibleRole::Label;
    }
    return std::nullopt;
}

bool isPlainLabel(Control& control) {
    // True only when no more specific role applies, so buttons and edits never serve as the label
    // in front of an edit.
    return roleOf(control) == AccessibleRole::Label;
}

// The text of the nearest label before the control in its row, without the colon that ends it
// on screen ("安装路径：").
std::wstring labelBefore(const Control& control) {
    const Container* parent = control.parent();
    if (parent == nullptr) {
        return {};
    }
    // Walks the earlier siblings from nearest to farthest, and the first non-empty plain label
    // wins even with other controls between. Example: siblings [label "Path:", button, edit] name
    // the edit "Path".
    for (int i = parent->indexOf(&control) - 1; i >= 0; --i) {
        Control* sibling = parent->itemAt(i);
        if (sibling != nullptr && isPlainLabel(*sibling) && !sibling->text().empty()) {
            std::wstring text = spoken(sibling->text());
            // Colons, full-width colons and spaces are stripped from the end in any mix, so "Path:
            // " becomes "Path".
            while (!text.empty() &&
                   (text.back() == L':' || text.back() == L'：' || text.back() == L' ')) {
                text.pop_back();
            }
            return text;
        }
    }
    return {};
}

std::wstring nameOf(Control& control, AccessibleRole role) {
    if (!control.accessibleName().empty()) {
        return control.accessibleName();
    }
    // An edit's own text is what the user typed, so it is never the edit's name; with no label in
    // front of it the name stays empty and the edit is still listed.
    if (role == AccessibleRole::Text) {
        return labelBefore(control);
    }
    return spoken(control.text());
}

}  // namespace

std::vector<AccessibleControl> accessibleControls(Window& window) {
    std::vector<AccessibleControl> found;
    if (window.root() == nullptr) {
        return found;
    }
    // forEach visits parents before their children, which puts the result in layout order.
    window.root()->forEach([&](Control& control) {
        const std::optional<AccessibleRole> role = roleOf(control);
        if (!role || !isShownInWindow(control)) {
            return;
        }
        AccessibleControl item;
        item.control = &control;
        item.role = *role;
        item.name = nameOf(control, *role);
        // A label or a bar without words is decoration: a picture, an animation.
        if (item.name.empty() &&
            (*role == AccessibleRole::Label || *role == AccessibleRole::ProgressBar)) {
            return;
        }
        // Both of these look along the whole parent chain, not at the control alone.
        item.enabled = isEnabledInWindow(control);
        item.focusable = canTakeFocus(control);
        item.focused = window.focusedControl() == &control;
        // For any other kind of control these fields keep their defaults: not checked, no value.
        if (auto* box = dynamic_cast<CheckBox*>(&control)) {
            item.checked = box->isSelected();
        }
        if (auto* bar = dynamic_cast<Progress*>(&control)) {
            item.value = bar->value();
        }
        found.push_back(std::move(item));
    });
    return found;
}

AccessibleWindow accessibleWindow(Window& window) {
    AccessibleWindow result;
    // Having an owner is the only test for a dialog.
    result.dialog = window.owner() != nullptr;
    if (!result.dialog) {
        result.name = window.title();
        return result;
    }
    // Only the labels that accessibleControls kept count here, so hidden labels and labels without
    // words play no part.
    for (const AccessibleControl& item : accessibleControls(window)) {
        if (item.role != AccessibleRole::Label) {
            continue;
        }
        // The first label whose centre falls in the caption names the dialog, and later caption
        // labels are dropped. Labels elsewhere join the description one per line, so "Delete?" and
        // "Cannot undo" give "Delete?\nCannot undo".
        if (window.inCaption(item.control->rect().centre())) {
            if (result.name.empty()) {
                result.name = item.name;
            }
        } else {
            result.description += (result.description.empty() ? L"" : L"\n") + item.name;
        }
    }
    // A dialog with no label in its caption falls back to its title.
    if (result.name.empty()) {
        result.name = window.title();
    }
    return result;
}

bool canClickAccessible(const Window& window, Control& control) {
    // The cast accepts any class that derives from Button. The window checks come first, so a
    // window that is gone or not taking input refuses the click whatever the control's own state.
    return dynamic_cast<Button*>(&control) != nullptr && window.isAlive() && window.isEnabled() &&
           isShownInWindow(control) && isEnabledInWindow(control);
}

bool clickAccessible(Window& window, Control& control) {
    if (!canClickAccessible(window, control)) {
        return false;
    }
    // The focus moves, where it can, before "click" is raised.
    if (control.takesFocus()) {
        control.setFocus();
    }
    // The reference cast cannot throw here, because canClickAccessible has already checked that
    // the control is a Button.
    dynamic_cast<Button&>(control).activate();
    return true;
}

}  // namespace SkinUI
