#pragma once

#include <gtk/gtk.h>

namespace SkinUI {

class Window;

// The drawing area a window's controls are painted on; assistive technologies see the controls
// through its accessible object.
GtkWidget* newControlArea(Window& window);

// Something a reader of the controls could see changed (page, text, state, focus).
void controlsChanged(GtkWidget* area);

}  // namespace SkinUI
