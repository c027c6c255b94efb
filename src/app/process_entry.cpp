#include "app/process_entry.h"

#include <curl/curl.h>

#include "app/crash_filter.h"
#include "app/silent_install.h"
#include "app/single_instance_lock.h"
#include "platform/child_environment.h"

int runInstallerProcess(InstallerSettings& settings, const std::vector<std::wstring>& arguments,
                        const EntrySeams& seams) {
    platform::hardenChildEnvironment();
    installCrashFilter(seams);

    // Without the HTTP library the installer still runs: the multi-part downloader fails its probe
    // and the window offers the failure, which beats an installer that silently never starts.
    if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK) {
        settings.IsCurlReady = false;
        seams.trackTask(L"libcurl初始化失败");
    }

    SingleInstanceLock lock(kInstallerLockBaseName);
    if (!lock.Acquire()) {
        // Whoever starts the installer again is looking for it: the running one shows its window.
        lock.AskHolderToShow();
        return kExitAnotherInstance;
    }

    // Analytics starts before the command line is applied, so its configuration reflects the
    // defaults and the INI file only; the options decide just whether later reports are made.
    seams.appUsageInit();
    settings.ApplyCommandLine(arguments);

    // An administrator's unattended run drives the same job, with no window and no display.
    const SilentOptions silent = readSilentOptions(arguments);
    int exitCode = 0;
    if (silent.requested) {
        exitCode = seams.runSilentInstall(silent.installDir);
    } else {
        lock.ListenForShowRequests(
            [&seams](const std::string& startupId) { seams.bringMainWindowToFront(startupId); });
        seams.prepareToolkit();
        seams.runMainWindow();
    }

    if (settings.IsEnableAppUsage) {
        seams.appUsageShutdown();
    }
    // libcurl's clean-up must not run while any thread is inside a transfer. The window owns the
    // pipeline, whose downloaders may still be mid-transfer after a close; destroying it cancels
    // and joins them, and only then is the library released.
    seams.destroyMainWindow();
    seams.httpLibraryCleanup();
    lock.Release();
    return exitCode;
}
