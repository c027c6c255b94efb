/*
 * Adds a page selector to Container: it answers to the "TabLayout" interface name, takes its first
 * page from the "selectedid" attribute, and on selectItem() switches pages, relayouts and
 * repaints, drops focus left on the hidden page, and can send "tabselect" with the new and old
 * index.
 */
#include "toolkit/tab_layout.h"

#include "toolkit/attribute_values.h"
#include "toolkit/window.h"

namespace SkinUI {

Control* TabLayout::getInterface(std::wstring_view className) {
    return className == L"TabLayout" ? this : Container::getInterface(className);
}

bool TabLayout::setAttribute(std::wstring_view name, std::wstring_view value) {
    if (name == L"selectedid") {
        // A value that does not parse selects page 0.
        selected_ = parseInt(value).value_or(0);
        return true;
    }
    return Container::setAttribute(name, value);
}

bool TabLayout::selectItem(int index, bool notify) {
    // An index with no item is refused and the selection stays as it was.
    if (itemAt(index) == nullptr) {
        return false;
    }
    if (index == selected_) {
        return true;
    }
    const int previous = selected_;
    selected_ = index;
    needLayout();
    invalidate();
    // selected_ is already the new page here, so the focus check sees the page now shown.
    if (window() != nullptr) {
        window()->keepFocusReachable();
    }
    if (notify && window() != nullptr) {
        window()->sendNotify(this, L"tabselect", static_cast<std::uintptr_t>(index), previous);
    }
    return true;
}

bool TabLayout::isShown(int index) const {
    return index == selected_ && itemAt(index)->isVisible();
}

}  // namespace SkinUI
