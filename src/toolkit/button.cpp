/*
 * Button state lives in two flags: hot_ follows the pointer entering and leaving, and pushed_ is
 * set on a press and cleared on the release. A release inside the button's rect after a press
 * raises "click" through activate. The painting overrides read the flags to choose the pushed, hot
 * or normal colours and images. They fall back to Label's drawing when the matching colour has a
 * zero alpha byte.
 */
#include "toolkit/button.h"

#include "toolkit/attribute_values.h"
#include "toolkit/window.h"

namespace SkinUI {

Control* Button::getInterface(std::wstring_view className) {
    return className == L"Button" ? this : Label::getInterface(className);
}

// Unparsable colours become 0, whose zero alpha byte means "not set" to the painters below. Only
// this class's own attributes repaint here; every other name goes to Label.
bool Button::setAttribute(std::wstring_view name, std::wstring_view value) {
    if (name == L"normalimage") {
        normalImage_ = value;
    } else if (name == L"hotimage") {
        hotImage_ = value;
    } else if (name == L"pushedimage") {
        pushedImage_ = value;
    } else if (name == L"disabledimage") {
        disabledImage_ = value;
    } else if (name == L"hotbkcolor") {
        hotBkColor_ = parseColor(value).value_or(0);
    } else if (name == L"pushedbkcolor") {
        pushedBkColor_ = parseColor(value).value_or(0);
    } else if (name == L"hottextcolor") {
        hotTextColor_ = parseColor(value).value_or(0);
    } else if (name == L"pushedtextcolor") {
        pushedTextColor_ = parseColor(value).value_or(0);
    } else {
        return Label::setAttribute(name, value);
    }
    invalidate();
    return true;
}

void Button::setNormalImage(std::wstring image) {
    normalImage_ = std::move(image);
    invalidate();
}

void Button::setHotImage(std::wstring image) {
    hotImage_ = std::move(image);
    invalidate();
}

void Button::setPushedImage(std::wstring image) {
    pushedImage_ = std::move(image);
    invalidate();
}

void Button::setEnabled(bool enabled) {
    // Without this, a button disabled while pressed or hovered would come back looking pushed or
    // hot.
    if (!enabled) {
        hot_ = false;
        pushed_ = false;
    }
    Label::setEnabled(enabled);
}

void Button::doEvent(const ControlEvent& event) {
    // Timers always reach the base, so "timer" notifications keep flowing. A disabled button hands
    // every event to the base and never changes its look.
    if (event.type == ControlEvent::Type::Timer || !isEnabled()) {
        Label::doEvent(event);
        return;
    }
    switch (event.type) {
        case ControlEvent::Type::MouseEnter:
            hot_ = true;
            break;
        case ControlEvent::Type::MouseLeave:
            hot_ = false;
            break;
        case ControlEvent::Type::ButtonDown:
            pushed_ = true;
            break;
        case ControlEvent::Type::ButtonUp: {
            // The release must land inside the button after a press on it, so pressing, dragging
            // off and releasing outside raises no click. pushed_ is cleared before activate, so a
            // handler sees the button already released.
            const bool clicked = pushed_ && rect().contains(event.point);
            pushed_ = false;
            invalidate();
            if (clicked) {
                activate();
            }
            return;
        }
        case ControlEvent::Type::KeyDown:
            if (event.key == Key::Return || event.key == Key::Space) {
                activate();
            }
            return;
        default:
            Label::doEvent(event);
            return;
    }
    // Reached only from the three cases that break out of the switch.
    invalidate();
}

void Button::activate() {
    // A button without a window, or one disabled in the meantime, raises nothing.
    if (isEnabled() && window() != nullptr) {
        window()->sendNotify(this, L"click");
    }
}

void Button::paintBkColor(PaintContext& context) {
    if (looksPushed() && (pushedBkColor_ >> 24) != 0) {
        fillRounded(context, pushedBkColor_);
    } else if (hot_ && (hotBkColor_ >> 24) != 0) {
        fillRounded(context, hotBkColor_);
    } else {
        Label::paintBkColor(context);
    }
}

void Button::paintStatusImage(PaintContext& context) {
    if (!isEnabled()) {
        // A disabled button with an empty disabled image draws no status image at all, not even
        // the normal one.
        drawImageAttribute(context, disabledImage_);
    } else if (looksPushed() && !pushedImage_.empty()) {
        drawImageAttribute(context, pushedImage_);
    } else if (hot_ && !hotImage_.empty()) {
        drawImageAttribute(context, hotImage_);
    } else {
        drawImageAttribute(context, normalImage_);
    }
}

Color Button::currentTextColor() const {
    // The text of a disabled button falls straight through to Label's colour.
    if (isEnabled() && looksPushed() && (pushedTextColor_ >> 24) != 0) {
        return pushedTextColor_;
    }
    if (isEnabled() && hot_ && (hotTextColor_ >> 24) != 0) {
        return hotTextColor_;
    }
    return Label::currentTextColor();
}

}  // namespace SkinUI
