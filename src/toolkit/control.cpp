/*
 * Gives every control its base behaviour. Setters store a property and then ask the window to
 * repaint or lay out again, and setAttribute turns layout attribute strings into those properties.
 * paint draws background colour, background image, status image, text and border in that order, so
 * each layer covers the one before. Until attach sets window_, repaint, layout, focus and timer
 * requests are dropped.
 */
#include <numbers>

#include "toolkit/control.h"

#include <cmath>

#include "toolkit/attribute_values.h"
#include "toolkit/image.h"
#include "toolkit/window.h"

namespace SkinUI {

namespace {
constexpr double kPi = std::numbers::pi;
}  // namespace

void setCairoColor(cairo_t* cr, Color color) {
    // Colours are 0xAARRGGBB. For example, 0x80FF0000 becomes red 1.0, green 0, blue 0 and alpha
    // 128/255, about 0.5.
    cairo_set_source_rgba(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                          (color & 0xFF) / 255.0, ((color >> 24) & 0xFF) / 255.0);
}

Control::~Control() {
    if (window_ != nullptr) {
        // Tells the window, so it can forget this control before the object is gone.
        window_->controlDestroyed(*this);
    }
}

Control* Control::getInterface(std::wstring_view className) {
    return className == L"Control" ? this : nullptr;
}

void Control::setVisible(bool visible) {
    // Nothing happens when the value does not change.
    if (visible_ != visible) {
        visible_ = visible;
        // Visibility changes how much room the siblings get, hence a new layout as well as a
        // repaint.
        needLayout();
        invalidate();
        if (window_ != nullptr) {
            // Visibility is part of canTakeFocus, so the window rechecks its focus after the
            // change; setEnabled does the same for the enabled flag.
            window_->keepFocusReachable();
        }
    }
}

void Control::setEnabled(bool enabled) {
    if (enabled_ != enabled) {
        enabled_ = enabled;
        invalidate();
        if (window_ != nullptr) {
            window_->keepFocusReachable();
        }
    }
}

void Control::setFixedWidth(int width) {
    // Negative sizes clamp to 0, which makes the control flexible in that direction.
    fixedWidth_ = std::max(width, 0);
    needLayout();
}

void Control::setFixedHeight(int height) {
    fixedHeight_ = std::max(height, 0);
    needLayout();
}

// Without floating placement a position only fixes the size it spans.
void Control::setPos(const Rect& pos) {
    pos_ = pos;
    // Only positive spans overwrite the fixed size. "0,0,120,30" fixes 120 by 30, while a zero
    // height keeps whatever height was set before.
    if (pos.width() > 0) {
        fixedWidth_ = pos.width();
    }
    if (pos.height() > 0) {
        fixedHeight_ = pos.height();
    }
    needLayout();
}

void Control::setPadding(const Rect& padding) {
    padding_ = padding;
    needLayout();
}

void Control::setBkColor(Color color) {
    bkColor_ = color;
    invalidate();
}

void Control::setBkImage(std::wstring image) {
    bkImage_ = std::move(image);
    invalidate();
}

void Control::setBorder(int size, Color color) {
    borderSize_ = size;
    borderColor_ = color;
    invalidate();
}

void Control::setBorderRound(Size round) {
    borderRound_ = round;
    invalidate();
}

void Control::setText(std::wstring text) {
    text_ = std::move(text);
    invalidate();
}

void Control::setFont(int fontId) {
    font_ = fontId;
    invalidate();
}

void Control::setTextColor(Color color) {
    textColor_ = color;
    invalidate();
}

void Control::arrange(const Rect& rect) {
    // Only stores the rectangle; no repaint is requested.
    rect_ = rect;
}

void Control::invalidate() {
    if (window_ != nullptr) {
        window_->invalidate();
    }
}

void Control::needLayout() {
    if (window_ != nullptr) {
        // A new layout also moves pixels, so a repaint is requested along with it.
        window_->needLayout();
        window_->invalidate();
    }
}

void Control::setFocus() {
    if (window_ != nullptr) {
        // Whether this control may hold the focus is left to the window.
        window_->setFocus(this);
    }
}

bool Control::isFocused() const {
    return window_ != nullptr && window_->focusedControl() == this;
}

bool Control::setTimer(std::uint32_t id, std::uint32_t periodMs) {
    // False without a window, otherwise whatever the window answers.
    return window_ != nullptr && window_->setTimer(*this, id, periodMs);
}

void Control::killTimer(std::uint32_t id) {
    if (window_ != nullptr) {
        window_->killTimer(*this, id);
    }
}

bool Control::setAttribute(std::wstring_view name, std::wstring_view value) {
    if (name == L"name") {
        name_ = value;
    } else if (name == L"accname") {
        accessibleName_ = value;
    } else if (name == L"width") {
        // An unparsable width or height becomes 0, that is, flexible.
        setFixedWidth(parseInt(value).value_or(0));
    } else if (name == L"height") {
        setFixedHeight(parseInt(value).value_or(0));
    } else if (name == L"pos") {
        setPos(parseRect(value).value_or(Rect{}));
    } else if (name == L"padding") {
        setPadding(parseRect(value).value_or(Rect{}));
    } else if (name == L"bkcolor") {
        setBkColor(parseColor(value).value_or(0));
    } else if (name == L"bkimage") {
        setBkImage(std::wstring(value));
    } else if (name == L"visible") {
        setVisible(parseBool(value));
    } else if (name == L"enabled") {
        setEnabled(parseBool(value));
    } else if (name == L"userdata") {
        userData_ = value;
    } else if (name == L"text") {
        setText(std::wstring(value));
    } else if (name == L"font") {
        // An unparsable font falls back to -1, the same as no font set.
        setFont(parseInt(value).value_or(-1));
    } else if (name == L"textcolor") {
        setTextColor(parseColor(value).value_or(0));
    } else if (name == L"align") {
        // Any value other than "center" or "right" means left. For valign, anything but "top" or
        // "bottom" means centre.
        align_ = value == L"center"  ? HAlign::Center
                 : value == L"right" ? HAlign::Right
                                     : HAlign::Left;
    } else if (name == L"valign") {
        valign_ = value == L"top"      ? VAlign::Top
                  : value == L"bottom" ? VAlign::Bottom
                                       : VAlign::Center;
    } else if (name == L"textpadding") {
        // From here on the fields are stored directly, with no repaint request.
        textPadding_ = parseRect(value).value_or(Rect{});
    } else if (name == L"bordersize") {
        borderSize_ = parseInt(value).value_or(0);
    } else if (name == L"bordercolor") {
        borderColor_ = parseColor(value).value_or(0);
    } else if (name == L"borderround") {
        borderRound_ = parseSize(value).value_or(Size{});
    } else {
        // Unknown names return false, so callers can tell that the attribute went unhandled.
        return false;
    }
    return true;
}

void Control::doEvent(const ControlEvent& event) {
    // Every timer becomes a "timer" notification carrying its id; the base ignores all other
    // events.
    if (event.type == ControlEvent::Type::Timer && window_ != nullptr) {
        window_->sendNotify(this, L"timer", event.timerId);
    }
}

void Control::paint(PaintContext& context) {
    // A control with an empty rect draws nothing.
    if (!visible_ || rect_.empty()) {
        return;
    }
    paintBkColor(context);
    paintBkImage(context);
    paintStatusImage(context);
    paintText(context);
    paintBorder(context);
}

Control* Control::hitTest(Point point) {
    if (!visible_ || !rect_.contains(point)) {
        return nullptr;
    }
    // A visible control under the point that does not take the mouse still answers null.
    return takesMouse() ? this : nullptr;
}

void Control::forEach(const std::function<void(Control&)>& visit) {
    visit(*this);
}

void Control::attach(Container* parent, Window* window) {
    parent_ = parent;
    window_ = window;
}

void Control::fillRounded(PaintContext& context, Color color) {
    // A fully transparent colour skips the fill entirely.
    if ((color >> 24) == 0) {
        return;
    }
    cairo_t* cr = context.cr;
    cairo_save(cr);
    cairo_new_path(cr);
    // Corner radii are half the round size, capped at half the rectangle so that opposite corners
    // never overlap. Under one pixel the corners are drawn square.
    const double rx = std::min(borderRound_.width / 2.0, rect_.width() / 2.0);
    const double ry = std::min(borderRound_.height / 2.0, rect_.height() / 2.0);
    if (rx >= 1 && ry >= 1) {
        const double x = rect_.left;
        const double y = rect_.top;
        const double w = rect_.width();
        const double h = rect_.height();
        cairo_save(cr);
        // Scaling by the radii turns each elliptic corner into a unit circle; in that space the
        // box spans w/rx by h/ry. Example: 100 by 40 with round 20 by 20 gives rx = ry = 10, a 10
        // by 4 box, and corner centres at (9,1), (9,3), (1,3) and (1,1).
        cairo_translate(cr, x, y);
        cairo_scale(cr, rx, ry);
        cairo_arc(cr, w / rx - 1, 1, 1, -kPi / 2, 0);
        cairo_arc(cr, w / rx - 1, h / ry - 1, 1, 0, kPi / 2);
        cairo_arc(cr, 1, h / ry - 1, 1, kPi / 2, kPi);
        cairo_arc(cr, 1, 1, 1, kPi, 3 * kPi / 2);
        cairo_close_path(cr);
        // The path keeps its device-space shape after the restore, so the fill below is not
        // scaled.
        cairo_restore(cr);
    } else {
        cairo_rectangle(cr, rect_.left, rect_.top, rect_.width(), rect_.height());
    }
    setCairoColor(cr, color);
    cairo_fill(cr);
    cairo_restore(cr);
}

void Control::paintBkColor(PaintContext& context) {
    fillRounded(context, bkColor_);
}

void Control::paintBkImage(PaintContext& context) {
    drawImageAttribute(context, bkImage_);
}

void Control::drawImageAttribute(PaintContext& context, std::wstring_view attribute) {
    if (attribute.empty()) {
        return;
    }
    if (const auto image = parseImageAttribute(attribute)) {
        drawImage(context.cr, context.images, rect_, *image);
    }
}

TextStyle Control::textStyle(PaintContext& context, Color color) const {
    TextStyle style;
    style.font = context.font(font_);
    style.color = color;
    style.align = align_;
    style.valign = valign_;
    style.multiline = multiline_;
    return style;
}

void Control::paintText(PaintContext& context) {
    if (text_.empty()) {
        return;
    }
    // The text box is the control's rect shrunk by textpadding on each side.
    const Rect box{rect_.left + textPadding_.left, rect_.top + textPadding_.top,
                   rect_.right - textPadding_.right, rect_.bottom - textPadding_.bottom};
    // currentTextColor is virtual, so subclasses change the colour with their state while the
    // drawing stays here.
    drawText(context.cr, box, text_, textStyle(context, currentTextColor()));
}

void Control::paintBorder(PaintContext& context) {
    if (borderSize_ <= 0 || (borderColor_ >> 24) == 0) {
        return;
    }
    cairo_t* cr = context.cr;
    cairo_save(cr);
    cairo_new_path(cr);
    // Cairo strokes centred on the path, so the path is inset by half the line width to keep the
    // whole border inside the rect. Example: a border of 2 on 100 by 40 gives a path at left+1,
    // top+1 that is 98 by 38.
    const double half = borderSize_ / 2.0;
    const double x = rect_.left + half;
    const double y = rect_.top + half;
    const double w = rect_.width() - borderSize_;
    const double h = rect_.height() - borderSize_;
    // The border uses one circular radius, taken from the round width and capped by half the inset
    // box; round 20 on that box gives 10.
    const double r = std::min({borderRound_.width / 2.0, w / 2.0, h / 2.0});
    if (r >= 1) {
        cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
        cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
        cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
        cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
        cairo_close_path(cr);
    } else {
        cairo_rectangle(cr, x, y, w, h);
    }
    setCairoColor(cr, borderColor_);
    cairo_set_line_width(cr, borderSize_);
    cairo_stroke(cr);
    cairo_restore(cr);
}

}  // namespace SkinUI
