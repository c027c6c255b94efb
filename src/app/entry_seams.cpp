#include "app/entry_seams.h"

#include <cstdio>
#include <memory>

#include "app/silent_install.h"
#include "app/startup_presentation.h"
#include "settings/installer_settings.h"
#include "toolkit/gtk_host.h"
#include "ui/main_wnd.h"
#include "usage/app_usage.h"
#include "usage/app_usage_lifecycle.h"

namespace {

// The display connection and the window, from toolkit start-up to the end of the process, or the
// unattended installation instead. The window object outlives its native window, and the job its
// last event: the entry destroys them after analytics was shut down and before the HTTP library
// is released.
struct MainWindowState {
    std::unique_ptr<SkinUI::GtkHost> host;
    std::unique_ptr<CMainWnd> window;
    std::unique_ptr<SilentInstall> silent;
};

}  // namespace

EntrySeams defaultEntrySeams() {
    const auto state = std::make_shared<MainWindowState>();
    return EntrySeams{
        .appUsageInit = AppUsageInit,
        .appUsageShutdown = AppUsageShutdown,
        .trackTask =
            [](const std::wstring& name) {
                AppUsageTrackTask(name, L"", 0.0f, AppUsageExtras{{L"AB", g_settings.AbValue}});
            },
        .trackCrash = [] { AppUsageTrackCrash(); },
        .prepareToolkit =
            [state] {
                state->host = SkinUI::GtkHost::create();
                if (!state->host) {
                    std::fprintf(stderr, "brivano-setup: no display to show the installer on\n");
                }
            },
        .runMainWindow =
            [state] {
                if (!state->host) {
                    return;
                }
                state->window = std::make_unique<CMainWnd>(*state->host);
                if (state->window->createFrame()) {
                    state->window->centre();
                    state->window->showModal();
                }
            },
        .bringMainWindowToFront =
            [state](const std::string& startupId) {
                if (state->window) {
                    presentForStartup(startupId, [&] { state->window->bringToFront(); });
                }
            },
        .runSilentInstall =
            [state](const std::wstring& installDir) {
                state->silent = std::make_unique<SilentInstall>(stderr);
                return state->silent->Run(installDir);
            },
        .destroyMainWindow =
            [state] {
                state->silent.reset();
                state->window.reset();
                state->host.reset();
            },
    };
}
