#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <vector>

#include "toolkit/edit.h"
#include "toolkit/gtk_host.h"
#include "toolkit/window.h"

// The GTK side of a toolkit window, shared by the host's source files only.
namespace SkinUI {

// A native text entry placed over an Edit.
struct EntryBinding {
    GtkHost::NativeWindow* native = nullptr;
    Edit* edit = nullptr;
    GtkWidget* widget = nullptr;
    GtkCssProvider* css = nullptr;
};

// A toplevel holding the drawing area the controls are painted on and the entries over it.
struct GtkHost::NativeWindow {
    GtkHost* host = nullptr;
    Window* window = nullptr;
    GtkWidget* toplevel = nullptr;
    GtkWidget* fixed = nullptr;
    GtkWidget* area = nullptr;
    bool translucent = false;
    int margin = 0;
    bool syncing = false;
    std::vector<std::unique_ptr<EntryBinding>> entries;

    ~NativeWindow() {
        for (const auto& entry : entries) {
            g_object_unref(entry->css);
        }
        if (toplevel != nullptr) {
            gtk_widget_destroy(toplevel);
        }
    }
    Point toWindow(double x, double y) const {
        return {static_cast<int>(x) - margin, static_cast<int>(y) - margin};
    }
};

}  // namespace SkinUI
