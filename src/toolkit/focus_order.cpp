/*
 * Answers focus questions by walking the parent chain. A control counts as shown only if every
 * ancestor is visible and, below a TabLayout, lies on that layout's selected page. It counts as
 * enabled only if every ancestor is enabled. nextFocus lists the controls in forEach order and
 * scans on from the one the focus leaves.
 */
#include "toolkit/focus_order.h"

#include <algorithm>
#include <vector>

#include "toolkit/tab_layout.h"

namespace SkinUI {

bool isShownInWindow(const Control& control) {
    for (const Control* at = &control; at != nullptr; at = at->parent()) {
        if (!at->isVisible()) {
            return false;
        }
        const auto* tabs = dynamic_cast<const TabLayout*>(at->parent());
        // A tab layout's children other than its selected page hide their whole subtree, even
        // while they are visible themselves.
        if (tabs != nullptr && tabs->itemAt(tabs->currentSel()) != at) {
            return false;
        }
    }
    return true;
}

bool isEnabledInWindow(const Control& control) {
    for (const Control* at = &control; at != nullptr; at = at->parent()) {
        if (!at->isEnabled()) {
            return false;
        }
    }
    return true;
}

bool canTakeFocus(const Control& control) {
    return control.takesFocus() && isShownInWindow(control) && isEnabledInWindow(control);
}

Control* nextFocus(Control& root, const Control* from, bool forward) {
    std::vector<Control*> order;
    root.forEach([&](Control& control) {
        if (canTakeFocus(control) || &control == from) {
            order.push_back(&control);
        }
    });
    if (!forward) {
        std::reverse(order.begin(), order.end());
    }
    // The control the focus leaves keeps its place in the order even when it can no longer take
    // focus itself, so Tab goes on from where it was.
    const auto at = std::find(order.begin(), order.end(), from);
    // Example with [A, B, C] going forward from B: C is tried, then A, then B itself. Starting
    // from a control that is not in the list, the first loop covers everything and the second
    // covers nothing.
    const auto after = at == order.end() ? order.begin() : std::next(at);
    for (auto it = after; it != order.end(); ++it) {
        if (canTakeFocus(**it)) {
            return *it;
        }
    }
    for (auto it = order.begin(); it != after; ++it) {
        if (canTakeFocus(**it)) {
            return *it;
        }
    }
    return nullptr;
}

}  // namespace SkinUI
