#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "settings/installer_settings.h"
#include "support/scratch_home.h"
#include "support/temp_folder.h"
#include "support/wait.h"
#include "utils/system_probes.h"

extern char** environ;

namespace job_test {

// A machine of the test's own: home, configuration (the registry store), data and temporary
// folders inside one temp folder, so install records, install folders and analytics files land
// there; the settings record is put back afterwards. Analytics reports nothing unless a test
// switches it on (reports made without a tracker would otherwise wait for the next one).
class JobEnvironment {
public:
    JobEnvironment() {
        for (const char* folder : {"home/.config", "home/.local/share", "tmp"}) {
            std::filesystem::create_directories(temp_.path() / folder);
        }
        g_settings.IsEnableAppUsage = false;
        g_settings.IsCheckNet = false;
        g_settings.DownloadType = 1;
        g_settings.DownloadScale = 0.7;
        // Nothing listens there: a test that reaches the download by mistake fails at once
        // instead of going to the maker's server.
        g_settings.SetDownloadUrl(L"http://127.0.0.1:9/software/327");
    }
    ~JobEnvironment() { g_settings = saved_; }
    JobEnvironment(const JobEnvironment&) = delete;
    JobEnvironment& operator=(const JobEnvironment&) = delete;

    const test_support::TempFolder& temp() const { return temp_; }
    std::filesystem::path path() const { return temp_.path(); }
    std::filesystem::path dataHome() const { return temp_.path() / "home/.local/share"; }

private:
    test_support::ScratchHome home_;
    const test_support::TempFolder& temp_ = home_.temp();
    const InstallerSettings saved_ = g_settings;
};

// A program running under one of the product's process names: a copy of sleep, stopped and
// reaped when the object goes.
class RunningProgram {
public:
    RunningProgram(const std::filesystem::path& folder, const std::string& name) {
        const std::filesystem::path copy = folder / name;
        std::filesystem::copy_file("/bin/sleep", copy,
                                   std::filesystem::copy_options::overwrite_existing);
        const std::string program = copy.string();
        char seconds[] = "30";
        char* argv[] = {const_cast<char*>(program.c_str()), seconds, nullptr};
        if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
            pid_ = -1;
        }
    }
    ~RunningProgram() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

// The job refuses to start while a program of the product's names runs anywhere on the machine,
// and other test programs run such programs for moments; a scenario that expects no refusal
// starts once none runs.
inline void waitUntilNoProductRuns() {
    constexpr auto kLimitSec = std::chrono::seconds(30);
    test_support::waitUntil(kLimitSec, [] {
        return Utils::FindProcessId(L"BrivanoPhotoEditor.exe") == 0 &&
               Utils::FindProcessId(L"BrivanoPhotoEditor_un_asa.exe") == 0;
    });
}

}  // namespace job_test
