#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/text_encoding.h"
#include "support/installer_desktop.h"
#include "support/program_run.h"
#include "support/wait.h"
#include "toolkit/headless_host.h"
#include "toolkit/tab_layout.h"
#include "ui/installer_frame.h"
#include "utils/install_records.h"

namespace {

namespace fs = std::filesystem;
using test_support::ChildRun;
using test_support::runProgram;
using test_support::waitUntil;

constexpr char kSetupPath[] = BRIVANO_SETUP_PATH;
constexpr char kDemoPackage[] = BRIVANO_DEMO_PACKAGE_PATH;
constexpr char kProductExe[] = "BrivanoPhotoEditor.exe";
constexpr int kCustomPage = 1;
constexpr auto kWindowWait = std::chrono::seconds(15);
constexpr auto kInstallWait = std::chrono::seconds(30);
constexpr auto kEndWait = std::chrono::seconds(10);
constexpr auto kPromptWait = std::chrono::seconds(5);

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t countOf(const std::string& text, const std::string& word) {
    std::size_t count = 0;
    for (std::size_t at = text.find(word); at != std::string::npos;
         at = text.find(word, at + word.size())) {
        ++count;
    }
    return count;
}

// The prepared desktop with openbox, one child case run in it: each case installs once into a
// scratch home of its own.
void runInDesktop(const std::string& childCase) {
    test_support::InstallerDesktop desktop;
    ASSERT_TRUE(desktop.prepare(kSetupPath, kDemoPackage)) << desktop.error();
    const ChildRun run =
        desktop.runChild("KeyboardXvfbChild." + childCase, test_support::DesktopOptions{true, {}});
    EXPECT_EQ(run.exitCode(), 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
}

TEST(KeyboardXvfb, QuickInstallWithKeysOnly) {
    runInDesktop("QuickInstall");
}

TEST(KeyboardXvfb, CustomInstallWithKeysOnly) {
    runInDesktop("CustomInstall");
}

TEST(KeyboardXvfb, MainWindowTakesNoTypingWhileTheExitPromptIsOpen) {
    runInDesktop("ExitPromptIsModal");
}

// Keys as a user presses them, to whichever window has the focus.
void press(const std::string& keys) {
    std::vector<std::string> arguments{"key", "--delay", "30"};
    std::istringstream words(keys);
    for (std::string key; words >> key;) {
        arguments.push_back(key);
    }
    const ChildRun run = runProgram("/usr/bin/xdotool", arguments);
    EXPECT_EQ(run.exitCode(), 0) << run.output;
}

void type(const std::string& text) {
    const ChildRun run = runProgram("/usr/bin/xdotool", {"type", "--delay", "20", text});
    EXPECT_EQ(run.exitCode(), 0) << run.output;
}

void activate(const std::string& windowId) {
    const ChildRun run = runProgram("/usr/bin/xdotool", {"windowactivate", "--sync", windowId});
    EXPECT_EQ(run.exitCode(), 0) << run.output;
}

std::vector<std::string> visibleWindows(pid_t pid) {
    const std::string found =
        runProgram("/usr/bin/xdotool", {"search", "--onlyvisible", "--pid", std::to_string(pid)})
            .output;
    std::vector<std::string> ids;
    std::istringstream lines(found);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) {
            ids.push_back(line);
        }
    }
    return ids;
}

// The folder the installer recorded once the installation succeeded. The window writes the
// records while it handles the success and shows the finished page in the same turn, so keys
// pressed after this reach the finished page.
std::optional<std::string> waitForRecordedFolder() {
    Utils::InstallRecordPaths paths;
    if (!waitUntil(kInstallWait, [&] {
            Utils::ReadInstallRecords(paths);
            return !paths.recordedInstallPath.empty();
        })) {
        return std::nullopt;
    }
    return platform::utf8FromWide(paths.recordedInstallPath);
}

// The installer started on the desktop with its window active.
class InstallerSession {
public:
    explicit InstallerSession(const fs::path& folder) : folder_(folder) {
        setup_ = test_support::startInstaller(folder);
        if (setup_->pid() > 0) {
            window_ = test_support::waitForWindow(setup_->pid(), kWindowWait);
        }
        if (window_) {
            activate(window_->id);
        }
    }

    bool started() const { return window_.has_value(); }
    pid_t pid() const { return setup_->pid(); }
    const test_support::ScreenWindow& window() const { return *window_; }
    std::string log() const { return readFile(folder_ / "installer.log"); }

    // On the finished page: Enter and Space first, which must do nothing, then Tab to the finish
    // button and Enter, which launches the product and ends the installer.
    void finishWithKeys() {
        press("Return space Return");
        press("Tab Tab Tab Return");
        EXPECT_TRUE(waitUntil(kEndWait, [&] { return fs::exists(folder_ / "launched.log"); }))
            << "the product was not launched";
        const std::optional<int> status = setup_->waitForEnd(kEndWait);
        ASSERT_TRUE(status.has_value()) << "the installer did not end";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
        EXPECT_EQ(countOf(log(), "INSTALL_SUCCESS"), 1u) << "installed more than once:\n" << log();
    }

private:
    fs::path folder_;
    std::unique_ptr<test_support::RunningProgram> setup_;
    std::optional<test_support::ScreenWindow> window_;
};

// Tab past the title bar's buttons to 立即安装, Enter; then the finished page.
TEST(KeyboardXvfbChild, QuickInstall) {
    const std::optional<fs::path> folder = test_support::desktopFolder();
    if (!folder) {
        GTEST_SKIP() << "runs under QuickInstallWithKeysOnly";
    }
    InstallerSession session(*folder);
    ASSERT_TRUE(session.started()) << "no window";
    press("Tab Tab Tab Return");
    const std::optional<std::string> installed = waitForRecordedFolder();
    ASSERT_TRUE(installed) << session.log();
    EXPECT_TRUE(installed->starts_with((*folder / "home/.local/share").string())) << *installed;
    EXPECT_TRUE(fs::exists(fs::path(*installed) / kProductExe));
    session.finishWithKeys();
}

// Tab to 自定义安装 and Enter; on the custom page the focus is on its install button: Tab round
// to the path box, type a folder over the proposed one, untick the desktop shortcut with Space,
// Tab on to 立即安装 and Enter.
TEST(KeyboardXvfbChild, CustomInstall) {
    const std::optional<fs::path> folder = test_support::desktopFolder();
    if (!folder) {
        GTEST_SKIP() << "runs under CustomInstallWithKeysOnly";
    }
    const fs::path chosen = *folder / "typed by keys";
    InstallerSession session(*folder);
    ASSERT_TRUE(session.started()) << "no window";
    press("Tab Tab Tab Tab Tab Tab Return");
    press("Tab Tab Tab Tab ctrl+a");
    type(chosen.string());
    press("Tab Tab space Tab Tab Return");
    const std::optional<std::string> installed = waitForRecordedFolder();
    ASSERT_TRUE(installed) << session.log();
    EXPECT_EQ(*installed, (chosen / "BrivanoPhotoEditor").string());
    EXPECT_TRUE(fs::exists(chosen / "BrivanoPhotoEditor" / kProductExe));
    session.finishWithKeys();
}

// Where the path box of the custom page lies in the window.
std::optional<test_support::ScreenPoint> pathBoxCentre() {
    SkinUI::HeadlessHost host;
    ui_test::InstallerFrame probe(host, L"MainWnd.xml");
    auto* tabs = probe.createFrame() ? probe.findControl<SkinUI::TabLayout>(L"mainTabLt") : nullptr;
    const SkinUI::Control* box = probe.findControl(L"installDirEdit");
    if (tabs == nullptr || box == nullptr || !tabs->selectItem(kCustomPage, false)) {
        return std::nullopt;
    }
    probe.updateLayout();
    return test_support::ScreenPoint{box->rect().centre().x, box->rect().centre().y};
}

// With the exit prompt open over the custom page (and dragged aside), a click into the path box
// and typing aimed at the main window change nothing there; once the prompt is answered with 否,
// a click and typing work again. The folder the product lands in shows what the box held.
TEST(KeyboardXvfbChild, ExitPromptIsModal) {
    const std::optional<fs::path> folder = test_support::desktopFolder();
    if (!folder) {
        GTEST_SKIP() << "runs under MainWindowTakesNoTypingWhileTheExitPromptIsOpen";
    }
    const std::optional<test_support::ScreenPoint> box = pathBoxCentre();
    ASSERT_TRUE(box);
    const fs::path typed = *folder / "typed";
    const fs::path typedLater = *folder / "typed_later";
    InstallerSession session(*folder);
    ASSERT_TRUE(session.started()) << "no window";
    const std::string mainId = session.window().id;

    press("Tab Tab Tab Tab Tab Tab Return");  // 自定义安装
    press("Tab Tab Tab Tab ctrl+a");
    type(typed.string());
    press("shift+Tab Return");  // the close button: the exit prompt opens
    ASSERT_TRUE(waitUntil(kPromptWait, [&] { return visibleWindows(session.pid()).size() == 2; }));

    // The prompt sits over the path box; a user drags it aside to reach the box.
    std::string promptId;
    for (const std::string& id : visibleWindows(session.pid())) {
        promptId = id != mainId ? id : promptId;
    }
    const ChildRun moved =
        runProgram("/usr/bin/xdotool", {"windowmove", "--sync", promptId, "0", "0"});
    EXPECT_EQ(moved.exitCode(), 0) << moved.output;
    session.window().click(*box);
    type("typedwhileprompt");
    const ChildRun aimed =
        runProgram("/usr/bin/xdotool", {"type", "--window", mainId, "--delay", "20", "aimed"});
    EXPECT_EQ(aimed.exitCode(), 0) << aimed.output;

    // The prompt still has the keys: Tab from 是 to 否, Enter.
    activate(promptId);
    press("Tab Return");
    ASSERT_TRUE(waitUntil(kPromptWait, [&] { return visibleWindows(session.pid()).size() == 1; }));

    activate(mainId);
    session.window().click(*box);
    press("End");
    type("_later");
    press("Tab Tab Tab Tab Return");  // past the folder button and the two boxes to 立即安装
    const std::optional<std::string> installed = waitForRecordedFolder();
    ASSERT_TRUE(installed) << session.log();
    EXPECT_EQ(*installed, (typedLater / "BrivanoPhotoEditor").string())
        << "the path box took typing while the prompt was open, or none after it closed";
    session.finishWithKeys();
}

}  // namespace
