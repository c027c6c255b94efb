/*
 * Sets the startup id on the default display only when that display is X11 and the id is
 * non-empty, then presents, then completes the id; otherwise it only presents.
 */
#include "app/startup_presentation.h"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

void presentForStartup(const std::string& startupId, const std::function<void()>& present) {
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gdk_display_get_default();
    const bool forward = !startupId.empty() && display != nullptr && GDK_IS_X11_DISPLAY(display);
    if (forward) {
        gdk_x11_display_set_startup_notification_id(display, startupId.c_str());
    }
    present();
    if (forward) {
        gdk_notify_startup_complete_with_id(startupId.c_str());
    }
#else
    (void)startupId;
    present();
#endif
}
