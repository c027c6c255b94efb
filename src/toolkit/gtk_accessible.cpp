#include "toolkit/gtk_accessible.h"

namespace SkinUI {

GtkWidget* newControlArea(Window&) {
    return gtk_drawing_area_new();
}

void controlsChanged(GtkWidget*) {}

}  // namespace SkinUI
