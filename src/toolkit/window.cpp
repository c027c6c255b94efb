/*
 * Implements the window base. create() loads a layout, lets LayoutBuilder fill the control tree,
 * registers with the host, attaches and initialises the controls and calls onInit(). From then on
 * the host feeds mouse, key and text input, which reach controls through hit testing and the hot_,
 * pushed_ and focused_ pointers. Posted messages and queued notifications come back through
 * dispatchPosted(). alive_ keeps show, move, invalidate and the other window calls away from the
 * host after destroy(), and controlDestroyed() clears the three pointers so none outlives its
 * control. Layout runs lazily, before painting and hit testing, once needLayout() has marked it
 * dirty.
 */
#include <numbers>

#include "toolkit/window.h"

#include "toolkit/attribute_values.h"
#include "toolkit/focus_order.h"
#include "toolkit/layout_builder.h"
#include "toolkit/resource_archive.h"

namespace SkinUI {

namespace {
constexpr double kPi = std::numbers::pi;
}  // namespace

namespace {

constexpr std::uint32_t kPumpDurationMs = 100;
// The ring is a line of this width just outside the focused control.
constexpr double kFocusRingWidthPx = 2;

// Returns the first control in forEach order whose name matches. A duplicate name later in the
// walk is never returned, though the walk still visits every control.
Control* findIn(Control& control, std::wstring_view name) {
    Control* found = nullptr;
    control.forEach([&](Control& each) {
        if (found == nullptr && each.name() == name) {
            found = &each;
        }
    });
    return found;
}

}  // namespace

// The id pairs with the host's queue in handle(), so posts can target this window without touching
// the object.
Window::Window(Host& host) : host_(host), id_(host.newWindowId()) {}

// A window deleted while still alive gives the host the same two calls, in the same order, as
// destroy().
Window::~Window() {
    if (alive_) {
        host_.unregisterWindow(*this);
        host_.windowDestroyed(*this);
    }
    // Controls report their destruction back here; the members they touch are still alive.
    root_.reset();
}

// owner_ is set even when loading fails. A missing archive, a missing entry and a failed read all
// count as NotFound. The size in the entry is checked before reading, so an oversized layout is
// never loaded. createFromXml() checks the size again on the bytes it is given.
bool Window::create(std::wstring_view layoutFile, Window* owner) {
    owner_ = owner;
    const auto archive = registeredResourceArchive();
    const auto entry = archive ? archive->find(layoutFile) : std::nullopt;
    if (!entry) {
        layoutError_ = LayoutError::NotFound;
        return false;
    }
    if (entry->size > kMaxLayoutBytes) {
        layoutError_ = LayoutError::TooLarge;
        return false;
    }
    const auto bytes = archive->read(entry->index);
    if (!bytes) {
        layoutError_ = LayoutError::NotFound;
        return false;
    }
    return createFromXml(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), owner);
}

// The order of steps matters. On a build error the partly built tree is dropped, so root() is null
// and alive_ stays false. Only after success is the window registered, the root attached, init()
// run on every control and layout marked dirty. onInit() comes last, so it sees a complete,
// initialised tree.
bool Window::createFromXml(std::string_view xml, Window* owner) {
    owner_ = owner;
    if (xml.size() > kMaxLayoutBytes) {
        layoutError_ = LayoutError::TooLarge;
        return false;
    }
    if (xml.empty()) {
        layoutError_ = LayoutError::Empty;
        return false;
    }
    layoutError_ = LayoutBuilder::build(*this, xml);
    if (layoutError_ != LayoutError::None) {
        root_.reset();
        return false;
    }
    alive_ = true;
    host_.registerWindow(*this);
    host_.windowCreated(*this);
    root_->attach(nullptr, this);
    root_->forEach([](Control& control) { control.init(); });
    layoutDirty_ = true;
    onInit();
    return true;
}

void Window::show(bool show) {
    if (alive_) {
        host_.showWindow(*this, show);
    }
}

// Example: an owner at (100, 50) sized 800×600 and this window at 400×300 give (100 + 400/2, 50 +
// 300/2) = (300, 200). A window larger than the area gets a negative offset. An owner already
// destroyed counts as none, so the window centres on the screen.
void Window::centre() {
    Rect area{0, 0, 0, 0};
    if (owner_ != nullptr && owner_->isAlive()) {
        const Point at = owner_->position();
        area = {at.x, at.y, at.x + owner_->size().width, at.y + owner_->size().height};
    } else {
        const Size screen = host_.screenSize();
        area = {0, 0, screen.width, screen.height};
    }
    setPosition({area.left + (area.width() - size_.width) / 2,
                 area.top + (area.height() - size_.height) / 2});
}

// position_ is stored even before the window exists; the host hears of the move only once it is
// alive.
void Window::setPosition(Point topLeft) {
    position_ = topLeft;
    if (alive_) {
        host_.moveWindow(*this, topLeft);
    }
}

// The owner's earlier enabled state is saved and restored, so an owner that was already disabled
// stays disabled afterwards. The loop runs until destroy() clears alive_. The owner is re-enabled
// and raised only if it still exists by then. A window that was never created returns its current
// result_ at once.
int Window::showModal() {
    if (!alive_) {
        return result_;
    }
    Window* owner = owner_ != nullptr && owner_->isAlive() ? owner_ : nullptr;
    const bool ownerWasEnabled = owner != nullptr && owner->enabled_;
    // A window without an owner blocks nothing: marked modal, window managers would treat it
    // as a dialog of nothing.
    if (owner != nullptr) {
        owner->setEnabled(false);
        host_.setModal(*this, true);
    }
    show(true);
    host_.runLoop([this] { return alive_; });
    if (owner != nullptr && owner->isAlive()) {
        owner->setEnabled(ownerWasEnabled);
        host_.bringToFront(*owner);
    }
    return result_;
}

// The host is told and a repaint is asked for only on a real change.
void Window::setEnabled(bool enabled) {
    if (enabled_ != enabled) {
        enabled_ = enabled;
        host_.windowEnabledChanged(*this);
        invalidate();
    }
}

void Window::minimize() {
    if (alive_) {
        host_.minimize(*this);
    }
}

void Window::bringToFront() {
    if (alive_) {
        host_.bringToFront(*this);
    }
}

void Window::setTitle(std::wstring title) {
    title_ = std::move(title);
    if (alive_) {
        host_.windowDecorationChanged(*this);
    }
}

// A failed decode also drops the previous icon, and the host still hears of the change.
bool Window::setIcon(const std::vector<std::uint8_t>& png) {
    icon_ = decodePng(png);
    if (alive_) {
        host_.windowDecorationChanged(*this);
    }
    return icon_ != nullptr;
}

void Window::setShadow(std::optional<WindowShadow> shadow) {
    shadow_ = shadow;
    if (alive_) {
        host_.windowDecorationChanged(*this);
    }
}

// Only posts the request. The window lives on until dispatchPosted() reaches the message and
// handleMessage() lets it through, then destroy() takes the result. The cast back to int there
// restores negative values too.
void Window::close(int result) {
    postMessage(kCloseMessage, static_cast<std::uintptr_t>(result));
}

// A second call returns early and keeps the first result. Clearing hot through setHot() sends
// MouseLeave, while pushed and focused are cleared with no ButtonUp or KillFocus. Every control's
// timers are killed, and the tree stays until the object is deleted.
void Window::destroy(int result) {
    if (!alive_) {
        return;
    }
    result_ = result;
    alive_ = false;
    setHot(nullptr);
    pushed_ = nullptr;
    focused_ = nullptr;
    if (root_) {
        root_->forEach([this](Control& control) { host_.killTimers(control); });
    }
    host_.unregisterWindow(*this);
    host_.windowDestroyed(*this);
}

Control* Window::findControl(std::wstring_view name) const {
    return root_ ? findIn(*root_, name) : nullptr;
}

std::optional<std::wstring> Window::customAttribute(std::wstring_view name) const {
    const auto found = customAttributes_.find(name);
    if (found == customAttributes_.end()) {
        return std::nullopt;
    }
    return found->second;
}

// Falls back from the id to the default font, then to a static default FontSpec, so the returned
// reference is always valid.
const FontSpec& Window::font(int id) const {
    static const FontSpec kFallbackFont;
    if (const auto found = fonts_.find(id); found != fonts_.end()) {
        return found->second;
    }
    if (const auto found = fonts_.find(defaultFont_); found != fonts_.end()) {
        return found->second;
    }
    return kFallbackFont;
}

// A repeated id replaces the old font. The first font added becomes the default while defaultFont_
// is -1; isDefault moves it later. Example: adding 3, then 5, then 7 with isDefault makes the
// default 3, then 3, then 7.
void Window::addFont(int id, FontSpec font, bool isDefault) {
    fonts_[id] = std::move(font);
    if (isDefault || defaultFont_ < 0) {
        defaultFont_ = id;
    }
}

int Window::measureTextWidth(std::wstring_view text, int fontId) const {
    return SkinUI::measureTextWidth(text, font(fontId));
}

// The timestamp is taken at send time in both modes. A queued notification goes through the handle
// and is delivered by dispatchPosted(), which drops it if the window died meanwhile. A synchronous
// one is delivered only while the window is alive.
void Window::sendNotify(Control* sender, std::wstring type, std::uintptr_t wParam,
                        std::intptr_t lParam, bool async) {
    Notification notification{std::move(type), sender, host_.nowMs(), wParam, lParam};
    if (async) {
        handle().postNotification(std::move(notification));
    } else if (alive_) {
        notify(notification);
    }
}

void Window::postMessage(std::uint32_t id, std::uintptr_t wParam, std::intptr_t lParam,
                         std::unique_ptr<MessagePayload> payload) const {
    handle().postMessage(id, wParam, lParam, std::move(payload));
}

bool Window::setTimer(Control& control, std::uint32_t id, std::uint32_t periodMs) {
    if (!alive_) {
        return false;
    }
    host_.setTimer(*this, control, id, periodMs);
    return true;
}

void Window::killTimer(Control& control, std::uint32_t id) {
    host_.killTimer(control, id);
}

void Window::invalidate() {
    if (alive_) {
        host_.invalidate(*this);
    }
}

// The flag is cleared before arrange(), so a needLayout() made while arranging schedules another
// pass instead of being lost.
void Window::updateLayout() {
    if (layoutDirty_ && root_) {
        layoutDirty_ = false;
        root_->arrange({0, 0, size_.width, size_.height});
    }
}

// Painting lays out first, so it never draws stale rects.
void Window::paint(cairo_t* cr) {
    updateLayout();
    if (!root_) {
        return;
    }
    cairo_save(cr);
    // A corner ellipse narrower than two pixels is a square corner.
    if (roundCorner_.width >= 2 && roundCorner_.height >= 2) {
        const double rx = roundCorner_.width / 2.0;
        const double ry = roundCorner_.height / 2.0;
        // The corner path is built in a space scaled by the ellipse's half axes, so each unit
        // circle becomes a corner ellipse. The inner restore undoes the scale before clipping, so
        // the clip and everything painted after it stay in pixels.
        cairo_new_path(cr);
        cairo_save(cr);
        cairo_scale(cr, rx, ry);
        // Example: a 400×300 window with 10×10 corners has rx = ry = 5, w = 80 and h = 60. The arc
        // centres (79, 1), (79, 59), (1, 59) and (1, 1) map to points 5 px in from each edge, e.g.
        // (395, 5).
        const double w = size_.width / rx;
        const double h = size_.height / ry;
        cairo_arc(cr, w - 1, 1, 1, -kPi / 2, 0);
        cairo_arc(cr, w - 1, h - 1, 1, 0, kPi / 2);
        cairo_arc(cr, 1, h - 1, 1, kPi / 2, kPi);
        cairo_arc(cr, 1, 1, 1, kPi, 3 * kPi / 2);
        cairo_close_path(cr);
        cairo_restore(cr);
        cairo_clip(cr);
    }
    // Fonts resolve through font(), so a control naming an unknown id still gets a fallback.
    PaintContext context{cr, images_, [this](int id) -> const FontSpec& { return font(id); }};
    root_->paint(context);
    // The ring is drawn after the tree and inside the corner clip, so it covers controls but is
    // cut at rounded corners.
    paintFocusRing(cr);
    cairo_restore(cr);
}

// The path is grown by half the line width on every side, and the stroke is centred on it, so the
// 2 px ring lies wholly outside the control. Example: a control with left edge 10 gets a path at
// 9, and ink from 8 to 10. A focused control that can no longer take the focus gets no ring.
void Window::paintFocusRing(cairo_t* cr) {
    if (!focusRingShown() || !canTakeFocus(*focused_)) {
        return;
    }
    const Rect& r = focused_->rect();
    const double half = kFocusRingWidthPx / 2;
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, r.left - half, r.top - half, r.width() + kFocusRingWidthPx,
                    r.height() + kFocusRingWidthPx);
    setCairoColor(cr, focusColor());
    cairo_set_line_width(cr, kFocusRingWidthPx);
    cairo_stroke(cr);
    cairo_restore(cr);
}

// An absent or unparseable focuscolor gives the default.
Color Window::focusColor() const {
    const auto named = customAttribute(L"focuscolor");
    return named ? parseColor(*named).value_or(kDefaultFocusColor) : kDefaultFocusColor;
}

// A refused control returns before the ring mode changes, so a refused Show does not show the
// ring. When the focus stays put, only the ring mode is applied, with a repaint if the visible
// ring changed. focused_ is switched before the events, so KillFocus and SetFocus handlers already
// see the new focus.
void Window::setFocus(Control* control, FocusRing ring) {
    if (control != nullptr && !canTakeFocus(*control)) {
        return;
    }
    const bool ringBefore = focusRingShown();
    if (ring != FocusRing::Keep) {
        focusRing_ = ring == FocusRing::Show;
    }
    if (control == focused_) {
        if (focusRingShown() != ringBefore) {
            invalidate();
        }
        return;
    }
    Control* previous = focused_;
    focused_ = control;
    if (previous != nullptr) {
        previous->doEvent(ControlEvent(ControlEvent::Type::KillFocus));
    }
    if (control != nullptr) {
        control->doEvent(ControlEvent(ControlEvent::Type::SetFocus));
    }
    if (alive_) {
        host_.focusChanged(*this);
    }
    invalidate();
}

void Window::keepFocusReachable() {
    if (focused_ != nullptr && !canTakeFocus(*focused_)) {
        setFocus(nullptr);
    }
}

// Keyboard moves always show the ring. When nextFocus finds nothing, both the focus and the ring
// stay as they are.
void Window::moveFocus(bool forward) {
    if (root_ == nullptr) {
        return;
    }
    if (Control* next = nextFocus(*root_, focused_, forward)) {
        setFocus(next, FocusRing::Show);
    }
}

// A right edge of zero or less counts from the window's right side. Example: right = -40 in a 500
// px window gives a strip ending at 460, and right = 0 reaches the full width. Layout is updated
// first, so the hit test sees current rects.
bool Window::inCaption(Point point) {
    updateLayout();
    const Rect strip{caption_.left, caption_.top,
                     caption_.right > 0 ? caption_.right : size_.width - (-caption_.right),
                     caption_.bottom};
    if (!strip.contains(point)) {
        return false;
    }
    return root_ == nullptr || root_->hitTest(point) == nullptr;
}

// MouseLeave reaches the old control before MouseEnter reaches the new one, and both handlers see
// hot_ already changed.
void Window::setHot(Control* control) {
    if (control == hot_) {
        return;
    }
    Control* previous = hot_;
    hot_ = control;
    if (previous != nullptr) {
        previous->doEvent(ControlEvent(ControlEvent::Type::MouseLeave));
    }
    if (control != nullptr) {
        control->doEvent(ControlEvent(ControlEvent::Type::MouseEnter));
    }
}

void Window::mouseMove(Point point) {
    if (!alive_ || !enabled_ || !root_) {
        return;
    }
    updateLayout();
    Control* under = root_->hitTest(point);
    // While a button is held the pressed control keeps the hot state only under the pointer.
    setHot(pushed_ != nullptr && under != pushed_ ? nullptr : under);
}

void Window::mouseLeave() {
    setHot(nullptr);
}

// mouseMove() refreshes hot_ first, so pushed_ is whatever lies under the pointer now. Any press
// hides the ring, even on empty space. A focus-taking control gets the focus before its
// ButtonDown.
void Window::mouseDown(Point point) {
    if (!alive_ || !enabled_ || !root_) {
        return;
    }
    mouseMove(point);
    pushed_ = hot_;
    if (focusRingShown()) {
        focusRing_ = false;
        invalidate();
    }
    if (pushed_ != nullptr) {
        if (pushed_->takesFocus()) {
            setFocus(pushed_, FocusRing::Hide);
        }
        pushed_->doEvent(ControlEvent(ControlEvent::Type::ButtonDown, point));
    }
}

// pushed_ is cleared before ButtonUp, so handlers see no pressed control. The second alive_ check
// skips the hover refresh when the ButtonUp handler destroyed the window. When the window is
// disabled or gone, only the press is forgotten.
void Window::mouseUp(Point point) {
    if (!alive_ || !enabled_) {
        pushed_ = nullptr;
        return;
    }
    Control* pressed = pushed_;
    pushed_ = nullptr;
    if (pressed != nullptr) {
        pressed->doEvent(ControlEvent(ControlEvent::Type::ButtonUp, point));
    }
    if (alive_) {
        mouseMove(point);
    }
}

// preFilterKey() runs before the window's own Escape and Tab handling, so a subclass can take
// either. Escape only posts a close, which handleMessage() can still refuse. Other keys first drop
// a focus that became unreachable.
void Window::keyDown(Key key) {
    if (!alive_ || !enabled_) {
        return;
    }
    if (preFilterKey(key)) {
        return;
    }
    if (key == Key::Escape) {
        close(kEscapeResult);
        return;
    }
    if (key == Key::Tab || key == Key::BackTab) {
        moveFocus(key == Key::Tab);
        return;
    }
    keepFocusReachable();
    if (focused_ != nullptr) {
        ControlEvent event(ControlEvent::Type::KeyDown);
        event.key = key;
        focused_->doEvent(event);
    }
}

void Window::textInput(std::wstring_view text) {
    if (!alive_ || !enabled_) {
        return;
    }
    keepFocusReachable();
    if (focused_ == nullptr) {
        return;
    }
    ControlEvent event(ControlEvent::Type::Char);
    event.text = text;
    focused_->doEvent(event);
}

// Items that reach a dead window are dropped, queued notifications included. A close message
// destroys the window only when handleMessage() returns false, and any other unhandled message is
// ignored.
void Window::dispatchPosted(PostedItem& item) {
    if (!alive_) {
        return;
    }
    if (item.kind == PostedItem::Kind::Notification) {
        notify(item.notification);
        return;
    }
    if (!handleMessage(item.message) && item.message.id == kCloseMessage) {
        destroy(static_cast<int>(item.message.wParam));
    }
}

// There is no alive_ check here, because destroy() kills every control's timers instead.
void Window::timerFired(Control& control, std::uint32_t id) {
    ControlEvent event(ControlEvent::Type::Timer);
    event.timerId = id;
    control.doEvent(event);
}

// Clears the three pointers without sending events. The control's timers are killed first, so none
// fires for it afterwards.
void Window::controlDestroyed(Control& control) {
    host_.killTimers(control);
    if (hot_ == &control) {
        hot_ = nullptr;
    }
    if (pushed_ == &control) {
        pushed_ = nullptr;
    }
    if (focused_ == &control) {
        focused_ = nullptr;
    }
}

// Only "click" from a sender is handled; every other notification is ignored here.
void Window::notify(const Notification& notification) {
    if (notification.type != L"click" || notification.sender == nullptr) {
        return;
    }
    if (notification.sender->name() == L"closebtn") {
        close(kCloseButtonResult);
    } else if (notification.sender->name() == L"minbtn") {
        minimize();
    }
}

std::unique_ptr<Control> Window::createControl(std::wstring_view) {
    return nullptr;
}

bool Window::handleMessage(Message&) {
    return false;
}

bool Window::preFilterKey(Key) {
    return false;
}

// Runs for kPumpDurationMs. Without a window, only the time running out or a quit ends the pump.
bool pumpMessages(Host& host, const Window* window) {
    return host.pump(kPumpDurationMs, [window] { return window == nullptr || window->isAlive(); });
}

}  // namespace SkinUI
