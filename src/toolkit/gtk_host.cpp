/*
 * Connects the toolkit's windows to GTK 3 and GLib's default main loop. Each toolkit Window gets a
 * NativeWindow: an undecorated toplevel holding a GtkFixed, a drawing area that paints the window
 * and takes mouse input, and one GtkEntry laid over each Edit control. Two custom GSources feed
 * the host's posted-item queue and its timers into the loop, which runLoop and pump iterate.
 * Signal handlers turn GTK events into Window calls, and the host's notifications call syncEntries
 * and syncFocus to push layout, text, enabled state and focus back to the entries. A
 * NativeWindow's syncing flag keeps entry "changed" signals from echoing host-written text back
 * into the Edit.
 */
#include "toolkit/gtk_host.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/gdk_startup.h"
#include "platform/text_encoding.h"
#include "toolkit/edit.h"
#include "toolkit/focus_order.h"
#include "toolkit/gtk_accessible.h"
#include "toolkit/gtk_native_window.h"
#include "toolkit/window.h"

namespace SkinUI {

namespace {

// GLib allocates sizeof(HostSource) with the GSource at the start, so the callbacks can cast a
// GSource* to HostSource* to reach the host; source must stay the first member.
struct HostSource {
    GSource source;
    GtkHost* host;
};

// The posted queue is a source that is ready whenever something is queued; posting threads
// wake the context, so no polling interval is involved.
gboolean postedPrepare(GSource* source, gint* timeout) {
    *timeout = -1;
    // Returning true reports the source ready without polling. A timeout of -1 adds no wake-up
    // deadline from this source.
    return !reinterpret_cast<HostSource*>(source)->host->queue()->empty();
}

// Runs after the context's poll, so items queued while it slept (and woken by
// g_main_context_wakeup) are seen.
gboolean postedCheck(GSource* source) {
    return !reinterpret_cast<HostSource*>(source)->host->queue()->empty();
}

// One item per dispatch; if more remain, prepare reports ready again on the next iteration,
// interleaving posted items with GTK events.
gboolean postedDispatch(GSource* source, GSourceFunc, gpointer) {
    reinterpret_cast<HostSource*>(source)->host->dispatchOne();
    return G_SOURCE_CONTINUE;
}

// No finalize is needed: the host pointer is not owned by the source.
GSourceFuncs kPostedFuncs = {postedPrepare, postedCheck, postedDispatch, nullptr, nullptr, nullptr};

// One timer fires per dispatch so that posted items due meanwhile are not starved.
gboolean timerDispatch(GSource* source, GSourceFunc, gpointer) {
    GtkHost* host = reinterpret_cast<HostSource*>(source)->host;
    // Cleared before firing so the source goes idle unless timersChanged sets a new ready time for
    // the next due timer.
    g_source_set_ready_time(source, -1);
    host->fireDueTimer(host->nowMs());
    return G_SOURCE_CONTINUE;
}

// With no prepare or check, GLib makes this source ready only through the ready time that
// timersChanged sets.
GSourceFuncs kTimerFuncs = {nullptr, nullptr, timerDispatch, nullptr, nullptr, nullptr};

std::string utf8(std::wstring_view text) {
    return platform::utf8FromWide(text);
}

// Keypad variants map to the same Key. Shift+Tab can arrive as Tab with Shift held or as
// ISO_Left_Tab, so both give BackTab. Anything unlisted is Other, which onKeyPress leaves to GTK.
Key keyOf(guint keyval, GdkModifierType state) {
    switch (keyval) {
        case GDK_KEY_Escape:
            return Key::Escape;
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
            return Key::Return;
        case GDK_KEY_space:
        case GDK_KEY_KP_Space:
            return Key::Space;
        case GDK_KEY_Tab:
        case GDK_KEY_KP_Tab:
            return (state & GDK_SHIFT_MASK) != 0 ? Key::BackTab : Key::Tab;
        case GDK_KEY_ISO_Left_Tab:
            return Key::BackTab;
        case GDK_KEY_BackSpace:
            return Key::Backspace;
        case GDK_KEY_Delete:
            return Key::Delete;
        case GDK_KEY_Left:
            return Key::Left;
        case GDK_KEY_Right:
            return Key::Right;
        case GDK_KEY_Home:
            return Key::Home;
        case GDK_KEY_End:
            return Key::End;
        default:
            return Key::Other;
    }
}

}  // namespace

namespace {

using NativeWindow = GtkHost::NativeWindow;

// Drawn only on translucent windows with a positive size. Rings are filled from the outermost
// inward, so their alpha builds up towards the window's edge.
void drawShadow(cairo_t* cr, const NativeWindow& native) {
    const auto& shadow = native.window->shadow();
    if (!shadow || !native.translucent || shadow->sizePx <= 0) {
        return;
    }
    const Size size = native.window->size();
    const Color color = shadow->color;
    // Nested translucent rings fading outwards; darker and tighter with more darkness and
    // sharpness. The window itself covers the middle.
    const double strength = std::clamp(shadow->darkness, 0, 255) / 255.0;
    // Falloff runs from 1.0 to about 8.97; a higher exponent makes the outer rings fainter.
    // Example: sizePx 4, sharpness 0, darkness 255: ring 4 has fade 1-4/5 = 0.2 and alpha 0.2/4*2
    // = 0.1; ring 1 has fade 0.8 and alpha 0.4.
    const double falloff = 1.0 + std::clamp(shadow->sharpness, 0, 255) / 32.0;
    for (int ring = shadow->sizePx; ring >= 1; --ring) {
        const double fade =
            std::pow(1.0 - static_cast<double>(ring) / (shadow->sizePx + 1), falloff);
        // Only the low 24 bits of color are used; opacity comes from darkness and fade.
        cairo_set_source_rgba(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                              (color & 0xFF) / 255.0, strength * fade / shadow->sizePx * 2);
        // The window sits at (margin, margin) on the area; each ring grows by ring pixels on every
        // side around the shadow offset.
        cairo_rectangle(cr, native.margin + shadow->offset.x - ring,
                        native.margin + shadow->offset.y - ring, size.width + 2 * ring,
                        size.height + 2 * ring);
        cairo_fill(cr);
    }
}

// With the SOURCE operator the area is first cleared to full transparency, so the alpha of earlier
// frames does not pile up. The translation lets the window paint in its own coordinates. FALSE
// lets other draw handlers run.
gboolean onDraw(GtkWidget*, cairo_t* cr, gpointer data) {
    auto* native = static_cast<NativeWindow*>(data);
    if (native->translucent) {
        cairo_save(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgba(cr, 0, 0, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        drawShadow(cr, *native);
    }
    cairo_save(cr);
    cairo_translate(cr, native->margin, native->margin);
    native->window->paint(cr);
    cairo_restore(cr);
    native->host->windowPainted(*native->window);
    return FALSE;
}

// Only a single left press is handled; double-click events and other buttons return FALSE. A press
// in the caption of an enabled window hands the move to the window manager using root coordinates.
// Otherwise focus is synced afterwards because the press may have moved the toolkit's focus.
gboolean onButtonPress(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* native = static_cast<NativeWindow*>(data);
    if (event->button != 1 || event->type != GDK_BUTTON_PRESS) {
        return FALSE;
    }
    const Point at = native->toWindow(event->x, event->y);
    Window& window = *native->window;
    if (window.isEnabled() && window.inCaption(at)) {
        gtk_window_begin_move_drag(GTK_WINDOW(native->toplevel), static_cast<gint>(event->button),
                                   static_cast<gint>(event->x_root),
                                   static_cast<gint>(event->y_root), event->time);
        return TRUE;
    }
    window.mouseDown(at);
    native->host->syncFocus(*native);
    return TRUE;
}

// Every release is consumed, but only the left button reaches the window.
gboolean onButtonRelease(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* native = static_cast<NativeWindow*>(data);
    if (event->button == 1) {
        native->window->mouseUp(native->toWindow(event->x, event->y));
    }
    return TRUE;
}

gboolean onMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
    auto* native = static_cast<NativeWindow*>(data);
    native->window->mouseMove(native->toWindow(event->x, event->y));
    return TRUE;
}

// FALSE leaves the crossing event to other handlers.
gboolean onLeave(GtkWidget*, GdkEventCrossing*, gpointer data) {
    static_cast<NativeWindow*>(data)->window->mouseLeave();
    return FALSE;
}

// Connected on the toplevel, this runs before GtkWindow's default handler passes the key to the
// focus widget, so returning TRUE keeps the key from an entry.
gboolean onKeyPress(GtkWidget* toplevel, GdkEventKey* event, gpointer data) {
    auto* native = static_cast<NativeWindow*>(data);
    const Key key = keyOf(event->keyval, static_cast<GdkModifierType>(event->state));
    // Escape and Tab go to the window whoever has the focus: a window can swallow Escape, and Tab
    // moves through the toolkit's focus order, out of a text entry too. Typing and editing keys
    // stay with a focused text entry.
    const bool toWindow = key == Key::Escape || key == Key::Tab || key == Key::BackTab;
    // FALSE lets GTK deliver the key to the focused entry.
    if (!toWindow && GTK_IS_ENTRY(gtk_window_get_focus(GTK_WINDOW(toplevel)))) {
        return FALSE;
    }
    // Keys the toolkit does not know stay with GTK.
    if (key == Key::Other) {
        return FALSE;
    }
    native->window->keyDown(key);
    return TRUE;
}

// The window manager's close (Alt+F4, a panel's close) becomes the toolkit's close request,
// which the window may refuse.
gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
    // TRUE stops GTK from destroying the toplevel; the native window goes away only through
    // windowDestroyed.
    static_cast<NativeWindow*>(data)->window->close(0);
    return TRUE;
}

// A click into the entry focuses its edit: the toolkit's focus follows the system's.
gboolean onEntryFocusIn(GtkWidget*, GdkEvent*, gpointer data) {
    // The comparison skips setFocus when the toolkit already agrees, as when syncFocus itself
    // grabbed this entry.
    auto* binding = static_cast<EntryBinding*>(data);
    Window& window = *binding->native->window;
    if (window.focusedControl() != binding->edit) {
        window.setFocus(binding->edit, FocusRing::Hide);
    }
    return FALSE;
}

// syncEntries sets entry text with syncing raised; without the guard that text would be fed
// straight back into the Edit.
void onEntryChanged(GtkEditable* editable, gpointer data) {
    auto* binding = static_cast<EntryBinding*>(data);
    if (!binding->native->syncing) {
        binding->edit->setTextFromHost(
            platform::wideFromUtf8(gtk_entry_get_text(GTK_ENTRY(editable))));
    }
}

// The CSS strips the theme's frame, padding and background so the entry blends into the painted
// Edit. Colours are ARGB: 0xFF202020 becomes rgba(32,32,32,1.000).
std::string entryCss(const Window& window, const Edit& edit) {
    const FontSpec& font = window.font(edit.font());
    const Color color = edit.textColor();
    char css[512];
    std::snprintf(css, sizeof css,
                  "entry { background: transparent; border: none; box-shadow: none; padding: 0;"
                  " min-height: 0; color: rgba(%u,%u,%u,%.3f); font-family: \"%s\";"
                  " font-size: %dpx; }",
                  (color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF,
                  ((color >> 24) & 0xFF) / 255.0, pangoFamilyFor(font.family).c_str(), font.sizePx);
    return css;
}

}  // namespace

// Destroy detaches the source from its context; unref drops the reference from g_source_new.
void GtkHost::SourceRelease::operator()(GSource* source) const {
    g_source_destroy(source);
    g_source_unref(source);
}

std::unique_ptr<GtkHost> GtkHost::create() {
    // nullptr when GTK cannot start, for example when no display can be opened.
    if (!platform::startGdkWithoutGl([] { return gtk_init_check(nullptr, nullptr) != FALSE; })) {
        return nullptr;
    }
    // Keeps the decimal point a '.', which the %.3f alpha in entryCss needs for CSS to parse.
    std::setlocale(LC_NUMERIC, "C");
    // Passkey confines construction to create, after GTK is initialised.
    return std::make_unique<GtkHost>(Passkey{});
}

// Both sources go on the default context. can_recurse lets them dispatch again from a nested loop,
// such as pump called from a posted item or timer; without it GLib blocks a source while it is
// being dispatched.
GtkHost::GtkHost(Passkey) {
    GSource* posted = g_source_new(&kPostedFuncs, sizeof(HostSource));
    reinterpret_cast<HostSource*>(posted)->host = this;
    g_source_set_priority(posted, G_PRIORITY_DEFAULT);
    g_source_set_can_recurse(posted, TRUE);
    g_source_attach(posted, nullptr);
    postedSource_.reset(posted);

    GSource* timers = g_source_new(&kTimerFuncs, sizeof(HostSource));
    reinterpret_cast<HostSource*>(timers)->host = this;
    g_source_set_priority(timers, G_PRIORITY_DEFAULT);
    g_source_set_can_recurse(timers, TRUE);
    g_source_set_ready_time(timers, -1);
    g_source_attach(timers, nullptr);
    timerSource_.reset(timers);

    // Lets other threads posting to the queue wake a context blocked in g_main_context_iteration.
    queue()->setWakeUp([] { g_main_context_wakeup(nullptr); });
}

// The wake-up is cleared first so posts during teardown no longer touch this host; the natives go
// before the sources are released.
GtkHost::~GtkHost() {
    queue()->setWakeUp(nullptr);
    natives_.clear();
}

std::uint32_t GtkHost::nowMs() const {
    return platform::tickCountMs();
}

// Keyed by window id. nullptr for a window never created or already destroyed, which every
// notifier below treats as nothing to do.
GtkHost::NativeWindow* GtkHost::native(const Window& window) const {
    const auto found = natives_.find(window.id());
    return found == natives_.end() ? nullptr : found->second.get();
}

// A window is translucent only with an RGBA visual and a running compositor; otherwise its margin
// stays 0 and no shadow is drawn. It is made transient for its owner only when the owner has a
// native window.
void GtkHost::windowCreated(Window& window) {
    auto created = std::make_unique<NativeWindow>();
    created->host = this;
    created->window = &window;
    GtkWidget* toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    created->toplevel = toplevel;
    gtk_window_set_decorated(GTK_WINDOW(toplevel), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(toplevel), FALSE);
    GdkScreen* screen = gtk_widget_get_screen(toplevel);
    GdkVisual* rgba = gdk_screen_get_rgba_visual(screen);
    if (rgba != nullptr && gdk_screen_is_composited(screen)) {
        gtk_widget_set_visual(toplevel, rgba);
        gtk_widget_set_app_paintable(toplevel, TRUE);
        created->translucent = true;
    }
    if (Window* owner = window.owner(); owner != nullptr && this->native(*owner) != nullptr) {
        gtk_window_set_transient_for(GTK_WINDOW(toplevel),
                                     GTK_WINDOW(this->native(*owner)->toplevel));
    }

    created->fixed = gtk_fixed_new();
    // The area sits at (0,0) in the fixed container; syncEntries positions entries over it.
    created->area = newControlArea(window);
    gtk_widget_set_can_focus(created->area, TRUE);
    gtk_widget_add_events(created->area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                             GDK_POINTER_MOTION_MASK | GDK_LEAVE_NOTIFY_MASK);
    gtk_fixed_put(GTK_FIXED(created->fixed), created->area, 0, 0);
    gtk_container_add(GTK_CONTAINER(toplevel), created->fixed);

    NativeWindow* raw = created.get();
    g_signal_connect(created->area, "draw", G_CALLBACK(onDraw), raw);
    g_signal_connect(created->area, "button-press-event", G_CALLBACK(onButtonPress), raw);
    g_signal_connect(created->area, "button-release-event", G_CALLBACK(onButtonRelease), raw);
    g_signal_connect(created->area, "motion-notify-event", G_CALLBACK(onMotion), raw);
    g_signal_connect(created->area, "leave-notify-event", G_CALLBACK(onLeave), raw);
    g_signal_connect(toplevel, "key-press-event", G_CALLBACK(onKeyPress), raw);
    g_signal_connect(toplevel, "delete-event", G_CALLBACK(onDelete), raw);

    // Entries are made here only, for the Edits present when the window is created.
    if (window.root() != nullptr) {
        window.root()->forEach([&](Control& control) {
            auto* edit = dynamic_cast<Edit*>(&control);
            if (edit == nullptr) {
                return;
            }
            auto binding = std::make_unique<EntryBinding>();
            binding->native = raw;
            binding->edit = edit;
            binding->widget = gtk_entry_new();
            gtk_entry_set_has_frame(GTK_ENTRY(binding->widget), FALSE);
            binding->css = gtk_css_provider_new();
            gtk_css_provider_load_from_data(binding->css, entryCss(window, *edit).c_str(), -1,
                                            nullptr);
            gtk_style_context_add_provider(gtk_widget_get_style_context(binding->widget),
                                           GTK_STYLE_PROVIDER(binding->css),
                                           GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
            gtk_fixed_put(GTK_FIXED(created->fixed), binding->widget, 0, 0);
            // binding.get() stays valid after the push_back: moving the unique_ptr moves the
            // pointer, not the binding.
            g_signal_connect(binding->widget, "changed", G_CALLBACK(onEntryChanged), binding.get());
            g_signal_connect(binding->widget, "focus-in-event", G_CALLBACK(onEntryFocusIn),
                             binding.get());
            created->entries.push_back(std::move(binding));
        });
    }
    // Stored before windowDecorationChanged, which looks the native up by id.
    natives_[window.id()] = std::move(created);
    windowDecorationChanged(window);
}

void GtkHost::windowDestroyed(Window& window) {
    natives_.erase(window.id());
}

// Applies title, icon, margin, size and position, then re-places the entries.
void GtkHost::windowDecorationChanged(Window& window) {
    NativeWindow* native = this->native(window);
    if (native == nullptr) {
        return;
    }
    gtk_window_set_title(GTK_WINDOW(native->toplevel), utf8(window.title()).c_str());
    if (const SharedSurface& icon = window.icon()) {
        GdkPixbuf* pixbuf =
            gdk_pixbuf_get_from_surface(icon.get(), 0, 0, cairo_image_surface_get_width(icon.get()),
                                        cairo_image_surface_get_height(icon.get()));
        if (pixbuf != nullptr) {
            gtk_window_set_icon(GTK_WINDOW(native->toplevel), pixbuf);
            // gtk_window_set_icon holds its own reference, so ours is dropped.
            g_object_unref(pixbuf);
        }
    }
    const auto& shadow = window.shadow();
    // The margin leaves room for the shadow. Example: sizePx 8, offset (3,-5) gives 8+5 = 13, so a
    // 200x100 window gets a 226x126 area, and moveWindow shifts the toplevel 13 up and left to
    // keep the content at its position.
    native->margin = native->translucent && shadow
                         ? std::max(shadow->sizePx, 0) +
                               std::max(std::abs(shadow->offset.x), std::abs(shadow->offset.y))
                         : 0;
    const Size size = window.size();
    gtk_widget_set_size_request(native->area, size.width + 2 * native->margin,
                                size.height + 2 * native->margin);
    moveWindow(window, window.position());
    syncEntries(*native);
}

// The layout is updated first so the Edit rects are current. Each entry fills its Edit's rect less
// text padding, at least 1x1: a 100x24 rect with 4px padding all round gives a 92x16 entry at
// margin+left+4, margin+top+4.
void GtkHost::syncEntries(NativeWindow& native) {
    if (native.entries.empty()) {
        return;
    }
    native.window->updateLayout();
    native.syncing = true;
    for (const auto& binding : native.entries) {
        Edit& edit = *binding->edit;
        const Rect& r = edit.rect();
        const Rect& pad = edit.textPadding();
        const int width = std::max(r.width() - pad.left - pad.right, 1);
        const int height = std::max(r.height() - pad.top - pad.bottom, 1);
        gtk_widget_set_size_request(binding->widget, width, height);
        gtk_fixed_move(GTK_FIXED(native.fixed), binding->widget, native.margin + r.left + pad.left,
                       native.margin + r.top + pad.top);
        const std::string text = utf8(edit.text());
        // Set only when different, so the caret and selection are not reset on each sync.
        if (text != gtk_entry_get_text(GTK_ENTRY(binding->widget))) {
            gtk_entry_set_text(GTK_ENTRY(binding->widget), text.c_str());
        }
        // A window under a modal prompt takes no typing either.
        gtk_widget_set_sensitive(binding->widget, edit.isEnabled() && native.window->isEnabled());
        // Depends on the toplevel being visible, which is why showWindow syncs after showing it.
        gtk_widget_set_visible(binding->widget,
                               gtk_widget_get_visible(native.toplevel) && isShownInWindow(edit));
    }
    native.syncing = false;
}

// Children are shown one by one rather than all at once, so entry visibility stays with
// syncEntries. Entries and focus are synced after the toplevel is visible.
void GtkHost::showWindow(Window& window, bool show) {
    NativeWindow* native = this->native(window);
    if (native == nullptr) {
        return;
    }
    if (show) {
        gtk_widget_show(native->fixed);
        gtk_widget_show(native->area);
        gtk_widget_show(native->toplevel);
        syncEntries(*native);
        syncFocus(*native);
    } else {
        gtk_widget_hide(native->toplevel);
    }
}

void GtkHost::moveWindow(Window& window, Point topLeft) {
    if (NativeWindow* native = this->native(window)) {
        gtk_window_move(GTK_WINDOW(native->toplevel), topLeft.x - native->margin,
                        topLeft.y - native->margin);
    }
}

// The work area excludes panels. Falls back to monitor 0 without a primary, and to an empty size
// without a display or monitor.
Size GtkHost::screenSize() const {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (monitor == nullptr && display != nullptr) {
        monitor = gdk_display_get_monitor(display, 0);
    }
    if (monitor == nullptr) {
        return {};
    }
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    return {area.width, area.height};
}

// Besides repainting, refreshes entries and tells assistive technologies the controls changed.
void GtkHost::invalidate(Window& window) {
    if (NativeWindow* native = this->native(window)) {
        gtk_widget_queue_draw(native->area);
        syncEntries(*native);
        controlsChanged(native->area);
    }
}

void GtkHost::minimize(Window& window) {
    if (NativeWindow* native = this->native(window)) {
        gtk_window_iconify(GTK_WINDOW(native->toplevel));
    }
}

void GtkHost::bringToFront(Window& window) {
    if (NativeWindow* native = this->native(window)) {
        gtk_window_present(GTK_WINDOW(native->toplevel));
    }
}

void GtkHost::editChanged(Window& window, Edit&) {
    if (NativeWindow* native = this->native(window)) {
        syncEntries(*native);
    }
}

void GtkHost::focusChanged(Window& window) {
    if (NativeWindow* native = this->native(window)) {
        syncEntries(*native);
        syncFocus(*native);
    }
}

void GtkHost::windowEnabledChanged(Window& window) {
    if (NativeWindow* native = this->native(window)) {
        syncEntries(*native);
        if (window.isEnabled()) {
            syncFocus(*native);
        }
    }
}

void GtkHost::setModal(Window& window, bool modal) {
    if (NativeWindow* native = this->native(window)) {
        gtk_window_set_modal(GTK_WINDOW(native->toplevel), modal ? TRUE : FALSE);
    }
}

// The focused Edit's entry gets GTK focus only while visible and sensitive; otherwise the area
// (focusable since windowCreated) takes it, so keys reach the window.
void GtkHost::syncFocus(NativeWindow& native) {
    const Control* focused = native.window->focusedControl();
    GtkWidget* target = native.area;
    for (const auto& binding : native.entries) {
        if (binding->edit == focused && gtk_widget_get_visible(binding->widget) &&
            gtk_widget_get_sensitive(binding->widget)) {
            target = binding->widget;
        }
    }
    // Compared with the window's focus widget, not its has-focus state, which is false while
    // the window is not active: grabbing an entry again would select its whole text.
    if (gtk_window_get_focus(GTK_WINDOW(native.toplevel)) != target) {
        gtk_widget_grab_focus(target);
    }
}

// Maps the next toolkit due time onto the source's monotonic ready time, or disables the source
// when no timer is pending.
void GtkHost::timersChanged() {
    const auto due = nextTimerDue();
    if (!due) {
        g_source_set_ready_time(timerSource_.get(), -1);
        return;
    }
    // The unsigned difference is read as signed, so a time already past gives a negative wait
    // clamped to 0: due 1000, now 1200 gives -200, fired at once.
    const std::int32_t waitMs =
        std::max<std::int32_t>(static_cast<std::int32_t>(*due - nowMs()), 0);
    g_source_set_ready_time(timerSource_.get(),
                            g_get_monotonic_time() + waitMs * G_GINT64_CONSTANT(1000));
}

// Blocks until something is dispatched; keepRunning and a posted quit are checked between
// iterations.
void GtkHost::runLoop(const std::function<bool()>& keepRunning) {
    while (keepRunning() && !quitPosted()) {
        g_main_context_iteration(nullptr, TRUE);
    }
}

// Unsigned subtraction keeps the elapsed time right across a tick-count wrap. Returns whether the
// caller should keep going.
bool GtkHost::pump(std::uint32_t durationMs, const std::function<bool()>& keepRunning) {
    const std::uint32_t start = nowMs();
    // Guarantees a wake-up when the time is up even if nothing else happens.
    const SourcePtr deadline(g_timeout_source_new(durationMs));
    // The callback does nothing; its firing only ends the blocking iteration, and SourcePtr
    // removes the source when pump returns.
    g_source_set_callback(
        deadline.get(), [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    g_source_attach(deadline.get(), nullptr);
    while (keepRunning() && !quitPosted() && nowMs() - start < durationMs) {
        g_main_context_iteration(nullptr, TRUE);
    }
    return keepRunning() && !quitPosted();
}

}  // namespace SkinUI
