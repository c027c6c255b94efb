/*
 * Shows the GTK folder chooser and message box for the host. chooseFolder builds a native file
 * chooser opened at the nearest existing folder, connects its response signal to a private
 * GMainLoop, and runs that loop until an answer arrives. While the chooser is up, fitChoosersInto
 * shrinks it and moves it inside the screen. showSystemMessage runs a modal message dialog and
 * destroys it once it is dismissed.
 */
#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "platform/path.h"
#include "platform/text_encoding.h"
#include "toolkit/gtk_host.h"
#include "toolkit/gtk_native_window.h"

namespace SkinUI {

namespace {

struct LoopUnref {
    void operator()(GMainLoop* loop) const { g_main_loop_unref(loop); }
};
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

struct ChooserRun {
    // The loop is made on the default context and is not running yet, so posted items and timers
    // on that context keep being handled while the chooser waits.
    std::unique_ptr<GMainLoop, LoopUnref> loop{g_main_loop_new(nullptr, FALSE)};
    gint response = GTK_RESPONSE_NONE;
};

// Records the answer and ends the nested loop that chooseFolder is blocked in.
void onChooserResponse(GtkNativeDialog*, gint response, gpointer data) {
    auto* run = static_cast<ChooserRun*>(data);
    run->response = response;
    g_main_loop_quit(run->loop.get());
}

// The in-process chooser comes up at the size it remembers or works out from its font, which
// on a small screen without a window manager (nothing there would shrink it) reaches past the
// screen's edge and hides its buttons. A portal chooser lives in another process and is left to
// its desktop.
void fitChoosersInto(GtkWindow* parent, Size workArea) {
    // A screen size that is unknown or zero gives nothing to fit into.
    if (workArea.width <= 0 || workArea.height <= 0) {
        return;
    }
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item != nullptr; item = item->next) {
        GtkWindow* window = GTK_WINDOW(item->data);
        // Only visible in-process chooser dialogs belonging to this parent are touched; with no
        // parent, that means choosers with no transient parent.
        if (!GTK_IS_FILE_CHOOSER_DIALOG(window) || !gtk_widget_get_visible(GTK_WIDGET(window)) ||
            gtk_window_get_transient_for(window) != parent) {
            continue;
        }
        int width = 0;
        int height = 0;
        gtk_window_get_size(window, &width, &height);
        width = std::min(width, workArea.width);
        height = std::min(height, workArea.height);
        gtk_window_resize(window, width, height);
        int x = 0;
        int y = 0;
        gtk_window_get_position(window, &x, &y);
        // The bounds of each clamp are never negative, because the size was first cut to the work
        // area. For example, an 800x600 area and a 900x700 chooser at (50, 40) give an 800x600
        // chooser at (0, 0).
        gtk_window_move(window, std::clamp(x, 0, workArea.width - width),
                        std::clamp(y, 0, workArea.height - height));
    }
    g_list_free(toplevels);
}

}  // namespace

std::optional<std::wstring> GtkHost::chooseFolder(Window* owner, std::wstring_view title,
                                                  std::wstring_view startFolder) {
    NativeWindow* parent = owner != nullptr ? native(*owner) : nullptr;
    GtkWindow* parentWindow = parent != nullptr ? GTK_WINDOW(parent->toplevel) : nullptr;
    const std::unique_ptr<GtkFileChooserNative, ObjectUnref> owned(
        gtk_file_chooser_native_new(platform::utf8FromWide(title).c_str(), parentWindow,
                                    GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr));
    GtkFileChooserNative* dialog = owned.get();
    // Where the box points, or as close to it as exists, rather than the chooser's recent files.
    const std::wstring openAt = platform::nearestExistingFolder(startFolder);
    if (!openAt.empty()) {
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog),
                                            platform::nativePath(openAt).c_str());
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);

    // gtk_native_dialog_run, with the chooser fitted to the screen once it is up.
    ChooserRun run;
    const gulong handler =
        g_signal_connect(dialog, "response", G_CALLBACK(onChooserResponse), &run);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    fitChoosersInto(parentWindow, screenSize());
    // The response may already have come during show; running the loop then would wait for a quit
    // that never comes.
    if (run.response == GTK_RESPONSE_NONE) {
        g_main_loop_run(run.loop.get());
    }
    // run is destroyed before the dialog reference is dropped, so the handler goes first and no
    // later response can write into it.
    g_signal_handler_disconnect(dialog, handler);

    std::optional<std::wstring> chosen;
    if (run.response == GTK_RESPONSE_ACCEPT) {
        // May return null, for example when nothing local was chosen; the result then stays empty
        // even though the user accepted.
        if (gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            chosen = platform::widePath(path);
            g_free(path);
        }
    }
    return chosen;
}

void GtkHost::showSystemMessage(Window* owner, std::wstring_view text, std::wstring_view caption,
                                MessageIcon icon) {
    NativeWindow* parent = owner != nullptr ? native(*owner) : nullptr;
    // Any icon not listed here shows as information.
    const GtkMessageType type = icon == MessageIcon::Error      ? GTK_MESSAGE_ERROR
                                : icon == MessageIcon::Warning  ? GTK_MESSAGE_WARNING
                                : icon == MessageIcon::Question ? GTK_MESSAGE_QUESTION
                                                                : GTK_MESSAGE_INFO;
    GtkWidget* dialog = gtk_message_dialog_new(
        parent != nullptr ? GTK_WINDOW(parent->toplevel) : nullptr, GTK_DIALOG_MODAL, type,
        GTK_BUTTONS_OK, "%s", platform::utf8FromWide(text).c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), platform::utf8FromWide(caption).c_str());
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

}  // namespace SkinUI
