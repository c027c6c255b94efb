#pragma once

#include <filesystem>
#include <string>

#include "support/temp_folder.h"

namespace test_support {

// A script of tests/fixtures/packages, as the runners are given a program: a full wide path.
inline std::wstring packageFixture(const std::string& name) {
    return widePathOf(std::filesystem::path(__FILE__).parent_path().parent_path() / "fixtures" /
                      "packages" / name);
}

}  // namespace test_support
