#pragma once

#include <optional>
#include <string_view>

#include "support/installer_desktop.h"
#include "toolkit/control.h"
#include "toolkit/tab_layout.h"
#include "ui/installer_frame.h"

namespace test_support {

// The main window's layout on the headless host, to tell where on the real window a control
// sits on a given page.
class LayoutProbe : public ui_test::InstallerFrame {
public:
    using InstallerFrame::InstallerFrame;

    std::optional<ScreenPoint> centreOf(std::wstring_view name, int page) {
        auto* tabs = findControl<SkinUI::TabLayout>(L"mainTabLt");
        const SkinUI::Control* control = findControl(name);
        if (tabs == nullptr || control == nullptr || !tabs->selectItem(page, false)) {
            return std::nullopt;
        }
        updateLayout();
        const SkinUI::Point centre = control->rect().centre();
        return ScreenPoint{centre.x, centre.y};
    }
};

}  // namespace test_support
