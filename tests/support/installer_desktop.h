#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "collector/collector_server.h"
#include "demo_server/package_server.h"
#include "platform/path.h"
#include "support/program_run.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "support/wait.h"

extern char** environ;

// The real installer on a private X server. A test prepares an InstallerDesktop (scratch home,
// the demo package on a loopback package server, a collector, a copy of brivano-setup with the
// network check off), then runs its own *Child case again in a copy of itself under xvfb-run;
// the child starts the installer with startInstaller() and drives it with xdotool.
namespace test_support {

struct ScreenPoint {
    int x = 0;
    int y = 0;
    bool operator==(const ScreenPoint&) const = default;
};

// A started program that is stopped and reaped when the test leaves early.
class RunningProgram {
public:
    explicit RunningProgram(const std::vector<std::string>& argv) {
        std::vector<char*> pointers;
        for (const std::string& argument : argv) {
            pointers.push_back(const_cast<char*>(argument.c_str()));
        }
        pointers.push_back(nullptr);
        if (posix_spawn(&pid_, pointers[0], nullptr, nullptr, pointers.data(), environ) != 0) {
            pid_ = -1;
        }
    }
    ~RunningProgram() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    pid_t pid() const { return pid_; }
    // The wait status once the process ended within the limit.
    std::optional<int> waitForEnd(std::chrono::milliseconds limit) {
        int status = 0;
        const bool ended =
            waitUntil(limit, [&] { return waitpid(pid_, &status, WNOHANG) == pid_; });
        if (!ended) {
            return std::nullopt;
        }
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
};

// A visible window of a process and where it sits on the screen.
struct ScreenWindow {
    std::string id;
    ScreenPoint topLeft;

    // Clicks a point given in window pixels.
    void click(ScreenPoint at) const {
        const ChildRun run =
            runProgram("/usr/bin/xdotool", {"mousemove", std::to_string(topLeft.x + at.x),
                                            std::to_string(topLeft.y + at.y), "click", "1"});
        (void)run;
    }
};

// The first visible window of the process once one is mapped, with its corner.
inline std::optional<ScreenWindow> waitForWindow(pid_t pid, std::chrono::milliseconds limit) {
    ScreenWindow window;
    const bool shown = waitUntil(limit, [&] {
        const std::string found = runProgram("/usr/bin/xdotool", {"search", "--onlyvisible",
                                                                  "--pid", std::to_string(pid)})
                                      .output;
        window.id = found.substr(0, found.find('\n'));
        return !window.id.empty();
    });
    if (!shown) {
        return std::nullopt;
    }
    const std::string geometry =
        runProgram("/usr/bin/xdotool", {"getwindowgeometry", "--shell", window.id}).output;
    std::smatch corner;
    if (!std::regex_search(geometry, corner, std::regex("X=([0-9]+)\nY=([0-9]+)"))) {
        return std::nullopt;
    }
    window.topLeft = {std::stoi(corner[1]), std::stoi(corner[2])};
    return window;
}

struct DesktopOptions {
    // openbox as window manager and a private D-Bus session with the accessibility bus.
    bool desktopSession = false;
    // Variables the installer and the child case see besides the scratch home's.
    std::vector<std::pair<const char*, std::optional<std::string>>> environment;
};

// The parent side: everything the installer talks to, on loopback, and the scratch folders.
class InstallerDesktop {
public:
    static constexpr char kPackageName[] = "__Package_BrivanoPhotoEditor.exe";

    // False (with a reason in error()) when the package or a server could not be set up.
    bool prepare(const std::string& setupPath, const std::string& demoPackagePath) {
        namespace fs = std::filesystem;
        for (const char* folder : {"home/.config", "home/.local/share", "tmp", "bin", "shots"}) {
            fs::create_directories(temp_.path() / folder);
        }
        const ChildRun written =
            runProgram(demoPackagePath, {"--write=" + temp_.file(kPackageName)});
        if (written.exitCode() != 0) {
            error_ = written.output;
            return false;
        }
        if (!server_.start() || !collector_.start()) {
            error_ = "a loopback server did not start";
            return false;
        }
        server_.setPackage(server_.addDiskFile(kPackageName, temp_.file(kPackageName)));
        // The installer reads its configuration file from its own folder: a copy with the
        // network check off, since the loopback run needs no internet.
        fs::copy_file(setupPath, temp_.path() / "bin/brivano-setup");
        temp_.write("bin/PeltaInstallerConfig.ini", "[Install]\nIsCheckNet=false\n");
        return true;
    }
    const std::string& error() const { return error_; }

    const TempFolder& temp() const { return temp_; }
    demo_server::PackageServer& server() { return server_; }
    collector::CollectorServer& collector() { return collector_; }
    std::string startUrl() { return server_.url(demo_server::kStartPagePath); }

    // Runs this test program's cases matching the filter under xvfb-run, with the scratch home
    // and the servers in the environment; killed after the limit.
    ChildRun runChild(const std::string& gtestFilter, const DesktopOptions& options = {},
                      std::chrono::seconds limit = std::chrono::seconds(60)) {
        const ScopedEnv env{
            {"HOME", temp_.file("home")},
            {"XDG_CONFIG_HOME", temp_.file("home/.config")},
            {"XDG_DATA_HOME", temp_.file("home/.local/share")},
            {"XDG_CACHE_HOME", temp_.file("home/.cache")},
            {"XDG_RUNTIME_DIR", std::nullopt},
            {"TMPDIR", temp_.file("tmp")},
            {"NO_AT_BRIDGE",
             options.desktopSession ? std::nullopt : std::optional<std::string>("1")},
            {"BRIVANO_COLLECTOR_URL", collector_.url()},
            {"BRIVANO_DEBUG_LOG", temp_.file("installer.log")},
            {"BRIVANO_SHELL_OPEN_LOG", temp_.file("shell-open.log")},
            {"BRIVANO_DEMO_START_URL", startUrl()},
            {"BRIVANO_DEMO_LAUNCH_LOG", temp_.file("launched.log")},
            {"BRIVANO_E2E_FOLDER", temp_.path().string()},
            {"BRIVANO_E2E_DOWNLOAD_URL", server_.url("/software/327")}};
        const ScopedEnv extra(options.environment);
        std::vector<std::string> arguments{
            "--kill-after=5",       std::to_string(limit.count()), "/usr/bin/xvfb-run", "-a", "-s",
            "-screen 0 1024x768x24"};
        if (options.desktopSession) {
            arguments.push_back(BRIVANO_DESKTOP_SESSION_PATH);
        }
        arguments.push_back(platform::nativePath(platform::modulePath()));
        arguments.push_back("--gtest_filter=" + gtestFilter);
        return runProgram("/usr/bin/timeout", arguments);
    }

private:
    TempFolder temp_;
    demo_server::PackageServer server_;
    collector::CollectorServer collector_;
    std::string error_;
};

// The child side: the scratch folder the parent prepared, or nothing outside such a run.
inline std::optional<std::filesystem::path> desktopFolder() {
    const char* folder = getenv("BRIVANO_E2E_FOLDER");
    if (folder == nullptr || getenv("DISPLAY") == nullptr) {
        return std::nullopt;
    }
    return std::filesystem::path(folder);
}

// Starts the prepared copy of the installer against the loopback package server.
inline std::unique_ptr<RunningProgram> startInstaller(const std::filesystem::path& folder,
                                                      std::vector<std::string> arguments = {}) {
    std::vector<std::string> argv{
        (folder / "bin/brivano-setup").string(),
        std::string("-downloadurl=") + getenv("BRIVANO_E2E_DOWNLOAD_URL")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return std::make_unique<RunningProgram>(argv);
}

}  // namespace test_support
