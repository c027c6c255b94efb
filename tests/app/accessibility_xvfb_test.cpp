#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/atspi_tree.h"
#include "support/installer_desktop.h"
#include "support/program_run.h"
#include "support/wait.h"

// The real installer as a screen reader meets it: the test runs its *Child cases again under
// xvfb-run in a desktop session with an accessibility bus, reads the installer's accessible tree
// through AT-SPI and acts on it only through accessible actions, never with the mouse.
namespace {

namespace fs = std::filesystem;
using test_support::AccessibleNode;
using test_support::ChildRun;

constexpr char kSetupPath[] = BRIVANO_SETUP_PATH;
constexpr char kDemoPackage[] = BRIVANO_DEMO_PACKAGE_PATH;
constexpr char kMainTitle[] = "Brivano";
constexpr char kPromptTitle[] = "温馨提示";
constexpr auto kTreeWait = std::chrono::seconds(15);
constexpr auto kChangeWait = std::chrono::seconds(5);
constexpr auto kInstallWait = std::chrono::seconds(40);
constexpr auto kEndWait = std::chrono::seconds(10);
// Each package step takes this long, so that the installing page stays up for several reads of
// the tree (one read takes a few hundred milliseconds).
constexpr char kPackageStepPauseMs[] = "1000";
constexpr double kDownloadShare = 70;

// A control as the reader must find it on the shown page: states it must have and must not have.
struct Row {
    std::string role;
    std::string name;
    std::vector<std::string> states;
    std::vector<std::string> without = {};
};

const std::vector<std::string> kActionable = {"enabled", "sensitive", "focusable", "showing",
                                              "visible"};

std::vector<std::string> with(std::vector<std::string> states, std::vector<std::string> more) {
    states.insert(states.end(), more.begin(), more.end());
    return states;
}

void expectRows(const AccessibleNode& window, const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.role + " " + row.name);
        const AccessibleNode* node = window.findShowing(row.role, row.name);
        ASSERT_NE(node, nullptr) << "not showing";
        for (const std::string& state : row.states) {
            EXPECT_TRUE(node->has(state)) << "lacks " << state;
        }
        for (const std::string& state : row.without) {
            EXPECT_FALSE(node->has(state)) << "has " << state;
        }
        if (row.role == "push button" || row.role == "check box") {
            EXPECT_EQ(node->actions, std::vector<std::string>{"click"});
        }
    }
}

void expectNotShowing(const AccessibleNode& window, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        EXPECT_EQ(window.find([&](const AccessibleNode& node) {
            return node.name == name && node.has("showing");
        }),
                  nullptr)
            << name << " shows on another page";
    }
}

// Nothing a reader can act on may go unnamed.
void expectActionsNamed(const AccessibleNode& window) {
    EXPECT_EQ(window.find([](const AccessibleNode& node) {
        return !node.actions.empty() && node.has("showing") && node.name.empty();
    }),
              nullptr);
}

// Reads the tree until the window of that title satisfies the condition; the last window read
// (or nothing) is returned for the checks that follow. A client reads the tree one object at a
// time, so a read that overlaps a change mixes the old page with the new one: a settled window is
// one that two reads in a row agree on.
std::optional<AccessibleNode> waitForWindow(pid_t pid, const std::string& title,
                                            const std::function<bool(const AccessibleNode&)>& ready,
                                            std::chrono::milliseconds limit = kChangeWait,
                                            bool settled = true) {
    std::optional<AccessibleNode> window;
    test_support::waitUntil(limit, [&] {
        const std::optional<AccessibleNode> tree = test_support::accessibleTree(pid);
        const AccessibleNode* found = tree ? tree->window(title) : nullptr;
        std::optional<AccessibleNode> previous = std::move(window);
        window = found != nullptr ? std::optional<AccessibleNode>(*found) : std::nullopt;
        return window && ready(*window) && (!settled || window == previous);
    });
    return window;
}

std::function<bool(const AccessibleNode&)> showing(const std::string& role,
                                                   const std::string& name) {
    return [=](const AccessibleNode& window) { return window.findShowing(role, name) != nullptr; };
}

void act(pid_t pid, const std::string& name, const std::string& window = kMainTitle) {
    const ChildRun run = test_support::accessibleAction(pid, name, window);
    EXPECT_EQ(run.exitCode(), 0) << name << ": " << run.output;
}

ChildRun runChild(test_support::InstallerDesktop& desktop, const std::string& filter) {
    return desktop.runChild(filter, {true, {{"BRIVANO_DEMO_STEP_PAUSE_MS", kPackageStepPauseMs}}});
}

TEST(AccessibilityXvfb, ReaderMeetsEveryControlOfThePagesAndTheExitPrompt) {
    test_support::InstallerDesktop desktop;
    ASSERT_TRUE(desktop.prepare(kSetupPath, kDemoPackage)) << desktop.error();
    const ChildRun run = runChild(desktop, "AccessibilityXvfbChild.ReadsPagesAndPrompt");
    EXPECT_EQ(run.exitCode(), 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
}

TEST(AccessibilityXvfbChild, ReadsPagesAndPrompt) {
    const std::optional<fs::path> folder = test_support::desktopFolder();
    if (!folder) {
        GTEST_SKIP() << "runs under ReaderMeetsEveryControlOfThePagesAndTheExitPrompt";
    }
    const auto setup = test_support::startInstaller(*folder);
    const pid_t pid = setup->pid();
    ASSERT_GT(pid, 0);

    // Quick install.
    std::optional<AccessibleNode> main =
        waitForWindow(pid, kMainTitle, showing("push button", "立即安装"), kTreeWait);
    ASSERT_TRUE(main) << "no window on the accessibility bus";
    EXPECT_EQ(main->role, "frame");
    expectRows(*main,
               {{"push button", "最小化", kActionable},
                {"push button", "关闭", kActionable},
                {"push button", "立即安装", kActionable},
                {"check box", "已同意", with(kActionable, {"checkable", "checked"})},
                {"check box", "《用户许可协议》", with(kActionable, {"checkable", "checked"})},
                {"push button", "自定义安装", kActionable}});
    expectNotShowing(*main, {"返回", "修改安装路径", "安装路径", "立即体验", "安装进度"});
    expectActionsNamed(*main);
    // A reader that keeps the tree it read is told what changes.
    const test_support::AccessibleEventLog events(pid, (*folder / "events.jsonl").string());
    ASSERT_TRUE(events.waitUntilListening(kChangeWait));

    // Unticking the agreement switches custom install off; installing then only shows the tip.
    act(pid, "已同意");
    main = waitForWindow(pid, kMainTitle, [](const AccessibleNode& window) {
        const AccessibleNode* custom = window.findShowing("push button", "自定义安装");
        return custom != nullptr && !custom->has("enabled");
    });
    ASSERT_TRUE(main);
    expectRows(*main, {{"check box", "已同意", {"checkable"}, {"checked"}},
                       {"push button", "自定义安装", {"showing"}, {"enabled", "sensitive"}}});
    EXPECT_TRUE(events.waitFor("object:state-changed:checked", "已同意", 0, kChangeWait));
    EXPECT_TRUE(events.waitFor("object:state-changed:enabled", "自定义安装", 0, kChangeWait));
    // Actions are carried out in the order they are asked for: when the tip shows, the click on
    // the switched-off button before it has been refused.
    test_support::accessibleAction(pid, "自定义安装", kMainTitle);
    act(pid, "立即安装");
    main = waitForWindow(pid, kMainTitle, showing("label", "请先阅读并同意用户许可协议"));
    ASSERT_TRUE(main) << "no tip";
    EXPECT_NE(main->findShowing("push button", "自定义安装"), nullptr)
        << "a switched-off button took a click";
    act(pid, "已同意");
    ASSERT_TRUE(waitForWindow(pid, kMainTitle, [](const AccessibleNode& window) {
        const AccessibleNode* custom = window.findShowing("push button", "自定义安装");
        return custom != nullptr && custom->has("enabled") &&
               window.findShowing("label", "请先阅读并同意用户许可协议") == nullptr;
    }));

    // Custom install: the focus is on its install button.
    act(pid, "自定义安装");
    main = waitForWindow(pid, kMainTitle, showing("push button", "返回"));
    ASSERT_TRUE(main) << "page 1 did not show";
    expectRows(*main,
               {{"push button", "返回", kActionable},
                {"push button", "最小化", kActionable},
                {"push button", "关闭", kActionable},
                {"label", "安装路径：", {"showing"}},
                {"text", "安装路径", {"showing", "editable", "enabled"}},
                {"push button", "修改安装路径", kActionable},
                {"check box", "创建桌面快捷方式", with(kActionable, {"checkable", "checked"})},
                {"check box", "添加到快速启动栏", with(kActionable, {"checkable", "checked"})},
                {"push button", "立即安装", with(kActionable, {"focused"})}});
    expectNotShowing(*main, {"自定义安装", "已同意", "立即体验"});
    expectActionsNamed(*main);
    EXPECT_TRUE(events.waitFor("object:children-changed:add", "返回", {}, kChangeWait));
    EXPECT_TRUE(events.waitFor("object:children-changed:remove", "自定义安装", {}, kChangeWait));
    EXPECT_TRUE(events.waitFor("object:state-changed:focused", "立即安装", 1, kChangeWait));

    // The exit prompt is a dialog that says its question; the window under it takes no clicks.
    act(pid, "关闭");
    std::optional<AccessibleNode> prompt =
        waitForWindow(pid, kPromptTitle, showing("push button", "否"));
    ASSERT_TRUE(prompt) << "no exit prompt";
    EXPECT_EQ(prompt->role, "dialog");
    EXPECT_EQ(prompt->description, "您确定要退出安装吗？");
    expectRows(*prompt, {{"label", "温馨提示", {"showing"}},
                         {"push button", "关闭", kActionable},
                         {"label", "您确定要退出安装吗？", {"showing"}},
                         {"push button", "是", kActionable},
                         {"push button", "否", kActionable}});
    expectActionsNamed(*prompt);
    // A click that reached the window under the prompt would start the installation (the
    // installing page shows while the prompt is still open).
    test_support::accessibleAction(pid, "立即安装", kMainTitle);
    act(pid, "否", kPromptTitle);
    EXPECT_TRUE(test_support::waitUntil(kChangeWait, [pid] {
        const std::optional<AccessibleNode> tree = test_support::accessibleTree(pid);
        return tree && tree->window(kPromptTitle) == nullptr;
    })) << "the prompt stayed";
    main = waitForWindow(pid, kMainTitle, [](const AccessibleNode&) { return true; });
    ASSERT_TRUE(main) << "'否' closed the installer";
    EXPECT_NE(main->findShowing("push button", "返回"), nullptr)
        << "the window under the prompt took a click";
}

TEST(AccessibilityXvfb, InstallsDrivenOnlyByAccessibleActions) {
    test_support::InstallerDesktop desktop;
    ASSERT_TRUE(desktop.prepare(kSetupPath, kDemoPackage)) << desktop.error();
    const ChildRun run = runChild(desktop, "AccessibilityXvfbChild.Installs");
    EXPECT_EQ(run.exitCode(), 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
    const std::string launched = desktop.temp().read("launched.log");
    EXPECT_NE(launched.find("BrivanoPhotoEditor.exe"), std::string::npos) << launched;
}

TEST(AccessibilityXvfbChild, Installs) {
    const std::optional<fs::path> folder = test_support::desktopFolder();
    if (!folder) {
        GTEST_SKIP() << "runs under InstallsDrivenOnlyByAccessibleActions";
    }
    const auto setup = test_support::startInstaller(*folder);
    const pid_t pid = setup->pid();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitForWindow(pid, kMainTitle, showing("push button", "立即安装"), kTreeWait));
    const test_support::AccessibleEventLog events(pid, (*folder / "events.jsonl").string());
    ASSERT_TRUE(events.waitUntilListening(kChangeWait));
    act(pid, "立即安装");

    // Installing: the bar and its text are read out; the title bar's buttons are gone.
    double highest = -1;
    std::optional<AccessibleNode> main = waitForWindow(
        pid, kMainTitle,
        [&](const AccessibleNode& window) {
            const AccessibleNode* bar = window.findShowing("progress bar", "安装进度");
            if (bar != nullptr && bar->value) {
                highest = std::max(highest, *bar->value);
            }
            return highest > kDownloadShare;
        },
        kInstallWait, false);
    ASSERT_TRUE(main) << "no installing page";
    EXPECT_GT(highest, kDownloadShare) << "the bar's value did not follow the installation";
    EXPECT_NE(main->find([](const AccessibleNode& node) {
        return node.role == "label" && node.name.rfind("正在安装中:", 0) == 0;
    }),
              nullptr);
    expectNotShowing(*main, {"关闭", "最小化", "立即安装"});
    EXPECT_TRUE(
        events.waitFor("object:property-change:accessible-value", "安装进度", {}, kChangeWait));
    EXPECT_TRUE(
        events.waitFor("object:property-change:accessible-name", "正在安装中:", {}, kChangeWait))
        << "the progress text's changes were not announced";

    // Finished.
    main = waitForWindow(pid, kMainTitle, showing("push button", "立即体验"), kInstallWait);
    ASSERT_TRUE(main) << "no finished page";
    expectRows(*main, {{"push button", "最小化", kActionable},
                       {"push button", "关闭", kActionable},
                       {"label", "安装完成", {"showing"}},
                       {"push button", "立即体验", kActionable}});
    expectNotShowing(*main, {"安装进度", "立即安装"});
    expectActionsNamed(*main);

    act(pid, "立即体验");
    EXPECT_TRUE(test_support::waitUntil(kEndWait, [&] {
        return fs::exists(*folder / "launched.log");
    })) << "the product was not launched";
    const std::optional<int> status = setup->waitForEnd(kEndWait);
    ASSERT_TRUE(status.has_value()) << "the installer did not end";
    EXPECT_TRUE(WIFEXITED(*status)) << *status;
}

}  // namespace
