#pragma once

#include <locale.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

// Install folder names that once crashed the installer or could: what goes through the process
// locale breaks on all of them in the C locale.
struct FolderCase {
    const char* name;
    std::wstring folder;  // a name for one folder, without separators
};

inline std::vector<FolderCase> unusualFolderNames() {
    // 200 UTF-16 units: 20 Chinese characters, two emoji (two units each) and letters, 244 bytes
    // in UTF-8, just inside the 255 bytes a file name may take.
    const std::wstring longName =
        std::wstring(20, L'\u957F') + L"\U0001F4F7\U0001F4F7" + std::wstring(176, L'a');
    return {
        {"Chinese with a space", L"\u76EE\u6807 \u6587\u4EF6\u5939"},
        {"emoji", L"\U0001F4F7 Photos"},
        {"200 UTF-16 units", longName},
    };
}

// The locales the installer must work under: the bare C locale a service starts with, its UTF-8
// twin, and a Chinese desktop's (scripts/install-deps generates it).
inline std::vector<std::string> installerLocales() {
    return {"C", "C.UTF-8", "zh_CN.UTF-8"};
}

// The variables that select a process's locale, set so that the given one wins.
inline std::vector<std::pair<const char*, std::optional<std::string>>> localeVariables(
    const std::string& name) {
    return {{"LANG", name},
            {"LC_ALL", std::nullopt},
            {"LC_CTYPE", std::nullopt},
            {"LC_MESSAGES", std::nullopt},
            {"LANGUAGE", std::nullopt}};
}

inline bool localeAvailable(const std::string& name) {
    const locale_t locale = newlocale(LC_ALL_MASK, name.c_str(), nullptr);
    if (locale == nullptr) {
        return false;
    }
    freelocale(locale);
    return true;
}

}  // namespace test_support
