/*
 * Drives windows without a display. A virtual clock moves only through advanceClock or pump, and
 * timers fire in due order between drains of the posted queue. Input is synthesised against named
 * controls after a fresh layout. Rendering goes to Cairo image surfaces. Dialogs are recorded for
 * inspection and answered from preset values.
 */
#include "toolkit/headless_host.h"

#include "platform/path.h"
#include "toolkit/window.h"

namespace SkinUI {

void HeadlessHost::advanceClock(std::uint32_t durationMs) {
    // The target wraps at 32 bits like the clock, so the comparisons below use signed differences.
    const std::uint32_t target = clock_.load() + durationMs;
    dispatchPending();
    while (true) {
        const auto due = nextTimerDue();
        // For example, with the clock at 10000 and a duration of 500, the target is 10500: a timer
        // due at 10200 fires with the clock set to 10200, and one due at 10600 is left.
        if (!due || static_cast<std::int32_t>(*due - target) > 0) {
            break;
        }
        // The clock only moves forward; an overdue timer fires at the current time.
        if (static_cast<std::int32_t>(*due - clock_.load()) > 0) {
            clock_ = *due;
        }
        fireDueTimer(clock_.load());
        dispatchPending();
    }
    // Ends at the target even when no timer fell due.
    clock_ = target;
    dispatchPending();
}

void HeadlessHost::dispatchPending() {
    // A posted quit stops draining, leaving the rest queued.
    while (!quitPosted() && dispatchOne()) {
    }
}

bool HeadlessHost::click(Window& window, std::wstring_view controlName) {
    if (!hover(window, controlName)) {
        return false;
    }
    // The hover's mouse move may have changed the layout, so the control is looked up again and
    // its centre recomputed before pressing.
    window.updateLayout();
    const Point at = window.findControl(controlName)->rect().centre();
    window.mouseDown(at);
    window.mouseUp(at);
    return true;
}

bool HeadlessHost::hover(Window& window, std::wstring_view controlName) {
    Control* control = window.findControl(controlName);
    if (control == nullptr || !window.isAlive() || !window.isEnabled() || !window.root()) {
        return false;
    }
    window.updateLayout();
    const Point at = control->rect().centre();
    // Covered or hidden controls fail here, because something else is hit at their centre.
    if (window.root()->hitTest(at) != control) {
        return false;
    }
    window.mouseMove(at);
    return true;
}

void HeadlessHost::pressKey(Window& window, Key key) {
    window.keyDown(key);
}

void HeadlessHost::typeText(Window& window, std::wstring_view text) {
    window.textInput(text);
}

void HeadlessHost::whenIdle(std::function<void()> action) {
    idle_.push_back(std::move(action));
}

CairoSurfacePtr HeadlessHost::render(Window& window) {
    const Size size = window.size();
    // The surface is at least one pixel each way, even for an empty window.
    CairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(size.width, 1),
                                                       std::max(size.height, 1)));
    {
        const CairoPtr cr(cairo_create(surface.get()));
        window.paint(cr.get());
    }
    // The braces destroy the context before the surface is flushed and handed back.
    cairo_surface_flush(surface.get());
    return surface;
}

bool HeadlessHost::renderToPng(Window& window, const std::string& path) {
    const CairoSurfacePtr surface = render(window);
    return cairo_surface_write_to_png(surface.get(), path.c_str()) == CAIRO_STATUS_SUCCESS;
}

bool HeadlessHost::isShown(const Window& window) const {
    const auto found = shown_.find(window.id());
    // Windows the host never heard of count as hidden.
    return found != shown_.end() && found->second;
}

void HeadlessHost::windowCreated(Window& window) {
    shown_[window.id()] = false;
}

void HeadlessHost::windowDestroyed(Window& window) {
    shown_.erase(window.id());
}

void HeadlessHost::showWindow(Window& window, bool show) {
    shown_[window.id()] = show;
}

void HeadlessHost::runLoop(const std::function<bool()>& keepRunning) {
    // Each turn prefers posted items, then one idle action. Only after that does it block waiting
    // for a post. The loop itself never moves the clock, so timers fire only when an action
    // advances it.
    while (keepRunning() && !quitPosted()) {
        if (dispatchOne()) {
            continue;
        }
        if (!idle_.empty()) {
            const std::function<void()> action = std::move(idle_.front());
            idle_.pop_front();
            action();
            continue;
        }
        if (!queue()->waitFor(kStallLimitMs)) {
            stalled_ = true;
            return;
        }
    }
}

bool HeadlessHost::pump(std::uint32_t durationMs, const std::function<bool()>& keepRunning) {
    dispatchPending();
    if (keepRunning() && !quitPosted()) {
        // Moves the virtual clock by the whole duration at once instead of waiting in real time.
        advanceClock(durationMs);
    }
    return keepRunning() && !quitPosted();
}

std::optional<std::wstring> HeadlessHost::chooseFolder(Window*, std::wstring_view title,
                                                       std::wstring_view startFolder) {
    // The request is logged with the folder the GTK chooser would have opened at. Every call
    // returns the same preset answer.
    folderRequests_.push_back({std::wstring(title), platform::nearestExistingFolder(startFolder)});
    return folderAnswer_;
}

void HeadlessHost::showSystemMessage(Window* owner, std::wstring_view text,
                                     std::wstring_view caption, MessageIcon icon) {
    systemMessages_.push_back(
        {std::wstring(text), std::wstring(caption), icon, owner != nullptr ? owner->id() : 0});
}

}  // namespace SkinUI
