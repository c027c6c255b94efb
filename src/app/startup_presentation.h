#pragma once

#include <functional>
#include <string>

// Runs `present` (which shows and raises a window) on behalf of the program start that the
// desktop startup id names. The id carries the time of the click that started it: presenting
// with that time is what lets a window manager that prevents focus stealing raise the window
// (with the window's own, older user time it would only flag it). Completing the id afterwards
// ends the launcher's busy cursor, which that start, ending without a window, never did. Without
// an id, or on a display other than X11, `present` just runs.
void presentForStartup(const std::string& startupId, const std::function<void()>& present);
