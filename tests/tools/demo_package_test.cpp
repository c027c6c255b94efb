/*
 * Runs the demo package program as a child process and checks each of its roles: writing itself
 * out with --write, being installed through CInstaller, being removed through CUninstaller, and
 * refusing any other arguments. writePackage produces a package file, and install and uninstall
 * drive the pipeline classes and return the events their PipelineRecorder captured. listing and
 * modeOf take snapshots of the file tree and of permission bits, so a test can show what a run
 * changed or that it changed nothing. Each test or loop row works in its own TempFolder, and the
 * install rows also set their environment through ScopedEnv.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "download/pipeline_recorder.h"
#include "install/install_codes.h"
#include "install/installer.h"
#include "install/uninstaller.h"
#include "platform/text_encoding.h"
#include "support/program_run.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using test_support::ChildRun;
using test_support::Event;
using test_support::PipelineRecorder;
using test_support::runProgram;
using test_support::TempFolder;

// Path of the built demo package program, supplied by the build as a define.
constexpr char kDemoPackage[] = BRIVANO_DEMO_PACKAGE_PATH;
// From this size on the multi-part downloader fetches a package in two parts.
constexpr std::uintmax_t kMinPackageBytes = 21ull << 20;
// Name the package is written under unless a caller picks another.
constexpr char kPackageName[] = "__Package_BrivanoPhotoEditor.exe";

// The exit code is only checked with EXPECT, so the path is returned even when the write failed.
std::string writePackage(const TempFolder& temp, const std::string& name = kPackageName) {
    const std::string path = temp.file(name);
    const ChildRun run = runProgram(kDemoPackage, {"--write=" + path});
    EXPECT_EQ(run.exitCode(), 0) << run.output;
    return path;
}

// Compared block by block: the packages are too large to read a byte at a time in a sanitizer
// build.
bool sameBytes(const std::string& left, const std::string& right) {
    // 1 MiB per read: a 21 MiB package takes about 22 rounds instead of millions of single-byte
    // reads.
    constexpr std::size_t kBlockBytes = 1 << 20;
    std::ifstream first(left, std::ios::binary);
    std::ifstream second(right, std::ios::binary);
    std::string a(kBlockBytes, '\0');
    std::string b(kBlockBytes, '\0');
    while (first && second) {
        first.read(a.data(), static_cast<std::streamsize>(a.size()));
        second.read(b.data(), static_cast<std::streamsize>(b.size()));
        // Unequal gcounts catch files of different lengths. After a short last read, the buffer
        // tails still hold the previous block, which already compared equal in both buffers, so
        // comparing the whole buffers stays correct.
        if (first.gcount() != second.gcount() || a != b) {
            return false;
        }
    }
    // When a file is an exact multiple of 1 MiB, the loop makes one more pass that reads 0 bytes
    // into both buffers and sets eof. A stream that stopped for any other reason makes this false.
    return first.eof() && second.eof();
}

unsigned modeOf(const std::string& path) {
    struct stat status {};
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits, so
    // 0755 can be compared directly. A failed stat gives 0, which never matches 0755.
    return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Every entry below the folder with its size (folders as -1), to show that nothing changed.
std::map<std::string, std::intmax_t> listing(const fs::path& folder) {
    std::map<std::string, std::intmax_t> entries;
    std::error_code error;
    // The error_code overload leaves a missing folder as an empty map instead of throwing.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder, error)) {
        // Keys are full path strings. Directories and any other non-regular entries are recorded
        // as -1.
        entries[entry.path().string()] =
            entry.is_regular_file() ? static_cast<std::intmax_t>(entry.file_size()) : -1;
    }
    return entries;
}

std::vector<Event> install(const std::string& package, const std::string& folder) {
    PipelineRecorder recorder;
    {
        // The installer lives only inside this scope, so it has been destroyed before the
        // recorder's events are taken.
        CInstaller installer(recorder.callback(), platform::wideFromUtf8(package),
                             platform::wideFromUtf8(folder));
        installer.SetFlags({true, true, false, true});
        installer.Start();
    }
    return recorder.events();
}

// Like install, but the runner takes the uninstaller to run and the folder to remove, with no
// flags.
std::vector<Event> uninstall(const std::string& uninstaller, const std::string& folder) {
    PipelineRecorder recorder;
    {
        CUninstaller runner(recorder.callback(), platform::wideFromUtf8(uninstaller),
                            platform::wideFromUtf8(folder));
        runner.Start();
    }
    return recorder.events();
}

// Where the pipeline puts the old uninstaller before running it: a temporary folder, here with
// a blank in its name, under the copy's name.
std::string copyUninstaller(const TempFolder& temp, const std::string& source) {
    // The blank in "my temp" makes the uninstaller's own path need quoting.
    fs::create_directories(temp.path() / "my temp");
    const fs::path copy = temp.path() / "my temp" / "BrivanoPhotoEditor_un_asa.exe";
    // Overwriting lets one test copy an uninstaller into the same temp folder more than once.
    fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
    return copy.string();
}

// The second write, under another name, shows that the output is byte-for-byte the same each time.
TEST(DemoPackage, WritesALargeExecutableTheSameEachTime) {
    const TempFolder temp;
    const std::string package = writePackage(temp);
    writePackage(temp, "again.exe");
    // 21 << 20 is 22020096 bytes, 21 MiB.
    EXPECT_GE(fs::file_size(package), kMinPackageBytes);
    EXPECT_EQ(modeOf(package), 0755u);
    EXPECT_TRUE(sameBytes(package, temp.file("again.exe")));
    // A folder that cannot take the file fails, and leaves no temporary file behind.
    const ChildRun refused = runProgram(kDemoPackage, {"--write=" + temp.file("missing/p.exe")});
    // Exit code 1 marks a failed write, as opposed to 2 for bad usage (see
    // PrintsUsageForAnythingElse).
    EXPECT_EQ(refused.exitCode(), 1);
    EXPECT_NE(refused.output.find("cannot write"), std::string::npos) << refused.output;
    // Only the package and again.exe remain: the write neither created the "missing" folder nor
    // left a partial file.
    EXPECT_EQ(listing(temp.path()).size(), 2u);
}

TEST(DemoPackage, InstallsThroughTheInstallerAndUninstallsThroughTheUninstaller) {
    struct Case {
        const char* name;
        bool installerWroteSetIni;
        std::string startUrl;  // in the environment the installer passes on; empty: unset
    };
    const Case cases[] = {
        {"LeavesTheInstallersSetIni", true, ""},
        {"RemovesTheEmptiedFolderAndNamesTheStartPage", false, "http://127.0.0.1:9/converter"},
    };
    for (const Case& row : cases) {
        const TempFolder temp;
        // LAUNCH_LOG points into this row's temp folder, so the launch proof read below belongs to
        // this row.
        const test_support::ScopedEnv env{
            {"BRIVANO_DEMO_START_URL",
             row.startUrl.empty() ? std::nullopt : std::optional<std::string>(row.startUrl)},
            {"BRIVANO_DEMO_LAUNCH_LOG", temp.file("launched.log")}};
        const std::string package = writePackage(temp);
        // Missing, nested, with a blank and Chinese in its path.
        const std::string folder = temp.file("Brivano 照片") + "/Photo Editor";
        const std::string product = folder + "/BrivanoPhotoEditor.exe";
        const std::string uninstEp = folder + "/uninst.ep";
        // Progress must step through 0, 0.1, 0.4, 0.7 and 1.0 in this order, followed by the three
        // path reports.
        std::vector<Event> expected{{IST_CODE_START, 0.0, L""},
                                    {IST_CODE_PROGRESS, 0.0, L""},
                                    {IST_CODE_PROGRESS, 0.1, L""},
                                    {IST_CODE_PROGRESS, 0.4, L""},
                                    {IST_CODE_PROGRESS, 0.7, L""},
                                    {IST_CODE_PROGRESS, 1.0, L""},
                                    {IST_CODE_INST_PATH, 0.0, platform::wideFromUtf8(folder)},
                                    {IST_CODE_EXE_PATH, 0.0, platform::wideFromUtf8(product)},
                                    {IST_CODE_UNINST_EP, 0.0, platform::wideFromUtf8(uninstEp)}};
        // A start URL event is expected only when the environment variable was set, and it comes
        // just before the startup style.
        if (!row.startUrl.empty()) {
            expected.push_back({IST_CODE_START_URL, 0.0, platform::wideFromUtf8(row.startUrl)});
        }
        expected.push_back({IST_CODE_STARTUP_STYLE, 2.0, L""});
        expected.push_back({INSTALL_SUCCESS, 0.0, L""});
        // The comparison covers codes, values and texts, so the reported paths must match the wide
        // form of the UTF-8 paths exactly.
        EXPECT_EQ(install(package, folder), expected) << row.name;
        EXPECT_EQ(modeOf(product), 0755u) << row.name;
        EXPECT_EQ(modeOf(uninstEp), 0755u) << row.name;

        // The installed product is run directly; it must print its name and version and exit 0.
        const ChildRun editor = runProgram(product);
        EXPECT_EQ(editor.exitCode(), 0) << row.name;
        EXPECT_NE(editor.output.find("Brivano 照片编辑器 (BrivanoPhotoEditor) 1.0.0"),
                  std::string::npos)
            << editor.output;
        // The proof of a launch that a product started with its output on /dev/null leaves.
        EXPECT_TRUE(temp.read("launched.log").starts_with("launched " + product + " pid "))
            << row.name << ": " << temp.read("launched.log");

        // In the first row, a 10-byte set.ini is put into the install folder before uninstalling,
        // so the uninstaller has to leave both that file and its folder.
        if (row.installerWroteSetIni) {
            temp.write("Brivano 照片/Photo Editor/set.ini", "[Install]\n");
        }
        // The uninstaller runs as a copy of the installed uninst.ep placed outside the install
        // folder, and its progress must go 0, 0.1, 0.6, 1.0 before success.
        EXPECT_EQ(uninstall(copyUninstaller(temp, uninstEp), folder),
                  (std::vector<Event>{{UNIST_CODE_PROGRESS, 0.0, L""},
                                      {UNIST_CODE_PROGRESS, 0.1, L""},
                                      {UNIST_CODE_PROGRESS, 0.6, L""},
                                      {UNIST_CODE_PROGRESS, 1.0, L""},
                                      {UNIST_CODE_SUCCESS, 0.0, L""}}))
            << row.name;
        std::map<std::string, std::intmax_t> left;
        if (row.installerWroteSetIni) {
            left[folder] = -1;
            // "[Install]\n" is 9 characters plus the newline, so 10 bytes.
            left[folder + "/set.ini"] = 10;
        }
        // In the second row the expected map is empty. listing yields nothing both when the parent
        // is left empty and when it is gone, so either outcome passes.
        EXPECT_EQ(listing(temp.file("Brivano 照片")), left) << row.name;
        // Uninstalling must not touch the package the product was installed from.
        EXPECT_TRUE(fs::exists(package)) << row.name;
    }
}

TEST(DemoPackage, InstallReportsAFolderItCannotUse) {
    const TempFolder temp;
    const std::string package = writePackage(temp);
    // A regular file in the way means no folder can be created beneath it.
    temp.write("a file", "not a folder");
    // Without a folder the installer leaves "/D=" out altogether.
    for (const std::string& folder : {std::string(), temp.file("a file") + "/Photo Editor"}) {
        const auto before = listing(temp.path());
        const std::vector<Event> events = install(package, folder);
        // Three events, the last being IST_CODE_FAIL with value 1000 and a non-empty message.
        ASSERT_EQ(events.size(), 3u) << folder;
        EXPECT_EQ(events.back().code, IST_CODE_FAIL) << folder;
        EXPECT_EQ(events.back().value, 1000.0) << folder;
        EXPECT_FALSE(events.back().text.empty()) << folder;
        // The failed install must create nothing anywhere under the temp folder.
        EXPECT_EQ(listing(temp.path()), before) << folder;
    }
}

TEST(DemoPackage, UninstallerLeavesAFolderWithoutTheProductAlone) {
    struct Case {
        const char* name;
        bool folderExists;
        std::vector<std::pair<std::string, std::string>> files;  // name, content
    };
    const Case cases[] = {
        {"MissingFolder", false, {}},
        {"EmptyFolder", true, {}},
        // Same names, but none of them carries the product's trailer.
        {"StrangersUnderTheProductsNames",
         true,
         {{"BrivanoPhotoEditor.exe", "#!/bin/sh\n"}, {"uninst.ep", "x"}, {"notes.txt", "keep"}}},
    };
    for (const Case& row : cases) {
        const TempFolder temp;
        const std::string folder = temp.file("Photo Editor");
        // The MissingFolder row leaves the folder uncreated, so the uninstaller is aimed at a path
        // that does not exist.
        if (row.folderExists) {
            fs::create_directory(folder);
        }
        for (const auto& [name, content] : row.files) {
            temp.write("Photo Editor/" + name, content);
        }
        // The demo package itself acts as the uninstaller here, so no install is needed to get
        // one.
        const std::string uninstaller = copyUninstaller(temp, kDemoPackage);
        const auto before = listing(temp.path());
        const std::vector<Event> events = uninstall(uninstaller, folder);
        // Exactly two events are expected, ending in UNIST_CODE_ERROR, and the error text must
        // contain the folder's path.
        ASSERT_EQ(events.size(), 2u) << row.name;
        EXPECT_EQ(events.back().code, UNIST_CODE_ERROR) << row.name;
        EXPECT_NE(events.back().text.find(platform::wideFromUtf8(folder)), std::wstring::npos)
            << row.name;
        // Nothing may be deleted, including the files that only share the product's names.
        EXPECT_EQ(listing(temp.path()), before) << row.name;
    }
    // An empty folder argument names no installation either.
    const TempFolder temp;
    // Only the last event's code is checked in this case.
    const std::vector<Event> events = uninstall(copyUninstaller(temp, kDemoPackage), "");
    EXPECT_EQ(events.back().code, UNIST_CODE_ERROR);
}

TEST(DemoPackage, PrintsUsageForAnythingElse) {
    const std::vector<std::vector<std::string>> cases = {
        {"--help"}, {}, {"--write="}, {"--bogus"}, {"--write=/tmp/p.exe", "extra"}};
    for (const std::vector<std::string>& arguments : cases) {
        const ChildRun run = runProgram(kDemoPackage, arguments);
        // Exit code 2 and the usage line for every case, including the explicit --help.
        EXPECT_EQ(run.exitCode(), 2) << testing::PrintToString(arguments);
        EXPECT_NE(run.output.find("usage: demo-package"), std::string::npos) << run.output;
    }
}

}  // namespace
