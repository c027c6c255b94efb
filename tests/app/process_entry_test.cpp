#include "app/process_entry.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/crash_filter.h"
#include "app/single_instance_lock.h"
#include "support/program_run.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "support/wait.h"

namespace {

using test_support::ChildRun;
using test_support::runInChild;
using test_support::ScopedEnv;
using test_support::TempFolder;

constexpr auto kRequestWait = std::chrono::seconds(5);

// Every test gets a runtime folder of its own, so the single-instance lock is never shared with
// an installer that runs on this machine, nor between test runs.
class ProcessEntryTest : public ::testing::Test {
protected:
    void SetUp() override { chmod(runtime_.path().c_str(), 0700); }

    // Seams that write down each step they are asked to run.
    EntrySeams recordingSeams() {
        return EntrySeams{
            .appUsageInit =
                [this] {
                    steps_.push_back("AppUsageInit");
                    suffixAtInit_ = settings_.DlAppNameSuffix;
                },
            .appUsageShutdown = [this] { steps_.push_back("AppUsageShutdown"); },
            .trackTask = [this](const std::wstring&) { steps_.push_back("task"); },
            .trackCrash = [this] { steps_.push_back("crash"); },
            .prepareToolkit = [this] { steps_.push_back("toolkit"); },
            .runMainWindow =
                [this] {
                    steps_.push_back("window");
                    if (whileWindowRuns_) {
                        whileWindowRuns_();
                    }
                },
            .bringMainWindowToFront =
                [this](const std::string& startupId) { steps_.push_back("front " + startupId); },
            .runSilentInstall =
                [this](const std::wstring& installDir) {
                    steps_.push_back("silent " + std::string(installDir.begin(), installDir.end()));
                    return silentExitCode_;
                },
            .destroyMainWindow = [this] { steps_.push_back("destroy"); },
            .httpLibraryCleanup =
                [this] {
                    steps_.push_back("curl cleanup");
                    curl_global_cleanup();
                },
        };
    }

    TempFolder runtime_;
    // The installer program started here keeps its analytics files there, not in the home folder.
    TempFolder data_;
    ScopedEnv runtimeEnv_{{"XDG_RUNTIME_DIR", runtime_.path()}, {"XDG_DATA_HOME", data_.path()}};
    TempFolder exeFolder_;
    InstallerSettings settings_{exeFolder_.wideFile("brivano-setup")};
    std::vector<std::string> steps_;
    std::wstring suffixAtInit_;
    int silentExitCode_ = 0;
    std::function<void()> whileWindowRuns_;
};

TEST_F(ProcessEntryTest, RunsTheStepsInOrderAndReturnsZero) {
    EXPECT_EQ(runInstallerProcess(settings_, {L"brivano-setup"}, recordingSeams()), 0);
    // The window (and with it every downloader) is gone before libcurl is cleaned up.
    const std::vector<std::string> expected = {"AppUsageInit",     "toolkit", "window",
                                               "AppUsageShutdown", "destroy", "curl cleanup"};
    EXPECT_EQ(steps_, expected);
    EXPECT_TRUE(settings_.IsCurlReady);
}

TEST_F(ProcessEntryTest, AnalyticsStartsBeforeTheCommandLineAndDisabledSkipsShutdown) {
    const int code = runInstallerProcess(
        settings_, {L"brivano-setup", L"-isenableappusage=false", L"-dlappnamesuffix=.x"},
        recordingSeams());
    EXPECT_EQ(code, 0);
    EXPECT_EQ(suffixAtInit_, L".downloader");
    EXPECT_EQ(settings_.DlAppNameSuffix, L".x");
    const std::vector<std::string> expected = {"AppUsageInit", "toolkit", "window", "destroy",
                                               "curl cleanup"};
    EXPECT_EQ(steps_, expected);
}

// The unattended installation takes the place of the toolkit and the window, in the same order of
// start-up and shutdown, and its code is the process's.
TEST_F(ProcessEntryTest, SilentRunTakesThePlaceOfTheWindow) {
    const struct {
        const char* name;
        std::vector<std::wstring> arguments;
        int silentCode;
        std::vector<std::string> steps;
        int exitCode;
    } cases[] = {
        {"installed",
         {L"brivano-setup", L"-silent=true", L"-installdir=/opt/B"},
         0,
         {"AppUsageInit", "silent /opt/B", "AppUsageShutdown", "destroy", "curl cleanup"},
         0},
        {"failed, default folder",
         {L"brivano-setup", L"-silent=true"},
         1,
         {"AppUsageInit", "silent ", "AppUsageShutdown", "destroy", "curl cleanup"},
         1},
        {"not exactly true",
         {L"brivano-setup", L"-silent=yes"},
         1,
         {"AppUsageInit", "toolkit", "window", "AppUsageShutdown", "destroy", "curl cleanup"},
         0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        steps_.clear();
        silentExitCode_ = row.silentCode;
        EXPECT_EQ(runInstallerProcess(settings_, row.arguments, recordingSeams()), row.exitCode);
        EXPECT_EQ(steps_, row.steps);
    }
}

TEST_F(ProcessEntryTest, SecondInstanceEndsAtOnceWithoutStartingAnything) {
    SingleInstanceLock first(kInstallerLockBaseName);
    ASSERT_TRUE(first.Acquire());
    EXPECT_EQ(runInstallerProcess(settings_, {L"brivano-setup"}, recordingSeams()),
              kExitAnotherInstance);
    EXPECT_TRUE(steps_.empty());
    // Once the first one is gone, the next start runs.
    first.Release();
    EXPECT_EQ(runInstallerProcess(settings_, {L"brivano-setup"}, recordingSeams()), 0);
}

// Starting the installer again while its window runs brings that window to the front, handled
// on the window's loop, with the startup id the launcher gave the second start.
TEST_F(ProcessEntryTest, SecondStartBringsTheRunningWindowToTheFront) {
    std::vector<int> secondCodes;
    whileWindowRuns_ = [&] {
        InstallerSettings secondSettings(exeFolder_.wideFile("brivano-setup"));
        const EntrySeams unused;
        secondCodes.push_back(runInstallerProcess(secondSettings, {L"brivano-setup"}, unused));
        {
            const ScopedEnv launched{{"DESKTOP_STARTUP_ID", "launcher-42_TIME1234"}};
            secondCodes.push_back(runInstallerProcess(secondSettings, {L"brivano-setup"}, unused));
        }
        EXPECT_TRUE(test_support::waitUntil(kRequestWait, [&] {
            g_main_context_iteration(nullptr, FALSE);
            return steps_.back() == "front launcher-42_TIME1234";
        }));
    };
    EXPECT_EQ(runInstallerProcess(settings_, {L"brivano-setup"}, recordingSeams()), 0);
    EXPECT_EQ(secondCodes, (std::vector<int>{kExitAnotherInstance, kExitAnotherInstance}));
    const std::vector<std::string> expected = {
        "AppUsageInit",     "toolkit", "window",      "front ", "front launcher-42_TIME1234",
        "AppUsageShutdown", "destroy", "curl cleanup"};
    EXPECT_EQ(steps_, expected);
}

// Runs the real installer program; what it printed on stdout and stderr is the output.
ChildRun runSetupProgram() {
    return runInChild([](int out) {
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        execl(BRIVANO_SETUP_PATH, BRIVANO_SETUP_PATH, static_cast<char*>(nullptr));
        return 127;
    });
}

TEST_F(ProcessEntryTest, SecondInstallerProcessExitsWithMinusOneAndShowsNothing) {
    SingleInstanceLock first(kInstallerLockBaseName);
    ASSERT_TRUE(first.Acquire());
    const ChildRun second = runSetupProgram();
    EXPECT_EQ(second.exitCode(), 255);
    EXPECT_EQ(second.output, "");

    first.Release();
    EXPECT_EQ(runSetupProgram().exitCode(), 0);
}

TEST(CrashFilter, ReportsTheCrashOnceThenDiesOfTheSignal) {
    const ChildRun run = runInChild([](int out) {
        EntrySeams seams;
        seams.trackTask = [out](const std::wstring& name) {
            const char* text = name == L"崩溃退出" ? "task;" : "other task;";
            (void)!write(out, text, strlen(text));
        };
        seams.trackCrash = [out] { (void)!write(out, "crash;", 6); };
        installCrashFilter(seams);
        raise(SIGSEGV);
        return 0;
    });
    EXPECT_EQ(run.output, "task;crash;");
    ASSERT_TRUE(WIFSIGNALED(run.status));
    EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
}

}  // namespace
