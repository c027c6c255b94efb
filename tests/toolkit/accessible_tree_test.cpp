/*
 * Checks the accessibility view of a window built from layout XML. accessibleControls lists the
 * shown controls in layout order, each with a role, a spoken name, states and an optional value.
 * accessibleWindow describes a window as a whole, and clickAccessible performs a click on a
 * control. Every test reads the view again after each change, so the expectations confirm that it
 * follows pages, visibility, focus, ticks and values at run time.
 */
#include "toolkit/accessible_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/check_box.h"
#include "toolkit/headless_host.h"
#include "toolkit/progress.h"
#include "toolkit/tab_layout.h"
#include "toolkit/toolkit_fixtures.h"

namespace {

using SkinUI::AccessibleControl;
using SkinUI::AccessibleRole;
using SkinUI::HeadlessHost;
using toolkit_test::RecordingWindow;

// Two pages; the first has one control of each kind, decoration that says nothing, an image
// button named by the layout, and a row switched off as a whole.
constexpr const char* kPages =
    R"(<Window size="300,200" caption="0,0,0,30">
  <VerticalLayout>
    <HorizontalLayout height="30"><Label text="标题"/><Button name="closebtn" accname="关闭"/></HorizontalLayout>
    <TabLayout name="pages">
      <VerticalLayout>
        <HorizontalLayout height="20">
          <Label text="路径："/><Edit name="dir" text="/opt"/><Button name="go" text="安装"/>
        </HorizontalLayout>
        <HorizontalLayout height="20">
          <CheckBox name="agree" text="已同意" selected="true"/><Label name="empty"/>
          <Progress name="bar" accname="进度" value="35"/><Progress name="unnamed"/>
        </HorizontalLayout>
        <HorizontalLayout height="20" enabled="false"><Button name="off" text="关"/></HorizontalLayout>
        <Label text="第一行&#13;&#10;第二行"/>
      </VerticalLayout>
      <VerticalLayout><Button name="next" text="下一步"/></VerticalLayout>
    </TabLayout>
  </VerticalLayout></Window>)";

// One row of the expected tree. control is the control's own name attribute, empty for unnamed
// labels, and value is empty for every role but the progress bar.
struct Expected {
    std::wstring control;
    AccessibleRole role;
    std::wstring name;
    bool enabled;
    bool checked;
    std::optional<int> value;
};

void expectControls(const std::vector<AccessibleControl>& found,
                    const std::vector<Expected>& expected) {
    // ASSERT rather than EXPECT, so a list of the wrong length stops here before the loop indexes
    // found past its end.
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Expected& row = expected[i];
        // Ties each failure to its row, since several rows share an empty control name.
        SCOPED_TRACE(testing::Message() << "row " << i);
        EXPECT_EQ(found[i].control->name(), row.control);
        EXPECT_EQ(found[i].role, row.role);
        EXPECT_EQ(found[i].name, row.name);
        EXPECT_EQ(found[i].enabled, row.enabled);
        EXPECT_EQ(found[i].checked, row.checked);
        EXPECT_EQ(found[i].value, row.value);
    }
}

TEST(AccessibleTree, ShownControlsWithRolesNamesStatesAndValues) {
    HeadlessHost host;
    RecordingWindow window(host);
    ASSERT_TRUE(window.createFromXml(kPages));

    // The label with no text and the progress bar with neither text nor accname are left out. The
    // edit takes the text of the label before it, without the full-width colon, and the image
    // button takes its accname. The button in the disabled row reports enabled false, and CR LF in
    // a label becomes one newline.
    expectControls(SkinUI::accessibleControls(window),
                   {{L"", AccessibleRole::Label, L"标题", true, false, {}},
                    {L"closebtn", AccessibleRole::PushButton, L"关闭", true, false, {}},
                    {L"", AccessibleRole::Label, L"路径：", true, false, {}},
                    {L"dir", AccessibleRole::Text, L"路径", true, false, {}},
                    {L"go", AccessibleRole::PushButton, L"安装", true, false, {}},
                    {L"agree", AccessibleRole::CheckBox, L"已同意", true, true, {}},
                    {L"bar", AccessibleRole::ProgressBar, L"进度", true, false, 35},
                    {L"off", AccessibleRole::PushButton, L"关", false, false, {}},
                    {L"", AccessibleRole::Label, L"第一行\n第二行", true, false, {}}});

    // Another page: the first page's controls leave the tree, and so do hidden ones.
    window.findControl<SkinUI::TabLayout>(L"pages")->selectItem(1);
    // The page switch above already dropped the first page, so after this only the caption label
    // and the second page's button remain.
    window.findControl(L"closebtn")->setVisible(false);
    expectControls(SkinUI::accessibleControls(window),
                   {{L"", AccessibleRole::Label, L"标题", true, false, {}},
                    {L"next", AccessibleRole::PushButton, L"下一步", true, false, {}}});
}

TEST(AccessibleTree, FollowsFocusTicksAndValues) {
    HeadlessHost host;
    RecordingWindow window(host);
    ASSERT_TRUE(window.createFromXml(kPages));
    // Rebuilds the whole list on each call and returns a copy of the named control's row, so every
    // check reads the state at that moment. A missing control records a failure and yields a
    // default row.
    const auto state = [&](std::wstring_view name) {
        for (const AccessibleControl& item : SkinUI::accessibleControls(window)) {
            if (item.control->name() == name) {
                return item;
            }
        }
        ADD_FAILURE() << "not in the tree";
        return AccessibleControl{};
    };
    EXPECT_TRUE(state(L"dir").focusable);
    EXPECT_FALSE(state(L"dir").focused);
    ASSERT_TRUE(host.click(window, L"dir"));
    EXPECT_TRUE(state(L"dir").focused);

    window.findControl<SkinUI::CheckBox>(L"agree")->setSelected(false);
    window.findControl<SkinUI::Progress>(L"bar")->setValue(70);
    EXPECT_FALSE(state(L"agree").checked);
    EXPECT_EQ(state(L"bar").value, 70);
}

TEST(AccessibleTree, PromptIsADialogNamedByItsCaptionAndDescribedByItsText) {
    HeadlessHost host;
    RecordingWindow main(host);
    ASSERT_TRUE(main.createFromXml(kPages));
    main.setTitle(L"安装程序");
    RecordingWindow prompt(host);
    ASSERT_TRUE(prompt.createFromXml(R"(<Window size="200,100" caption="0,0,0,30">
      <VerticalLayout>
        <HorizontalLayout height="30"><Label text="温馨提示"/><Button name="closebtn" accname="关闭"/></HorizontalLayout>
        <Label text="确定要退出吗？"/><Label text="再想想&#13;&#10;吧"/><Button text="是"/>
      </VerticalLayout></Window>)",
                                     &main));
    prompt.setTitle(L"消息框");

    // The unowned window is named by its title and has no description. The prompt, owned by main,
    // is a dialog named by its caption label rather than its title, and its other labels, in
    // order, are joined by newlines as the description, with CR LF also turned into a newline.
    EXPECT_EQ(SkinUI::accessibleWindow(main), (SkinUI::AccessibleWindow{false, L"安装程序", L""}));
    EXPECT_EQ(SkinUI::accessibleWindow(prompt),
              (SkinUI::AccessibleWindow{true, L"温馨提示", L"确定要退出吗？\n再想想\n吧"}));
}

TEST(AccessibleTree, ClickDoesWhatTheMouseDoesOnlyWhereTheMouseCould) {
    HeadlessHost host;
    RecordingWindow window(host);
    ASSERT_TRUE(window.createFromXml(kPages));
    const auto click = [&](std::wstring_view name) {
        return SkinUI::clickAccessible(window, *window.findControl(name));
    };

    // Only go and agree may act: the log below holds their events and nothing from the three
    // refused controls.
    EXPECT_TRUE(click(L"go"));
    EXPECT_TRUE(click(L"agree"));
    EXPECT_FALSE(click(L"off")) << "inside a disabled row";
    EXPECT_FALSE(click(L"dir")) << "not a button";
    EXPECT_FALSE(click(L"next")) << "on the hidden page";
    EXPECT_EQ(window.log, (std::vector<std::wstring>{L"click go 0", L"click agree 0",
                                                     L"selectchanged agree 0"}));
    const SkinUI::Control* agree = window.findControl(L"agree");
    // Whatever takesFocus says for a check box, the accessible click leaves the focus as a mouse
    // click would.
    EXPECT_EQ(agree->isFocused(), agree->takesFocus()) << "focused as a click would focus it";

    // Once the window is destroyed, the same click is refused.
    window.destroy(0);
    EXPECT_FALSE(click(L"go")) << "the window is gone";
}

}  // namespace
