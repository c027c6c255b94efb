/*
 * Checks keyboard handling on a HeadlessHost. Tab and Shift+Tab move the focus around the shown,
 * enabled controls that take it, while Return and Space press buttons and toggle check boxes. The
 * focus leaves a control as soon as it can no longer take keys, a ring is painted around a control
 * focused from the keyboard, and a modal window keeps keys from its owner. Every case builds
 * kForm, drives it with host.pressKey and host.typeText, and reads results from the focused
 * control's name, the window's log of notifications and pixels of a rendered picture.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/text_encoding.h"
#include "toolkit/check_box.h"
#include "toolkit/edit.h"
#include "toolkit/headless_host.h"
#include "toolkit/tab_layout.h"
#include "toolkit/toolkit_fixtures.h"
#include "toolkit/window.h"

namespace {

using SkinUI::HeadlessHost;
using SkinUI::Key;
using toolkit_test::RecordingWindow;
using Names = std::vector<std::wstring>;

// kRingColor matches focuscolor in kForm, and kBackground matches the root's bkcolor; ringAround
// compares pixels against these.
constexpr SkinUI::Color kRingColor = 0xFF00FF00;
constexpr SkinUI::Color kBackground = 0xFFFFFFFF;

// Every kind of control, some that take the focus and some that do not, a disabled and a hidden
// button, a group that can be switched off as a whole, and two pages.
constexpr const char* kForm = R"(<Window size="300,150" focuscolor="#FF00FF00">
  <VerticalLayout name="root" bkcolor="#FFFFFFFF">
    <Control height="10"/>
    <HorizontalLayout height="30">
      <Control width="10"/><Button name="first" width="40"/><Control width="10"/>
      <Label name="label" width="40" text="L"/><Edit name="edit" width="60"/><Control width="10"/>
      <Button name="off" width="20" enabled="false"/><Button name="hidden" width="20" visible="false"/>
      <Progress name="bar" width="40"/>
    </HorizontalLayout>
    <Control height="10"/>
    <HorizontalLayout name="group" height="30">
      <Control width="10"/><Button name="inGroup" width="40"/><Control width="10"/>
      <CheckBox name="box" width="40"/>
    </HorizontalLayout>
    <Control height="10"/>
    <TabLayout name="tabs" height="40">
      <HorizontalLayout><Control width="10"/><Button name="page0" width="40"/></HorizontalLayout>
      <HorizontalLayout><Control width="10"/><Button name="page1" width="40"/></HorizontalLayout>
    </TabLayout>
  </VerticalLayout></Window>)";

std::string utf8(const std::wstring& text) {
    return platform::utf8FromWide(text);
}

// "-" stands for no focused control, so it can sit in the same name lists as real names.
std::wstring focusedName(const SkinUI::Window& window) {
    const SkinUI::Control* focused = window.focusedControl();
    return focused != nullptr ? focused->name() : L"-";
}

// Where the focus goes on each of `count` presses of the key, starting from where it is.
Names walk(HeadlessHost& host, SkinUI::Window& window, Key key, int count) {
    // Records after each press, so the list has exactly count entries and never includes the
    // starting point.
    Names visited;
    for (int i = 0; i < count; ++i) {
        host.pressKey(window, key);
        visited.push_back(focusedName(window));
    }
    return visited;
}

TEST(Keyboard, TabCyclesTheShownEnabledControlsInLayoutOrder) {
    const struct {
        const char* name;
        std::function<void(RecordingWindow&)> arrange;
        Names forward;  // Tab from nothing focused, once around and one more
    } cases[] = {
        {"as laid out", {}, {L"first", L"edit", L"inGroup", L"box", L"page0", L"first"}},
        {"second page shown",
         [](RecordingWindow& w) { w.findControl<SkinUI::TabLayout>(L"tabs")->selectItem(1); },
         {L"first", L"edit", L"inGroup", L"box", L"page1", L"first"}},
        {"group disabled",
         [](RecordingWindow& w) { w.findControl(L"group")->setEnabled(false); },
         {L"first", L"edit", L"page0", L"first"}},
        {"group hidden",
         [](RecordingWindow& w) { w.findControl(L"group")->setVisible(false); },
         {L"first", L"edit", L"page0", L"first"}},
        {"buttons switched on and shown",
         [](RecordingWindow& w) {
             // Switched on and shown, these two join the ring between edit and inGroup, at their
             // place in the layout.
             w.findControl(L"off")->setEnabled(true);
             w.findControl(L"hidden")->setVisible(true);
         },
         {L"first", L"edit", L"off", L"hidden", L"inGroup", L"box", L"page0", L"first"}},
    };
    // One host serves all rows, but each row builds a fresh window so no focus carries over.
    HeadlessHost host;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        RecordingWindow window(host);
        ASSERT_TRUE(window.createFromXml(kForm));
        if (row.arrange) {
            row.arrange(window);
        }
        // Cleared after arrange, so only the key presses below can add entries.
        window.log.clear();
        EXPECT_EQ(focusedName(window), L"-") << "nothing has the focus at first";
        const int steps = static_cast<int>(row.forward.size());
        EXPECT_EQ(walk(host, window, Key::Tab, steps), row.forward);
        // Shift+Tab retraces the same ring backwards.
        const Names backward(row.forward.rbegin() + 1, row.forward.rend());
        EXPECT_EQ(walk(host, window, Key::BackTab, steps - 1), backward);
        EXPECT_TRUE(window.log.empty()) << "moving the focus clicks nothing";
    }
}

TEST(Keyboard, EnterAndSpacePressButtonsAndToggleCheckBoxes) {
    HeadlessHost host;
    RecordingWindow window(host);
    ASSERT_TRUE(window.createFromXml(kForm));
    auto* box = window.findControl<SkinUI::CheckBox>(L"box");
    auto* edit = window.findControl<SkinUI::Edit>(L"edit");

    // With nothing focused, these keys reach no control and log nothing.
    host.pressKey(window, Key::Return);  // nothing focused
    host.pressKey(window, Key::Space);
    EXPECT_TRUE(window.log.empty());

    window.findControl(L"first")->setFocus();
    // Return and Space each press the focused button once, giving the two clicks on first.
    host.pressKey(window, Key::Return);
    host.pressKey(window, Key::Space);
    box->setFocus();
    // Space on the check box logs its click and then its new state, 1 for selected. Return then
    // clears it and logs 0.
    host.pressKey(window, Key::Space);
    EXPECT_TRUE(box->isSelected());
    host.pressKey(window, Key::Return);
    EXPECT_FALSE(box->isSelected());
    EXPECT_EQ(window.log, (Names{L"click first 0", L"click first 0", L"click box 0",
                                 L"selectchanged box 1", L"click box 0", L"selectchanged box 0"}));

    // The text box takes the focus, its typing and its editing keys; Enter and Space press
    // nothing there.
    window.log.clear();
    edit->setFocus();
    ASSERT_TRUE(edit->isFocused());
    // Typed characters go into the edit, but the Return and Space presses that follow change
    // neither its text nor the log.
    host.typeText(window, L"a b");
    host.pressKey(window, Key::Return);
    host.pressKey(window, Key::Space);
    EXPECT_EQ(edit->text(), L"a b");
    EXPECT_TRUE(window.log.empty());

    // Labels and progress bars never take it.
    window.findControl(L"label")->setFocus();
    window.findControl(L"bar")->setFocus();
    EXPECT_TRUE(edit->isFocused());
}

// A control that is hidden, disabled, or on a page no longer shown loses the focus at once, and
// no key reaches it; code cannot give it the focus either.
TEST(Keyboard, FocusLeavesControlsThatCanNoLongerTakeIt) {
    const struct {
        const char* name;
        const wchar_t* focused;
        std::function<void(RecordingWindow&)> takeAway;
    } cases[] = {
        {"page changed", L"page0",
         [](RecordingWindow& w) { w.findControl<SkinUI::TabLayout>(L"tabs")->selectItem(1); }},
        {"button disabled", L"first",
         [](RecordingWindow& w) { w.findControl(L"first")->setEnabled(false); }},
        {"button hidden", L"first",
         [](RecordingWindow& w) { w.findControl(L"first")->setVisible(false); }},
        {"group disabled", L"box",
         [](RecordingWindow& w) { w.findControl(L"group")->setEnabled(false); }},
        {"group hidden", L"inGroup",
         [](RecordingWindow& w) { w.findControl(L"group")->setVisible(false); }},
        {"text box disabled", L"edit",
         [](RecordingWindow& w) { w.findControl(L"edit")->setEnabled(false); }},
    };
    HeadlessHost host;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        RecordingWindow window(host);
        ASSERT_TRUE(window.createFromXml(kForm));
        // Kept so the test can try to focus the same control again after it was taken away.
        SkinUI::Control* control = window.findControl(row.focused);
        control->setFocus();
        ASSERT_TRUE(control->isFocused());
        row.takeAway(window);
        EXPECT_EQ(focusedName(window), L"-");
        window.log.clear();
        host.pressKey(window, Key::Return);
        host.pressKey(window, Key::Space);
        host.typeText(window, L"x");
        // gtest evaluates the message only when the check fails, and the log then has an entry to
        // print.
        EXPECT_TRUE(window.log.empty()) << utf8(window.log.front());
        control->setFocus();
        EXPECT_EQ(focusedName(window), L"-") << "refused while it cannot take keys";
        // Tab goes on from where the focus was.
        host.pressKey(window, Key::Tab);
        // Tab from the lost position lands on some other control instead of staying on none.
        EXPECT_NE(focusedName(window), row.focused);
        EXPECT_NE(focusedName(window), L"-");
    }
}

// True only when four pixels just outside the control, on its centre lines, all equal colour. They
// sit at left - 1 and right on the middle row, and at top - 1 and bottom on the middle column.
bool ringAround(HeadlessHost& host, SkinUI::Window& window, const wchar_t* name,
                SkinUI::Color colour) {
    const SkinUI::CairoSurfacePtr picture = host.render(window);
    const SkinUI::Rect& r = window.findControl(name)->rect();
    const SkinUI::Point centre = r.centre();
    const int x = centre.x;
    const int y = centre.y;
    for (const auto& [px, py] : {std::pair{r.left - 1, y}, std::pair{r.right, y},
                                 std::pair{x, r.top - 1}, std::pair{x, r.bottom}}) {
        if (toolkit_test::pixelAt(picture.get(), px, py) != colour) {
            return false;
        }
    }
    return true;
}

// The ring shows where the keyboard put the focus, in the layout's colour, and goes away after a
// mouse press, as on desktop toolkits; a change of focus by code keeps it as it was.
TEST(Keyboard, FocusRingFollowsTheKeyboardInTheLayoutsColour) {
    HeadlessHost host;
    RecordingWindow window(host);
    ASSERT_TRUE(window.createFromXml(kForm));
    window.updateLayout();
    // Before any key press, each of these controls is surrounded by background, so no ring is
    // drawn.
    for (const wchar_t* name : {L"first", L"edit", L"box", L"page0"}) {
        EXPECT_TRUE(ringAround(host, window, name, kBackground)) << utf8(name);
    }

    host.pressKey(window, Key::Tab);
    EXPECT_TRUE(window.focusRingShown());
    EXPECT_TRUE(ringAround(host, window, L"first", kRingColor));
    host.pressKey(window, Key::Tab);
    EXPECT_TRUE(ringAround(host, window, L"edit", kRingColor));
    // The ring moves with the focus, leaving the previous control plain.
    EXPECT_TRUE(ringAround(host, window, L"first", kBackground));
    // Moving the focus by code while the ring is shown keeps it shown on the new control.
    window.findControl(L"box")->setFocus();
    EXPECT_TRUE(ringAround(host, window, L"box", kRingColor));

    // A mouse press hides the ring even though it also moves the focus.
    ASSERT_TRUE(host.click(window, L"page0"));
    EXPECT_TRUE(window.findControl(L"page0")->isFocused()) << "a click focuses the button";
    EXPECT_FALSE(window.focusRingShown());
    for (const wchar_t* name : {L"first", L"edit", L"box", L"page0"}) {
        EXPECT_TRUE(ringAround(host, window, name, kBackground)) << utf8(name);
    }
    // One key press brings the ring back; BackTab from page0 goes to box.
    host.pressKey(window, Key::BackTab);
    EXPECT_TRUE(ringAround(host, window, L"box", kRingColor));

    // Without a colour in the layout the ring takes the toolkit's own.
    RecordingWindow plain(host);
    std::string xml = kForm;
    // 23 is the length of the removed attribute text, including its leading space.
    xml.erase(xml.find(R"( focuscolor="#FF00FF00")"), 23);
    ASSERT_TRUE(plain.createFromXml(xml));
    plain.updateLayout();
    host.pressKey(plain, Key::Tab);
    EXPECT_TRUE(ringAround(host, plain, L"first", SkinUI::kDefaultFocusColor));
}

// While a modal window runs over it, its owner takes no keys; afterwards it does again.
TEST(Keyboard, OwnerTakesNoKeysWhileAModalWindowRuns) {
    HeadlessHost host;
    RecordingWindow owner(host);
    ASSERT_TRUE(owner.createFromXml(kForm));
    auto* edit = owner.findControl<SkinUI::Edit>(L"edit");
    edit->setFocus();
    RecordingWindow modal(host);
    ASSERT_TRUE(modal.createFromXml(kForm, &owner));
    // Runs once showModal's loop is idle, so every press lands while the modal window is running.
    host.whenIdle([&] {
        // Keys sent to the owner are dropped: its Tab and typing change nothing.
        host.pressKey(owner, Key::Tab);
        host.typeText(owner, L"typed");
        // The modal window takes keys as usual: Tab focuses its first button and Return clicks it.
        host.pressKey(modal, Key::Tab);
        host.pressKey(modal, Key::Return);
        modal.close(0);
    });
    modal.showModal();
    EXPECT_TRUE(edit->isFocused());
    EXPECT_EQ(edit->text(), L"");
    // Closing the modal window logs the close message after the click.
    EXPECT_EQ(modal.log, (Names{L"click first 0",
                                L"message " + std::to_wstring(SkinUI::kCloseMessage) + L" 0"}));
    // With the modal window gone, the same typing reaches the owner's edit.
    host.typeText(owner, L"typed");
    EXPECT_EQ(edit->text(), L"typed");
}

}  // namespace
