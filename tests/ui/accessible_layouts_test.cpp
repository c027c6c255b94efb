/*
 * Builds the installer's main layout and each prompt layout in a headless host and checks what an
 * accessibility reader is given from them. One test walks all four main pages and every prompt and
 * requires a name on each control the walk returns. Another compares each prompt's accessible
 * window with an expected caption and text. The last puts the installing page into a known state
 * and checks the role, name and value it exposes. Prompts are created with the main frame as
 * owner, and SCOPED_TRACE tags each failure with the page or layout it came from.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/accessible_tree.h"
#include "toolkit/headless_host.h"
#include "toolkit/progress.h"
#include "toolkit/tab_layout.h"
#include "ui/installer_frame.h"

namespace {

using SkinUI::AccessibleControl;
using SkinUI::AccessibleRole;
using Frame = ui_test::InstallerFrame;

// Pages 0 to 3 of mainTabLt; each one is selected in turn before its controls are walked.
constexpr int kMainPages = 4;

// Every prompt layout the installer opens; each is built over the main frame.
const wchar_t* const kPrompts[] = {L"MessageBox1Wnd.xml", L"MessageBox2Wnd.xml", L"exitTipWnd.xml",
                                   L"NetworkTipWnd.xml", L"InstalledPathTipWnd.xml"};

// Every control a reader can act on or read a value from must be called something: a button
// that only draws an image needs an accname in the layout.
void expectEveryControlNamed(SkinUI::Window& window) {
    for (const AccessibleControl& item : SkinUI::accessibleControls(window)) {
        // The control's own name is printed so a failure points at the unnamed control in the
        // layout.
        EXPECT_FALSE(item.name.empty())
            << "control " << testing::PrintToString(item.control->name());
    }
}

TEST(AccessibleLayouts, EveryPageAndPromptNamesWhatAReaderMeets) {
    SkinUI::HeadlessHost host;
    Frame main(host, L"MainWnd.xml");
    ASSERT_TRUE(main.createFrame());
    for (int page = 0; page < kMainPages; ++page) {
        SCOPED_TRACE(page);
        // Each page is selected before the walk, so the walk covers the controls that page shows.
        main.findControl<SkinUI::TabLayout>(L"mainTabLt")->selectItem(page, false);
        expectEveryControlNamed(main);
    }
    for (const wchar_t* layout : kPrompts) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(layout)));
        Frame prompt(host, layout);
        ASSERT_TRUE(prompt.createFrame(&main));
        expectEveryControlNamed(prompt);
    }
}

TEST(AccessibleLayouts, PromptsAreNamedByTheirCaptionAndDescribedByTheirText) {
    struct Row {
        const wchar_t* layout;
        SkinUI::AccessibleWindow expected;
    };
    // The last two entries of each expected window are the caption and text the prompt should
    // expose as its name and description.
    const Row rows[] = {
        {L"MessageBox1Wnd.xml", {true, L"温馨提示", L"无效路径"}},
        {L"MessageBox2Wnd.xml", {true, L"温馨提示", L"无效路径"}},
        {L"exitTipWnd.xml", {true, L"温馨提示", L"您确定要退出安装吗？"}},
        {L"NetworkTipWnd.xml", {true, L"温馨提示", L"当前网络环境较差，请在网络通畅时进行重试"}},
        {L"InstalledPathTipWnd.xml",
         {true, L"温馨提示", L"检测到计算机中已存在此软件，是否为您更新为最新版本？"}}};
    SkinUI::HeadlessHost host;
    Frame main(host, L"MainWnd.xml");
    ASSERT_TRUE(main.createFrame());
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(row.layout)));
        Frame prompt(host, row.layout);
        ASSERT_TRUE(prompt.createFrame(&main));
        // The message boxes show what their caller gives them.
        if (auto* caption = prompt.findControl(L"captionLbl")) {
            caption->setText(L"温馨提示");
            prompt.findControl(L"textLbl")->setText(L"无效路径");
        }
        EXPECT_EQ(SkinUI::accessibleWindow(prompt), row.expected);
    }
}

TEST(AccessibleLayouts, InstallingPageReadsTheProgressTextAndValue) {
    SkinUI::HeadlessHost host;
    Frame main(host, L"MainWnd.xml");
    ASSERT_TRUE(main.createFrame());
    main.findControl<SkinUI::TabLayout>(L"mainTabLt")->selectItem(2, false);
    // With the title group hidden, the walk below expects only the progress label and bar.
    main.findControl(L"titleGrpCtn")->setVisible(false);
    main.findControl<SkinUI::Progress>(L"installPrg")->setValue(35);
    main.findControl(L"progressLb")->setText(L"正在安装中:35%，请稍候...");

    std::vector<std::pair<AccessibleRole, std::wstring>> seen;
    std::optional<int> value;
    for (const AccessibleControl& item : SkinUI::accessibleControls(main)) {
        seen.emplace_back(item.role, item.name);
        // Keeps the latest value reported, so a control that has no value does not clear one found
        // earlier.
        value = item.value ? item.value : value;
    }
    // The pairs are compared in walk order, so the label has to come before the bar.
    EXPECT_EQ(seen, (std::vector<std::pair<AccessibleRole, std::wstring>>{
                        {AccessibleRole::Label, L"正在安装中:35%，请稍候..."},
                        {AccessibleRole::ProgressBar, L"安装进度"}}));
    EXPECT_EQ(value, 35);
}

}  // namespace
