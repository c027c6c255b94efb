/*
 * Checks the path helpers: separator conversion, joining and splitting, conversion between wide
 * and native paths, locating the running program, case-insensitive lookup, existence checks,
 * folder normalisation and climbing to the nearest existing folder. Most tests are tables, where
 * each row gives an input and its expected results, and the message streamed after each check
 * names the input that failed. Tests that need real files create them in a TempFolder. One test
 * starts a copy of this test program filtered to that same test, and an environment variable tells
 * the copy to take the other role.
 */
#include "platform/path.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/text_encoding.h"
#include "support/temp_folder.h"

namespace platform {
namespace {

TEST(Path, ComposesAndSplitsWithThePlatformSeparator) {
    EXPECT_EQ(toPlatformSeparators(L"C:\\A\\b.ini"), L"C:/A/b.ini");
    // Backslashes become slashes one for one; everything else, including a leading separator, is
    // kept as written.
    EXPECT_EQ(toPlatformSeparators(L"\\__Package_X.exe"), L"/__Package_X.exe");

    struct JoinCase {
        std::wstring folder;
        std::wstring name;
        std::wstring expected;
    };
    // joinPath leaves exactly one separator between the parts: trailing separators of the folder
    // and leading ones of the name collapse, so "/a//" plus "/b" gives "/a/b", and an empty folder
    // yields the name unchanged.
    const JoinCase joins[] = {
        {L"/a", L"b", L"/a/b"}, {L"/a/", L"b", L"/a/b"},  {L"/a//", L"/b", L"/a/b"},
        {L"/", L"b", L"/b"},    {L"a", L"b/c", L"a/b/c"}, {L"", L"b", L"b"},
    };
    for (const JoinCase& c : joins) {
        EXPECT_EQ(joinPath(c.folder, c.name), c.expected) << c.folder << L" + " << c.name;
    }

    struct SplitCase {
        std::wstring path;
        std::wstring parent;
        std::wstring name;
    };
    // Repeated separators before the name are dropped from the parent ("/a//b" gives "/a"); the
    // root is its own parent with an empty name, and a bare name has an empty parent.
    const SplitCase splits[] = {
        {L"/a/b.ini", L"/a", L"b.ini"},
        {L"/a", L"/", L"a"},
        {L"a/b", L"a", L"b"},
        {L"b.ini", L"", L"b.ini"},
        {L"/a//b", L"/a", L"b"},
        {L"/", L"/", L""},
        {L"", L"", L""},
    };
    for (const SplitCase& c : splits) {
        EXPECT_EQ(parentFolder(c.path), c.parent) << c.path;
        EXPECT_EQ(fileNameOf(c.path), c.name) << c.path;
    }
}

TEST(Path, NativePathRoundTripsThroughTheAnsiCharset) {
    // The expected bytes are only correct for UTF-8, so on any other charset the test is skipped
    // instead of failed.
    if (ansiCharset() != "UTF-8") {
        GTEST_SKIP() << "ANSI charset here is " << ansiCharset();
    }
    EXPECT_EQ(nativePath(L"/tmp/\u4E2D\u6587.ini"), "/tmp/\xE4\xB8\xAD\xE6\x96\x87.ini");
    EXPECT_EQ(widePath("/tmp/\xE4\xB8\xAD\xE6\x96\x87.ini"), L"/tmp/\u4E2D\u6587.ini");
}

TEST(Path, ModulePathIsTheRunningTestProgram) {
    const std::wstring path = modulePath();
    EXPECT_TRUE(path.ends_with(L"/platform_tests")) << path;
    EXPECT_TRUE(fileExists(path));
}

// Once the program file is replaced (a self-update) the kernel appends " (deleted)" to
// /proc/self/exe. A copy of this test program deletes itself and reports what it sees.
TEST(Path, ModulePathOfADeletedProgramHasNoSuffix) {
    constexpr const char* kReportVariable = "BRIVANO_PATH_TEST_REPORT";
    // Only the copy started below has this variable set: it deletes its own program file, writes
    // what modulePath reports afterwards into the report file, and returns.
    if (const char* report = getenv(kReportVariable)) {
        ASSERT_EQ(unlink(nativePath(modulePath()).c_str()), 0);
        std::ofstream(report) << nativePath(modulePath());
        return;
    }
    const test_support::TempFolder folder;
    const std::string copy = folder.file("platform_tests");
    // The copy is the program that gets deleted, so the real test program stays in place.
    std::filesystem::copy_file(nativePath(modulePath()), copy);
    const std::string command = std::string(kReportVariable) + "=" + folder.file("report") + " " +
                                copy +
                                " --gtest_filter=Path.ModulePathOfADeletedProgramHasNoSuffix"
                                " >/dev/null 2>&1";
    // The copy's output is discarded, so a nonzero status is the only sign that its unlink or its
    // own checks failed.
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(folder.read("report"), copy);
    EXPECT_FALSE(std::filesystem::exists(copy));
}

TEST(Path, FindFileNoCaseReturnsTheSpellingOnDisk) {
    const test_support::TempFolder folder;
    folder.write("Set.ini", "");
    folder.write("\xC3\x84rger.txt", "");  // "Ärger.txt"
    const std::wstring dir = widePath(folder.path().string());

    struct Case {
        std::wstring asked;
        std::wstring found;
    };
    // Matching ignores case beyond ASCII as well; a name with no match comes back in the spelling
    // that was asked for, joined to the folder.
    const Case cases[] = {
        {L"set.ini", L"Set.ini"},
        {L"SET.INI", L"Set.ini"},
        {L"\u00E4RGER.TXT", L"\u00C4rger.txt"},
        {L"missing.ini", L"missing.ini"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(findFileNoCase(dir, c.asked), dir + L"/" + c.found) << c.asked;
    }
    // A folder that does not exist is no error: the asked name is simply appended to it.
    EXPECT_EQ(findFileNoCase(dir + L"/none", L"set.ini"), dir + L"/none/set.ini");
}

TEST(Path, FileExistsForFilesAndFolders) {
    const test_support::TempFolder folder;
    const std::wstring dir = widePath(folder.path().string());
    folder.write("a.ini", "x");
    EXPECT_TRUE(fileExists(dir + L"/a.ini"));
    EXPECT_TRUE(fileExists(dir));
    EXPECT_FALSE(fileExists(dir + L"/b.ini"));
}

// Two spellings of one folder compare equal on their text alone, whatever characters they hold;
// empty never names a folder.
TEST(Path, NormalFolderMakesSpellingsOfOneFolderEqual) {
    struct Case {
        std::wstring path;
        std::wstring normal;
        bool absolute;
    };
    // Repeated and trailing separators and "." parts are dropped, and ".." removes the part before
    // it. At the root ".." stops ("/a/../../b" gives "/b"); in a relative path a leading ".." is
    // kept, and a path that cancels out entirely becomes ".".
    const Case cases[] = {
        {L"/a/b", L"/a/b", true},
        {L"/a/b/", L"/a/b", true},
        {L"//a///b//", L"/a/b", true},
        {L"/a/./b/../c", L"/a/c", true},
        {L"/..", L"/", true},
        {L"/a/../../b", L"/b", true},
        {L"/", L"/", true},
        {L"a/b/..", L"a", false},
        {L"a/..", L".", false},
        {L"../a/./", L"../a", false},
        {L"./..", L"..", false},
        {L"", L"", false},
        {L"/tmp/目标 文件夹/./", L"/tmp/目标 文件夹", true},
        {L"/tmp/📷/x/..", L"/tmp/📷", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normalFolder(c.path), c.normal) << c.path;
        EXPECT_EQ(isAbsolutePath(c.path), c.absolute) << c.path;
    }

    // Folders are compared by their normalised text only, so a difference in case counts, a
    // relative path never matches an absolute one, and an empty path matches nothing, not even
    // another empty one.
    EXPECT_TRUE(sameFolder(L"/tmp/目标", L"/tmp//目标/"));
    EXPECT_TRUE(sameFolder(L"/a/b", L"/a/c/../b"));
    EXPECT_FALSE(sameFolder(L"/a/b", L"/a/B"));
    EXPECT_FALSE(sameFolder(L"/a/b", L"a/b"));
    EXPECT_FALSE(sameFolder(L"", L""));
    EXPECT_FALSE(sameFolder(L"/a", L""));
}

TEST(Path, NearestExistingFolderClimbsToWhatExists) {
    const test_support::TempFolder folder;
    std::filesystem::create_directories(folder.path() / "\xE7\x9B\xAE\xE6\xA0\x87");  // "目标"
    folder.write("a file", "x");
    const std::wstring dir = widePath(folder.path().string());

    struct Case {
        std::wstring path;
        std::wstring nearest;
    };
    // The climb goes up through parents until it finds an existing folder; a regular file on the
    // way does not count, so its folder is returned. An absolute path with nothing existing below
    // the root ends at "/", and a relative or empty path gives empty.
    const Case cases[] = {
        {dir, dir},
        {dir + L"/", dir},
        {dir + L"/目标", dir + L"/目标"},
        {dir + L"/目标/not/yet", dir + L"/目标"},
        {dir + L"/a file/sub", dir},
        {L"/📷-none/deeper", L"/"},
        {L"relative/folder", L""},
        {L"", L""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nearestExistingFolder(c.path), c.nearest) << c.path;
    }
}

}  // namespace
}  // namespace platform
