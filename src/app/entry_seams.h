#pragma once

#include <curl/curl.h>

#include <functional>
#include <string>

// The steps of the start-up and shutdown order that other parts of the installer provide: the
// analytics reports and the window. The process entry runs them in its fixed order; tests give
// their own to watch that order.
struct EntrySeams {
    // Analytics start and stop.
    std::function<void()> appUsageInit;
    std::function<void()> appUsageShutdown;
    // A task report with the extras "AB" = "IN", and the crash report. Both may run on any thread,
    // the crash ones from the crash handler, and before analytics has started.
    std::function<void(const std::wstring& name)> trackTask;
    std::function<void()> trackCrash;

    // The UI toolkit made ready for the skin archive.
    std::function<void()> prepareToolkit;
    // The main window created, centred and run modally; returns once it is gone.
    std::function<void()> runMainWindow;
    // The running window shown (restored when minimised) and raised, because a later start of the
    // installer asked for it, with the startup id that start was launched with (may be empty).
    // Runs on the window's thread, also before the window exists or after it is gone.
    std::function<void(const std::string& startupId)> bringMainWindowToFront;
    // Instead of the toolkit and the window: the unattended installation into the folder (empty:
    // the default one); returns the exit code.
    std::function<int(const std::wstring& installDir)> runSilentInstall;
    // The window object (or the unattended installation's job) destroyed, after analytics was
    // shut down and before the HTTP library is: this ends every worker that could still be inside
    // a transfer.
    std::function<void()> destroyMainWindow;
    // The HTTP library's global clean-up, the last step before the lock is released.
    std::function<void()> httpLibraryCleanup = curl_global_cleanup;
};

// The seams of this build.
EntrySeams defaultEntrySeams();
