/*
 * Checks that a second installer start brings back the first one's minimised window. The parent
 * case prepares an installer desktop and reruns this binary's SecondStartXvfbChild cases in a
 * desktop session, passing only if the child reports one passed test. The child starts a first
 * installer and waits for its window. Twice, with and without a launcher startup id, it minimises
 * that window, starts a second installer, expects that one to exit with the other-instance code,
 * and checks through xdotool and xprop that the window shows again. At the end the first installer
 * must still be running.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "support/installer_desktop.h"
#include "support/program_run.h"
#include "support/scoped_env.h"
#include "support/wait.h"

namespace {

namespace fs = std::filesystem;
using test_support::runProgram;

constexpr char kSetupPath[] = BRIVANO_SETUP_PATH;
constexpr char kDemoPackage[] = BRIVANO_DEMO_PACKAGE_PATH;
constexpr auto kWindowWait = std::chrono::seconds(15);
constexpr auto kStateWait = std::chrono::seconds(5);
// The exit status the second start must end with once it finds the first instance running.
constexpr int kAnotherInstanceExitCode = 255;

// Whether the window manager shows the window: mapped and not minimised.
bool isVisible(const std::string& windowId) {
    const std::string found =
        runProgram("/usr/bin/xdotool", {"search", "--onlyvisible", "--name", ".*"}).output;
    // The newlines on both sides match whole lines only, so id 123 does not match 1234; the
    // leading newline lets the first line match too.
    return ("\n" + found).find("\n" + windowId + "\n") != std::string::npos;
}

// Raw xprop output, only searched for _NET_WM_STATE_HIDDEN and printed when a check fails.
std::string wmState(const std::string& windowId) {
    return runProgram("/usr/bin/xprop", {"-id", windowId, "_NET_WM_STATE"}).output;
}

// The user minimised the installer and started it again from the launcher: the second start
// must bring the first one's window back instead of ending without a word.
TEST(SecondStartXvfb, SecondStartRestoresTheMinimisedWindowAndEnds) {
    test_support::InstallerDesktop desktop;
    ASSERT_TRUE(desktop.prepare(kSetupPath, kDemoPackage)) << desktop.error();
    const test_support::ChildRun run =
        desktop.runChild("SecondStartXvfbChild.*", {.desktopSession = true, .environment = {}});
    EXPECT_EQ(run.exitCode(), 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
}

TEST(SecondStartXvfbChild, RestoresTheFirstWindow) {
    const std::optional<fs::path> desktopFolder = test_support::desktopFolder();
    // There is no desktop folder when the child case runs on its own, so it skips and only runs
    // under the parent case.
    if (!desktopFolder) {
        GTEST_SKIP() << "runs under SecondStartRestoresTheMinimisedWindowAndEnds";
    }
    const auto first = test_support::startInstaller(*desktopFolder);
    ASSERT_GT(first->pid(), 0);
    const std::optional<test_support::ScreenWindow> window =
        test_support::waitForWindow(first->pid(), kWindowWait);
    ASSERT_TRUE(window.has_value()) << "no window";

    // Started from a terminal, and from a launcher that gave it a startup id.
    const struct {
        const char* name;
        std::optional<std::string> startupId;
    } starts[] = {{"no startup id", std::nullopt}, {"startup id", "second-start-test_TIME1"}};
    for (const auto& start : starts) {
        SCOPED_TRACE(start.name);
        EXPECT_EQ(runProgram("/usr/bin/xdotool", {"windowminimize", window->id}).exitCode(), 0);
        // Minimising goes through the window manager, so the test polls until the window leaves
        // the visible list rather than checking at once.
        ASSERT_TRUE(test_support::waitUntil(kStateWait, [&] { return !isVisible(window->id); }))
            << "not minimised: " << wmState(window->id);
        EXPECT_NE(wmState(window->id).find("_NET_WM_STATE_HIDDEN"), std::string::npos);

        const test_support::ScopedEnv launcher{{"DESKTOP_STARTUP_ID", start.startupId}};
        const auto second = test_support::startInstaller(*desktopFolder);
        // Empty if the second installer is still running after kStateWait; otherwise a raw wait
        // status, decoded with WIFEXITED and WEXITSTATUS.
        const std::optional<int> status = second->waitForEnd(kStateWait);
        ASSERT_TRUE(status.has_value()) << "the second installer did not end";
        ASSERT_TRUE(WIFEXITED(*status)) << *status;
        EXPECT_EQ(WEXITSTATUS(*status), kAnotherInstanceExitCode);

        EXPECT_TRUE(test_support::waitUntil(kStateWait, [&] { return isVisible(window->id); }))
            << "still minimised: " << wmState(window->id);
        EXPECT_EQ(wmState(window->id).find("_NET_WM_STATE_HIDDEN"), std::string::npos);
    }
    // A zero timeout only polls: a value here would mean the first installer had already ended.
    EXPECT_FALSE(first->waitForEnd(std::chrono::milliseconds(0)).has_value())
        << "the first installer must go on";
}

}  // namespace
