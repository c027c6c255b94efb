#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "platform/path.h"
#include "platform/text_encoding.h"
#include "toolkit/gtk_host.h"
#include "toolkit/gtk_native_window.h"

namespace SkinUI {

std::optional<std::wstring> GtkHost::chooseFolder(Window* owner, std::wstring_view title,
                                                  std::wstring_view) {
    NativeWindow* parent = owner != nullptr ? native(*owner) : nullptr;
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(platform::utf8FromWide(title).c_str(),
                                    parent != nullptr ? GTK_WINDOW(parent->toplevel) : nullptr,
                                    GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    std::optional<std::wstring> chosen;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            chosen = platform::widePath(path);
            g_free(path);
        }
    }
    g_object_unref(dialog);
    return chosen;
}

void GtkHost::showSystemMessage(Window* owner, std::wstring_view text, std::wstring_view caption,
                                MessageIcon icon) {
    NativeWindow* parent = owner != nullptr ? native(*owner) : nullptr;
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
