/*
 * A GtkDrawingArea subclass carries the window pointer, and mapping it creates its accessible
 * object: a panel whose initialize builds one AtkObject per control listed by accessibleControls.
 * Edits get no object there; the native entries standing for them are only renamed. Later changes
 * arrive through controlsChanged or through map and unmap, which queue one idle refresh. That
 * refresh rebuilds the child list, updates each cached object and emits state and children-changed
 * signals. When the widget goes away, widget_unset marks every object defunct and releases it.
 */
#include "toolkit/gtk_accessible.h"

#include <atk/atk.h>
#include <gtk/gtk-a11y.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/text_encoding.h"
#include "toolkit/accessible_tree.h"
#include "toolkit/edit.h"
#include "toolkit/progress.h"
#include "toolkit/window.h"

// The drawing area is one widget to GTK, but assistive technologies must meet the controls
// painted on it: its accessible object reports one accessible child per control a person can
// see (accessible_tree.h decides which, and what they are called), keeps them as long as the
// window lives so that AT-SPI clients may cache them, and tells those clients what changed.

namespace {

using SkinUI::AccessibleControl;
using SkinUI::AccessibleRole;

// C++ state inside a GObject instance: GLib zeroes the instance memory and knows nothing of
// constructors, so the state is built in place in instance_init and destroyed in finalize.
template <typename T>
struct InPlace {
    alignas(T) std::byte bytes[sizeof(T)];

    // Placement new runs T's constructor in the zeroed instance bytes. construct and destroy must
    // each run exactly once, in instance_init and in finalize.
    void construct() { new (bytes) T(); }
    void destroy() { get().~T(); }
    // std::launder makes the pointer to the object built by placement new usable through the byte
    // array.
    T& get() { return *std::launder(reinterpret_cast<T*>(bytes)); }
};

std::string utf8(std::wstring_view text) {
    // ATK takes UTF-8 strings, while the toolkit keeps wide ones.
    return platform::utf8FromWide(text);
}

// ---- The drawing area ---------------------------------------------------------------------

struct BrivanoControlArea {
    GtkDrawingArea parent;
    // Set by newControlArea. The area refers to the window and does not own it.
    SkinUI::Window* window;
    // The area's accessible object while it exists (from the first map on); changes are
    // gathered into one refresh of it, pending in pendingRefresh.
    AtkObject* accessible;
    // The idle source id, or 0 when no refresh is queued.
    guint pendingRefresh;
};

struct BrivanoControlAreaClass {
    GtkDrawingAreaClass parentClass;
};

GType brivano_control_area_get_type();
GType brivano_area_accessible_get_type();

G_DEFINE_TYPE(BrivanoControlArea, brivano_control_area, GTK_TYPE_DRAWING_AREA)

BrivanoControlArea* controlArea(GtkWidget* widget) {
    return G_TYPE_CHECK_INSTANCE_CAST(widget, brivano_control_area_get_type(), BrivanoControlArea);
}

bool isControlArea(GtkWidget* widget) {
    return widget != nullptr &&
           G_TYPE_CHECK_INSTANCE_TYPE(widget, brivano_control_area_get_type()) != FALSE;
}

void areaDestroy(GtkWidget* widget) {
    BrivanoControlArea* area = controlArea(widget);
    // The queued idle holds the bare widget pointer, so it is removed before the widget is torn
    // down; otherwise refreshNow would run on a dead widget.
    if (area->pendingRefresh != 0) {
        g_source_remove(area->pendingRefresh);
        area->pendingRefresh = 0;
    }
    GTK_WIDGET_CLASS(brivano_control_area_parent_class)->destroy(widget);
}

// A reader meets a window as soon as it shows: its name and role (a prompt is a dialog named by
// its caption) are set then, not only once a reader happens to walk down to the controls.
void areaMap(GtkWidget* widget) {
    GTK_WIDGET_CLASS(brivano_control_area_parent_class)->map(widget);
    // Creating the accessible object runs areaInitialize, which builds the child objects and
    // describes the toplevel.
    gtk_widget_get_accessible(widget);
}

void brivano_control_area_init(BrivanoControlArea*) {}

void brivano_control_area_class_init(BrivanoControlAreaClass* klass) {
    GtkWidgetClass* widgetClass = GTK_WIDGET_CLASS(klass);
    widgetClass->destroy = areaDestroy;
    widgetClass->map = areaMap;
    // Makes gtk_widget_get_accessible build a BrivanoAreaAccessible for this widget.
    gtk_widget_class_set_accessible_type(widgetClass, brivano_area_accessible_get_type());
}

// ---- One control --------------------------------------------------------------------------

struct ControlState {
    // Both null once the window is gone: the object then reports itself defunct.
    SkinUI::Window* window = nullptr;
    GtkWidget* area = nullptr;
    // A copy of what the last refresh reported; the ATK callbacks answer from it instead of
    // querying the tree.
    AccessibleControl item;
    // inTree means the object is among the area's children now; showing means it is in the tree
    // while the area is mapped.
    bool inTree = false;
    bool showing = false;
};

struct BrivanoControlAccessible {
    AtkObject parent;
    // The C++ state lives inside the GObject instance and is built by
    // brivano_control_accessible_init.
    InPlace<ControlState> state;
};

struct BrivanoControlAccessibleClass {
    AtkObjectClass parentClass;
};

// A progress bar also has a value.
struct BrivanoValueAccessible {
    // Adds AtkValue by subclassing; objectFor picks this type for progress bars when it creates
    // the object.
    BrivanoControlAccessible parent;
};

struct BrivanoValueAccessibleClass {
    BrivanoControlAccessibleClass parentClass;
};

void controlActionInit(AtkActionIface* iface);
void controlComponentInit(AtkComponentIface* iface);
void valueInit(AtkValueIface* iface);

GType brivano_control_accessible_get_type();
GType brivano_value_accessible_get_type();

G_DEFINE_TYPE_WITH_CODE(BrivanoControlAccessible, brivano_control_accessible, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, controlActionInit)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, controlComponentInit))

G_DEFINE_TYPE_WITH_CODE(BrivanoValueAccessible, brivano_value_accessible,
                        brivano_control_accessible_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_VALUE, valueInit))

ControlState& controlState(gpointer object) {
    // The checked cast also accepts BrivanoValueAccessible, which derives from this type.
    return G_TYPE_CHECK_INSTANCE_CAST(object, brivano_control_accessible_get_type(),
                                      BrivanoControlAccessible)
        ->state.get();
}

bool isClickable(const AccessibleControl& item) {
    return item.role == AccessibleRole::PushButton || item.role == AccessibleRole::CheckBox;
}

void brivano_control_accessible_init(BrivanoControlAccessible* self) {
    self->state.construct();
}

void controlFinalize(GObject* object) {
    G_TYPE_CHECK_INSTANCE_CAST(object, brivano_control_accessible_get_type(),
                               BrivanoControlAccessible)
        ->state.destroy();
    // The C++ state is destroyed before chaining up, while the instance memory still exists.
    G_OBJECT_CLASS(brivano_control_accessible_parent_class)->finalize(object);
}

AtkStateSet* controlStates(AtkObject* object) {
    AtkStateSet* states = atk_state_set_new();
    const ControlState& state = controlState(object);
    // A defunct object reports no other state.
    if (state.window == nullptr) {
        atk_state_set_add_state(states, ATK_STATE_DEFUNCT);
        return states;
    }
    const AccessibleControl& item = state.item;
    // ENABLED and SENSITIVE both follow the control's enabled flag, and updateControl notifies
    // them as a pair.
    if (item.enabled) {
        atk_state_set_add_state(states, ATK_STATE_ENABLED);
        atk_state_set_add_state(states, ATK_STATE_SENSITIVE);
    }
    if (state.inTree) {
        // VISIBLE tracks membership of the tree even while the area is unmapped; SHOWING also
        // needs the area mapped.
        atk_state_set_add_state(states, ATK_STATE_VISIBLE);
    }
    if (state.showing) {
        atk_state_set_add_state(states, ATK_STATE_SHOWING);
    }
    if (item.focusable) {
        atk_state_set_add_state(states, ATK_STATE_FOCUSABLE);
    }
    if (item.focused) {
        atk_state_set_add_state(states, ATK_STATE_FOCUSED);
    }
    if (item.role == AccessibleRole::CheckBox) {
        atk_state_set_add_state(states, ATK_STATE_CHECKABLE);
        if (item.checked) {
            atk_state_set_add_state(states, ATK_STATE_CHECKED);
        }
    }
    return states;
}

gint controlIndexInParent(AtkObject* object);

void brivano_control_accessible_class_init(BrivanoControlAccessibleClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = controlFinalize;
    ATK_OBJECT_CLASS(klass)->ref_state_set = controlStates;
    ATK_OBJECT_CLASS(klass)->get_index_in_parent = controlIndexInParent;
}

void brivano_value_accessible_init(BrivanoValueAccessible*) {}
void brivano_value_accessible_class_init(BrivanoValueAccessibleClass*) {}

// The accessibility bridge answers the client before it asks for the action, so a click that
// opens a modal prompt keeps nobody waiting.
gboolean controlDoAction(AtkAction* action, gint index) {
    const ControlState& state = controlState(action);
    // Only action 0 exists. clickAccessible checks again whether a click could reach the control,
    // so the stale object of a hidden button returns false.
    return index == 0 && state.window != nullptr &&
           SkinUI::clickAccessible(*state.window, *state.item.control);
}

gint controlActionCount(AtkAction* action) {
    // The role stored at the last refresh decides, so labels and progress bars offer no action.
    return isClickable(controlState(action).item) ? 1 : 0;
}

const gchar* controlActionName(AtkAction* action, gint index) {
    return index == 0 && isClickable(controlState(action).item) ? "click" : nullptr;
}

void controlActionInit(AtkActionIface* iface) {
    iface->do_action = controlDoAction;
    iface->get_n_actions = controlActionCount;
    iface->get_name = controlActionName;
}

void controlExtents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height,
                    AtkCoordType coordinates) {
    *x = *y = *width = *height = -1;
    // All four values stay -1 for a defunct object or one that is not showing.
    const ControlState& state = controlState(component);
    if (state.window == nullptr || !state.showing) {
        return;
    }
    // The area is larger than the window by the drop shadow's margin on every side.
    const int margin =
        std::max((gtk_widget_get_allocated_width(state.area) - state.window->size().width) / 2, 0);
    // Example: an area allocated 440 wide around a 400-wide window gives a margin of 20; an area
    // no wider than the window gives 0.
    gint originX = 0;
    gint originY = 0;
    // Screen coordinates start at the native window's origin. A widget without its own native
    // window draws into its parent's, so its allocation offset is added.
    if (coordinates == ATK_XY_SCREEN) {
        GdkWindow* native = gtk_widget_get_window(state.area);
        if (native != nullptr) {
            gdk_window_get_origin(native, &originX, &originY);
        }
        GtkAllocation allocation;
        gtk_widget_get_allocation(state.area, &allocation);
        if (!gtk_widget_get_has_window(state.area)) {
            originX += allocation.x;
            originY += allocation.y;
        }
    } else if (coordinates == ATK_XY_WINDOW) {
        // Window coordinates are relative to the toplevel widget; any other coordinate type keeps
        // an origin of 0.
        gtk_widget_translate_coordinates(state.area, gtk_widget_get_toplevel(state.area), 0, 0,
                                         &originX, &originY);
    }
    // Control rects are in window pixels, so the shadow margin is added to reach area pixels.
    const SkinUI::Rect& rect = state.item.control->rect();
    *x = originX + margin + rect.left;
    *y = originY + margin + rect.top;
    *width = rect.width();
    *height = rect.height();
}

void controlComponentInit(AtkComponentIface* iface) {
    iface->get_extents = controlExtents;
}

double currentValue(AtkValue* object) {
    // A progress object with no recorded value reports the minimum.
    return controlState(object).item.value.value_or(SkinUI::Progress::kMinValue);
}

void valueAndText(AtkValue* object, gdouble* value, gchar** text) {
    *value = currentValue(object);
    // The text is newly allocated for the caller to free; a value of 42 gives "42%".
    if (text != nullptr) {
        *text = g_strdup_printf("%d%%", static_cast<int>(*value));
    }
}

AtkRange* valueRange(AtkValue*) {
    // The range carries no description.
    return atk_range_new(SkinUI::Progress::kMinValue, SkinUI::Progress::kMaxValue, nullptr);
}

// Clients written against the older value interface still ask through it.
void legacyCurrent(AtkValue* object, GValue* value) {
    // The GValue must arrive unset, as g_value_init requires.
    g_value_init(value, G_TYPE_DOUBLE);
    g_value_set_double(value, currentValue(object));
}

void legacyMinimum(AtkValue*, GValue* value) {
    g_value_init(value, G_TYPE_DOUBLE);
    g_value_set_double(value, SkinUI::Progress::kMinValue);
}

void legacyMaximum(AtkValue*, GValue* value) {
    g_value_init(value, G_TYPE_DOUBLE);
    g_value_set_double(value, SkinUI::Progress::kMaxValue);
}

void valueInit(AtkValueIface* iface) {
    iface->get_value_and_text = valueAndText;
    iface->get_range = valueRange;
    iface->get_current_value = legacyCurrent;
    iface->get_minimum_value = legacyMinimum;
    iface->get_maximum_value = legacyMaximum;
}

AtkRole atkRole(AccessibleRole role) {
    switch (role) {
        case AccessibleRole::PushButton:
            return ATK_ROLE_PUSH_BUTTON;
        case AccessibleRole::CheckBox:
            return ATK_ROLE_CHECK_BOX;
        case AccessibleRole::Text:
            return ATK_ROLE_ENTRY;
        case AccessibleRole::ProgressBar:
            return ATK_ROLE_PROGRESS_BAR;
        case AccessibleRole::Label:
            break;
    }
    // Labels, and any role not listed above, share the label role.
    return ATK_ROLE_LABEL;
}

// ---- The area's accessible object ---------------------------------------------------------

struct ObjectUnref {
    // Drops the reference that g_object_new returned, so each map entry owns its object.
    void operator()(gpointer object) const { g_object_unref(object); }
};
using ObjectPtr = std::unique_ptr<AtkObject, ObjectUnref>;

struct AreaState {
    // One object per control for the window's life, so clients' caches stay valid across pages.
    std::map<SkinUI::Control*, ObjectPtr> objects;
    // The children now, in layout order.
    std::vector<AtkObject*> children;
    // The window description last sent to the toplevel, compared on every refresh so that
    // unchanged names are not set again.
    SkinUI::AccessibleWindow window;
};

struct BrivanoAreaAccessible {
    GtkWidgetAccessible parent;
    InPlace<AreaState> state;
};

struct BrivanoAreaAccessibleClass {
    GtkWidgetAccessibleClass parentClass;
};

G_DEFINE_TYPE(BrivanoAreaAccessible, brivano_area_accessible, GTK_TYPE_WIDGET_ACCESSIBLE)

AreaState& areaState(gpointer object) {
    return G_TYPE_CHECK_INSTANCE_CAST(object, brivano_area_accessible_get_type(),
                                      BrivanoAreaAccessible)
        ->state.get();
}

gint controlIndexInParent(AtkObject* object) {
    AtkObject* parent = atk_object_get_parent(object);
    // Objects left out of the tree keep their parent but are not among its children, so they
    // report -1.
    if (parent == nullptr ||
        G_TYPE_CHECK_INSTANCE_TYPE(parent, brivano_area_accessible_get_type()) == FALSE) {
        return -1;
    }
    const std::vector<AtkObject*>& children = areaState(parent).children;
    const auto at = std::find(children.begin(), children.end(), object);
    return at == children.end() ? -1 : static_cast<gint>(at - children.begin());
}

AtkObject* objectFor(AtkObject* areaAccessible, BrivanoControlArea* area,
                     const AccessibleControl& item) {
    AreaState& state = areaState(areaAccessible);
    // operator[] inserts an empty pointer the first time a control is met, and that is when its
    // object is made.
    ObjectPtr& object = state.objects[item.control];
    if (!object) {
        const GType type = item.role == AccessibleRole::ProgressBar
                               ? brivano_value_accessible_get_type()
                               : brivano_control_accessible_get_type();
        // Type and role are fixed at creation; later refreshes update only the name and the state.
        object.reset(ATK_OBJECT(g_object_new(type, nullptr)));
        ControlState& control = controlState(object.get());
        control.window = area->window;
        control.area = GTK_WIDGET(area);
        control.item = item;
        atk_object_set_role(object.get(), atkRole(item.role));
        atk_object_set_name(object.get(), utf8(item.name).c_str());
        // The parent is set before the object is ever reported as a child.
        atk_object_set_parent(object.get(), areaAccessible);
    }
    return object.get();
}

// Brings one control's object up to date, telling listeners about every change when asked to.
void updateControl(AtkObject* object, const AccessibleControl& item, bool inTree, bool showing,
                   bool announce) {
    ControlState& state = controlState(object);
    // The old values are copied before being overwritten, so the comparisons below can see both.
    const AccessibleControl before = state.item;
    const bool wasInTree = state.inTree;
    const bool wasShowing = state.showing;
    state.item = item;
    state.inTree = inTree;
    state.showing = showing;
    // Names follow the control even on the quiet first refresh. They are set only when they
    // differ, because setting one notifies listeners.
    if (before.name != item.name) {
        atk_object_set_name(object, utf8(item.name).c_str());
    }
    if (!announce) {
        return;
    }
    // The new state is stored before any notification, so a listener that asks for the state set
    // at once sees the new one.
    const auto changed = [object](AtkStateType type, bool was, bool is) {
        if (was != is) {
            atk_object_notify_state_change(object, type, is);
        }
    };
    changed(ATK_STATE_ENABLED, before.enabled, item.enabled);
    changed(ATK_STATE_SENSITIVE, before.enabled, item.enabled);
    changed(ATK_STATE_FOCUSABLE, before.focusable, item.focusable);
    changed(ATK_STATE_CHECKED, before.checked, item.checked);
    // New objects start with inTree and showing false, so the refresh that first adds a control
    // announces it becoming visible and showing.
    changed(ATK_STATE_VISIBLE, wasInTree, inTree);
    changed(ATK_STATE_SHOWING, wasShowing, showing);
    changed(ATK_STATE_FOCUSED, before.focused, item.focused);
    if (before.value != item.value) {
        // A progress change is announced as a notification of the "accessible-value" property.
        g_object_notify(G_OBJECT(object), "accessible-value");
    }
}

// A native entry has its own accessible object; it is named like the edit it stands for.
void nameEntries(GtkWidget* areaWidget, SkinUI::Window& window,
                 const std::vector<AccessibleControl>& items) {
    GtkWidget* holder = gtk_widget_get_parent(areaWidget);
    if (holder == nullptr || !GTK_IS_CONTAINER(holder) || window.root() == nullptr) {
        return;
    }
    // Every Edit in the tree is listed, shown or not, so that the pairing with entries by position
    // holds.
    std::vector<SkinUI::Control*> edits;
    window.root()->forEach([&](SkinUI::Control& control) {
        if (dynamic_cast<SkinUI::Edit*>(&control) != nullptr) {
            edits.push_back(&control);
        }
    });
    // The host puts one entry per edit into the holder, in the order of the tree.
    GList* widgets = gtk_container_get_children(GTK_CONTAINER(holder));
    std::size_t next = 0;
    // The k-th GtkEntry among the holder's children is paired with the k-th edit. Other widgets
    // are skipped, and entries beyond the last edit are left alone.
    for (GList* at = widgets; at != nullptr && next < edits.size(); at = at->next) {
        auto* widget = static_cast<GtkWidget*>(at->data);
        if (!GTK_IS_ENTRY(widget)) {
            continue;
        }
        SkinUI::Control* edit = edits[next++];
        const auto item = std::find_if(items.begin(), items.end(),
                                       [edit](const auto& each) { return each.control == edit; });
        AtkObject* entry = gtk_widget_get_accessible(widget);
        const char* named = atk_object_get_name(entry);
        // An edit missing from the items leaves its entry's name as it is; otherwise the name is
        // set only when it differs.
        if (item != items.end() && utf8(item->name) != (named != nullptr ? named : "")) {
            atk_object_set_name(entry, utf8(item->name).c_str());
        }
    }
    // Frees the list only; the widgets belong to the holder.
    g_list_free(widgets);
}

void describeToplevel(GtkWidget* areaWidget, AreaState& state, SkinUI::Window& window) {
    const SkinUI::AccessibleWindow described = SkinUI::accessibleWindow(window);
    GtkWidget* toplevel = gtk_widget_get_toplevel(areaWidget);
    // Nothing happens for an unchanged description or a toplevel that is not a GtkWindow, so
    // state.window keeps the last description actually applied.
    if (described == state.window || !GTK_IS_WINDOW(toplevel)) {
        return;
    }
    state.window = described;
    AtkObject* object = gtk_widget_get_accessible(toplevel);
    atk_object_set_role(object, described.dialog ? ATK_ROLE_DIALOG : ATK_ROLE_FRAME);
    atk_object_set_name(object, utf8(described.name).c_str());
    atk_object_set_description(object, utf8(described.description).c_str());
}

void refresh(AtkObject* areaAccessible, bool announce) {
    GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(areaAccessible));
    // A widget of another type, or an area without a window, has nothing to report.
    if (!isControlArea(widget) || controlArea(widget)->window == nullptr) {
        return;
    }
    BrivanoControlArea* area = controlArea(widget);
    SkinUI::Window& window = *area->window;
    AreaState& state = areaState(areaAccessible);
    const std::vector<AccessibleControl> items = SkinUI::accessibleControls(window);
    const bool mapped = gtk_widget_get_mapped(widget) != FALSE;

    std::vector<AtkObject*> children;
    for (const AccessibleControl& item : items) {
        // Edits have native entries, so they get no child object here; nameEntries names those
        // entries instead.
        if (item.role != AccessibleRole::Text) {
            children.push_back(objectFor(areaAccessible, area, item));
        }
    }
    // The old child list is kept for the add and remove signals below.
    const std::vector<AtkObject*> before = std::exchange(state.children, children);
    // Every object ever made is updated, including those whose control has left the tree, so they
    // stop reporting VISIBLE and SHOWING.
    for (const auto& [control, object] : state.objects) {
        const bool inTree =
            std::find(children.begin(), children.end(), object.get()) != children.end();
        const auto item =
            std::find_if(items.begin(), items.end(),
                         [control = control](const auto& each) { return each.control == control; });
        // A control that is no longer listed keeps its last known item. Focus is cleared for
        // anything outside the tree.
        AccessibleControl current = item != items.end() ? *item : controlState(object.get()).item;
        if (!inTree) {
            current.focused = false;
        }
        updateControl(object.get(), current, inTree, inTree && mapped, announce);
    }
    if (announce) {
        // Removals use the index each object had in the old list; additions use its index in the
        // new list.
        for (std::size_t i = 0; i < before.size(); ++i) {
            if (std::find(children.begin(), children.end(), before[i]) == children.end()) {
                g_signal_emit_by_name(areaAccessible, "children-changed::remove",
                                      static_cast<guint>(i), before[i]);
            }
        }
        for (std::size_t i = 0; i < children.size(); ++i) {
            if (std::find(before.begin(), before.end(), children[i]) == before.end()) {
                g_signal_emit_by_name(areaAccessible, "children-changed::add",
                                      static_cast<guint>(i), children[i]);
            }
        }
    }
    // Entries and the toplevel are brought up to date on quiet refreshes too.
    nameEntries(widget, window, items);
    describeToplevel(widget, state, window);
}

gboolean refreshNow(gpointer data) {
    BrivanoControlArea* area = controlArea(static_cast<GtkWidget*>(data));
    // Cleared first, so a change made during this refresh can queue another.
    area->pendingRefresh = 0;
    // The accessible object is null after widget_unset, when the objects are already defunct.
    if (area->accessible != nullptr) {
        refresh(area->accessible, true);
    }
    return G_SOURCE_REMOVE;
}

// Changes come in bursts (a page switch touches many controls, the animation repaints every
// 30 ms); clients are told once the burst is over.
void scheduleRefresh(GtkWidget* widget) {
    BrivanoControlArea* area = controlArea(widget);
    // Nothing is queued before the accessible object exists, since areaInitialize does a full
    // refresh when it is made. While one refresh is queued, further calls fold into it.
    if (area->accessible != nullptr && area->pendingRefresh == 0) {
        area->pendingRefresh = g_idle_add(refreshNow, widget);
    }
}

void onMapChanged(GtkWidget* widget, gpointer) {
    // Showing depends on the area being mapped, so map and unmap need a refresh too.
    scheduleRefresh(widget);
}

void areaInitialize(AtkObject* object, gpointer data) {
    ATK_OBJECT_CLASS(brivano_area_accessible_parent_class)->initialize(object, data);
    atk_object_set_role(object, ATK_ROLE_PANEL);
    GtkWidget* widget = GTK_WIDGET(data);
    if (isControlArea(widget)) {
        // Stored so that scheduleRefresh and refreshNow can reach the object from the widget.
        controlArea(widget)->accessible = object;
        g_signal_connect(widget, "map", G_CALLBACK(onMapChanged), nullptr);
        g_signal_connect(widget, "unmap", G_CALLBACK(onMapChanged), nullptr);
        // Quiet, because no client has seen these children yet and there is nothing to announce.
        refresh(object, false);
    }
}

// The widget, and with it the window's controls, is going away: every object turns defunct and
// the area lets go of them.
void areaWidgetUnset(GtkAccessible* accessible) {
    GtkWidget* widget = gtk_accessible_get_widget(accessible);
    if (isControlArea(widget)) {
        // Refreshes that still run afterwards find no accessible object and return.
        controlArea(widget)->accessible = nullptr;
    }
    AreaState& state = areaState(accessible);
    for (const auto& [control, object] : state.objects) {
        ControlState& controlData = controlState(object.get());
        // A null window makes controlStates report DEFUNCT and controlDoAction refuse. Clients
        // still holding an object keep a valid but empty one.
        controlData.window = nullptr;
        controlData.area = nullptr;
        controlData.item.control = nullptr;
        atk_object_notify_state_change(object.get(), ATK_STATE_DEFUNCT, TRUE);
        atk_object_set_parent(object.get(), nullptr);
    }
    state.children.clear();
    // Clearing the map drops this area's references; each object lives on only while a client
    // still holds one.
    state.objects.clear();
    GTK_ACCESSIBLE_CLASS(brivano_area_accessible_parent_class)->widget_unset(accessible);
}

gint areaChildCount(AtkObject* object) {
    return static_cast<gint>(areaState(object).children.size());
}

AtkObject* areaChild(AtkObject* object, gint index) {
    const std::vector<AtkObject*>& children = areaState(object).children;
    if (index < 0 || static_cast<std::size_t>(index) >= children.size()) {
        return nullptr;
    }
    // ATK expects ref_child to return a new reference.
    return ATK_OBJECT(g_object_ref(children[static_cast<std::size_t>(index)]));
}

void brivano_area_accessible_init(BrivanoAreaAccessible* self) {
    self->state.construct();
}

void areaFinalize(GObject* object) {
    G_TYPE_CHECK_INSTANCE_CAST(object, brivano_area_accessible_get_type(), BrivanoAreaAccessible)
        ->state.destroy();
    G_OBJECT_CLASS(brivano_area_accessible_parent_class)->finalize(object);
}

void brivano_area_accessible_class_init(BrivanoAreaAccessibleClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = areaFinalize;
    AtkObjectClass* atkClass = ATK_OBJECT_CLASS(klass);
    atkClass->initialize = areaInitialize;
    atkClass->get_n_children = areaChildCount;
    atkClass->ref_child = areaChild;
    GTK_ACCESSIBLE_CLASS(klass)->widget_unset = areaWidgetUnset;
}

}  // namespace

namespace SkinUI {

GtkWidget* newControlArea(Window& window) {
    GtkWidget* widget = GTK_WIDGET(g_object_new(brivano_control_area_get_type(), nullptr));
    // Set right after creation; until then a refresh finds a null window and reports nothing.
    controlArea(widget)->window = &window;
    return widget;
}

void controlsChanged(GtkWidget* area) {
    if (isControlArea(area)) {
        // Only queues a refresh; widgets of other types are ignored.
        scheduleRefresh(area);
    }
}

}  // namespace SkinUI
