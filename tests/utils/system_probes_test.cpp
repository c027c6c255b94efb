/*
 * Tests for the Utils system probes: finding a running process by name, packing the network state
 * into one number, counting disk space, recognising administrators and the console user, preparing
 * the installer's private temporary folder, creating folder trees and making GUID strings. Tests
 * that need real processes start them through SpawnedProcess, which kills and reaps each one on
 * scope exit. Tests that change the effective user or the mount table do so inside runInChild, so
 * the test process keeps its own identity and view. TempFolder and ScopedEnv give each test a
 * private folder and a temporary environment.
 */
#include "utils/system_probes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/debug_output.h"
#include "platform/path.h"
#include "platform/text_encoding.h"
#include "support/program_run.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

// Passed to posix_spawn, so each spawned program inherits the test's current environment.
extern char** environ;

namespace {

using test_support::runInChild;
using test_support::ScopedEnv;
using test_support::TempFolder;
namespace fs = std::filesystem;

// Permission bits plus the setuid, setgid and sticky bits, so comparing against 0700 also fails
// when any of those extra bits is set.
constexpr mode_t kPermissionBits = 07777;
constexpr mode_t kPrivateMode = 0700;
// CreateDirectoryTree accepts paths of up to this many wide units and refuses longer ones.
constexpr std::size_t kMaxPathUnits = 260;
// Exit code a child returns when the system cannot host the test; the parent turns it into a skip.
constexpr int kSkipExitCode = 77;

// The tests pass only ASCII text, so the wide string has one unit per byte; the folder-tree test
// checks this before relying on unit counts.
std::wstring wide(const std::string& text) {
    return platform::widePath(text);
}

// A started program, killed and reaped when the test is done with it. posix_spawn returns only
// after the exec, so /proc already shows the new image.
class SpawnedProcess {
public:
    // argv is taken by value because posix_spawn wants mutable char pointers, and these strings
    // outlive the call. If pipe2 fails, pid_ stays 0 and the callers' ASSERT_GT catches it.
    SpawnedProcess(const std::string& program, std::vector<std::string> argv) {
        // The script variant waits on a read from this pipe, so killing the shell leaves nothing.
        if (pipe2(input_, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child reads the pipe as its stdin; dup2 clears close-on-exec on the copy, while
        // O_CLOEXEC closes both original ends in the child.
        posix_spawn_file_actions_adddup2(&actions, input_[0], STDIN_FILENO);
        std::vector<char*> args;
        for (std::string& arg : argv) {
            args.push_back(arg.data());
        }
        args.push_back(nullptr);
        // posix_spawn leaves pid_ unspecified on failure, so it is reset to 0 to keep the
        // destructor from killing a random pid.
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, args.data(), environ) != 0) {
            pid_ = 0;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    // SIGKILL followed by waitpid leaves no zombie, so later /proc scans no longer see this
    // process.
    ~SpawnedProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : input_) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
    SpawnedProcess(const SpawnedProcess&) = delete;
    SpawnedProcess& operator=(const SpawnedProcess&) = delete;

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = 0;
    // -1 marks an end that was never opened, and the destructor closes only opened ends.
    int input_[2] = {-1, -1};
};

TEST(FindProcessIdTest, FindsRunningProgramsByImageArgumentAndScriptName) {
    const TempFolder folder;
    const std::string suffix = std::to_string(getpid());
    // Longer than the kernel's 15-byte short name, so the script match has to use the prefix.
    const std::string imageName = "brivano-probe-image-" + suffix;
    const std::string argvName = "brivano-probe-argv0-" + suffix;
    const std::string scriptName = "brivano-probe-script-" + suffix;
    const std::string image = folder.file(imageName);
    // A private copy of sleep under a unique name, so only this process has that image file name.
    fs::copy_file("/bin/sleep", image);
    fs::permissions(image, fs::perms::owner_all);
    const std::string script = folder.write(scriptName, "#!/bin/sh\nread line\n");
    fs::permissions(script, fs::perms::owner_all);

    // The argv[0] directory does not exist; only its base name is expected to match.
    const SpawnedProcess sleeper(image, {"/some/where/" + argvName, "30"});
    // The kernel runs the shell as the image, so this match can only come from the script named on
    // the #! command line.
    const SpawnedProcess shell(script, {script});
    ASSERT_GT(sleeper.pid(), 0);
    ASSERT_GT(shell.pid(), 0);

    const struct {
        const char* name;
        std::string executable;
        pid_t expected;
    } cases[] = {
        {"image file name", imageName, sleeper.pid()},
        {"argv[0] base name", argvName, sleeper.pid()},
        {"script run through its #! line", scriptName, shell.pid()},
        {"letter case differs", "BRIVANO-probe-image-" + suffix, 0},
        {"a path is not a name", image, 0},
        {"nobody runs it", "brivano-probe-missing-" + suffix, 0},
        {"empty name", "", 0},
    };
    // An expected value of 0 means no process should be found; the mismatched-case row shows that
    // names are compared case-sensitively.
    for (const auto& row : cases) {
        EXPECT_EQ(Utils::FindProcessId(wide(row.executable)),
                  static_cast<std::uint32_t>(row.expected))
            << row.name;
    }
}

// Processes end and are reaped between the scan opening their files and reading them; the scan
// skips them instead of failing.
TEST(FindProcessIdTest, ProcessesEndingDuringTheScanAreSkipped) {
    // While the scans run, a second thread keeps starting and killing sleep processes, so some
    // vanish halfway through a scan.
    std::atomic<bool> scanning{true};
    std::thread churn([&scanning] {
        while (scanning) {
            // The object dies at the end of each loop pass, so each process lives only briefly
            // before it is killed and reaped.
            const SpawnedProcess shortLived("/bin/sleep", {"sleep", "30"});
        }
    });
    for (int scan = 0; scan < 1000; ++scan) {
        EXPECT_NO_THROW(Utils::FindProcessId(L"brivano-probe-nobody"));
    }
    scanning = false;
    churn.join();
}

// The result keeps the connectivity bits in the low 16 bits and a status in the high half: 1
// without connectivity, 2 with connectivity but no internet, 0 with internet. For example, 0x20020
// is status 2 over connectivity 0x20. An unanswered query gives 0 and logs nothing.
TEST(CheckNetworkTest, CombinesConnectivityAndStatusAndLogsTheReason) {
    using platform::NetworkState;
    const struct {
        const char* name;
        std::optional<NetworkState> answer;
        std::uint32_t expected;
        const wchar_t* logged;  // nullptr: nothing is logged
    } cases[] = {
        {"network cannot be asked", std::nullopt, 0, nullptr},
        {"no connectivity", NetworkState{0, false}, 0x10000, L"GetConnectivity 0"},
        {"local network only", NetworkState{platform::kConnectivityIpv4LocalNetwork, false},
         0x20020, L"get_IsConnectedToInternet:0"},
        {"internet over both families",
         NetworkState{platform::kConnectivityIpv4Internet | platform::kConnectivityIpv6Internet,
                      true},
         0x440, nullptr},
    };
    for (const auto& row : cases) {
        // A fresh capture for each row, so a row sees only the lines its own call wrote.
        const platform::DebugOutputCapture capture;
        EXPECT_EQ(Utils::CheckNetwork([&row] { return row.answer; }), row.expected) << row.name;
        const std::vector<std::wstring> lines = capture.lines();
        if (row.logged == nullptr) {
            EXPECT_TRUE(lines.empty()) << row.name;
            continue;
        }
        ASSERT_EQ(lines.size(), 1u) << row.name;
        EXPECT_NE(lines[0].find(L"(Utils::CheckNetwork)"), std::wstring::npos) << row.name;
        EXPECT_TRUE(lines[0].ends_with(std::wstring(L": ") + row.logged)) << row.name;
    }
}

// Checks on the real machine that status and connectivity agree with the rules above; a result of
// 0 is accepted because the query may have no answer.
TEST(CheckNetworkTest, MachineAnswerIsConsistent) {
    const std::uint32_t result = Utils::CheckNetwork();
    const std::uint32_t connectivity = result & 0xFFFF;
    const std::uint32_t status = result >> 16;
    const std::uint32_t internetBits =
        platform::kConnectivityIpv4Internet | platform::kConnectivityIpv6Internet;
    if (connectivity == 0) {
        EXPECT_TRUE(result == 0 || status == 1) << std::hex << result;
    } else if ((connectivity & internetBits) != 0) {
        EXPECT_EQ(status, 0u) << std::hex << result;
    } else {
        EXPECT_EQ(status, 2u) << std::hex << result;
    }
}

// The expected total is f_blocks times f_frsize from statvfs. A path that does not exist yet must
// report the space of the filesystem that would hold it.
TEST(HardDiskManagerTest, CountsSpaceOfAFolderAndOfItsNotYetCreatedSubfolder) {
    const TempFolder folder;
    struct statvfs expected {};
    ASSERT_EQ(statvfs(folder.path().c_str(), &expected), 0);
    const std::uint64_t expectedTotal =
        static_cast<std::uint64_t>(expected.f_blocks) * expected.f_frsize;

    for (const std::string& path : {folder.path().string(), folder.file("not/yet/there")}) {
        Utils::HardDiskManager disk;
        // A manager that has not checked anything yet reports zero.
        EXPECT_EQ(disk.totalBytes(), 0u);
        ASSERT_TRUE(disk.CheckFreeSpace(wide(path))) << path;
        EXPECT_EQ(disk.totalBytes(), expectedTotal) << path;
        EXPECT_GT(disk.totalFreeBytes(), 0u) << path;
        EXPECT_LE(disk.freeBytesToCaller(), disk.totalFreeBytes()) << path;
        EXPECT_LE(disk.totalFreeBytes(), disk.totalBytes()) << path;
    }
}

// A failed check leaves the counts from the last successful one and logs the errno; a path below a
// plain file gives ENOTDIR.
TEST(HardDiskManagerTest, FailureKeepsCountsAndLogsTheSystemError) {
    const TempFolder folder;
    const std::string file = folder.write("plain-file", "x");
    Utils::HardDiskManager disk;
    ASSERT_TRUE(disk.CheckFreeSpace(wide(folder.path().string())));
    const std::uint64_t total = disk.totalBytes();

    const platform::DebugOutputCapture capture;
    EXPECT_FALSE(disk.CheckFreeSpace(wide(file + "/below-a-file")));
    EXPECT_EQ(disk.totalBytes(), total);
    const std::vector<std::wstring> lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(L"(Utils::HardDiskManager::CheckFreeSpace)"), std::wstring::npos);
    EXPECT_TRUE(lines[0].ends_with(L": HardDiskManager::CheckFreeSpace FAIL code=" +
                                   std::to_wstring(ENOTDIR) + L"\r\n"))
        << lines[0];
}

// The expected answer is whether the effective uid is 0; unknown and empty account names are never
// administrators.
TEST(AccountsTest, AdministratorsAreRootAndTheAdminGroups) {
    EXPECT_EQ(Utils::IsAdminGroupMember(), geteuid() == 0);
    EXPECT_TRUE(Utils::IsAdminUser(L"root"));
    EXPECT_FALSE(Utils::IsAdminUser(L"nobody"));
    EXPECT_FALSE(Utils::IsAdminUser(L"brivano-no-such-account"));
    EXPECT_FALSE(Utils::IsAdminUser(L""));
}

TEST(AccountsTest, OtherEffectiveUserIsNoAdministrator) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to change the effective user";
    }
    // The lambda runs in a child process, and the bytes it writes to out become run.output. Codes
    // 2 and 3 tell a failed seteuid apart from a failed write.
    const test_support::ChildRun run = runInChild([](int out) {
        constexpr uid_t kNobodyUid = 65534;
        if (seteuid(kNobodyUid) != 0) {
            return 2;
        }
        const char answer = Utils::IsAdminGroupMember() ? '1' : '0';
        return write(out, &answer, 1) == 1 ? 0 : 3;
    });
    EXPECT_EQ(run.exitCode(), 0);
    EXPECT_EQ(run.output, "0");
}

TEST(AccountsTest, MemberOfAnAdministratorGroupIsAdministrator) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to mount a group file";
    }
    const TempFolder folder;
    const test_support::ChildRun run = runInChild([&folder](int out) {
        // A private mount namespace, so the planted group file is seen by this child alone.
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return kSkipExitCode;
        }
        // Each group's gid is 60000 plus the file's length so far, which keeps the gids distinct.
        // For example, "root:x:0:\n" is 10 bytes, so sudo gets 60010 and wheel gets 60024.
        std::string groups = "root:x:0:\n";
        for (const char* admin : {"sudo", "wheel", "admin"}) {
            // Only the member of the last one may pass: every group name has to be asked.
            groups += std::string(admin) + ":x:" + std::to_string(60000 + groups.size()) +
                      (std::string(admin) == "admin" ? ":nobody\n" : ":\n");
        }
        const std::string file = folder.write("group", groups);
        // The bind mount covers /etc/group only inside this child's namespace.
        if (mount(file.c_str(), "/etc/group", nullptr, MS_BIND, nullptr) != 0) {
            return kSkipExitCode;
        }
        // Booleans print as 1 or 0, so "10" means nobody, a member of admin, passes and daemon, a
        // member of none, fails.
        const std::string answer = std::to_string(Utils::IsAdminUser(L"nobody")) +
                                   std::to_string(Utils::IsAdminUser(L"daemon"));
        return write(out, answer.data(), answer.size()) == 2 ? 0 : 1;
    });
    if (run.exitCode() == kSkipExitCode) {
        GTEST_SKIP() << "needs a private mount namespace";
    }
    EXPECT_EQ(run.exitCode(), 0);
    EXPECT_EQ(run.output, "10");
}

// The order tested is: a non-empty SUDO_USER wins; otherwise a numeric PKEXEC_UID is mapped to its
// account name (65534 becomes nobody); otherwise the real user's name is used.
TEST(AccountsTest, ConsoleUserComesFromSudoThenPkexecThenTheRealUser) {
    const std::string realUser = "root";  // the tests run as root here; checked below
    if (getuid() != 0) {
        GTEST_SKIP() << "expects the real user to be root";
    }
    const struct {
        const char* name;
        std::optional<std::string> sudoUser;
        std::optional<std::string> pkexecUid;
        std::wstring expected;
    } cases[] = {
        {"sudo caller", "alice", "65534", L"alice"},
        {"empty sudo caller is no caller", "", "65534", L"nobody"},
        {"pkexec caller", std::nullopt, "65534", L"nobody"},
        {"pkexec uid that is no number", std::nullopt, "12abc", wide(realUser)},
        {"nobody called us", std::nullopt, std::nullopt, wide(realUser)},
    };
    for (const auto& row : cases) {
        // Each optional sets its variable, or unsets it when empty, for this row only.
        const ScopedEnv env{{"SUDO_USER", row.sudoUser}, {"PKEXEC_UID", row.pkexecUid}};
        // Starting from a sentinel proves that the call overwrites the name.
        std::wstring name = L"unchanged";
        EXPECT_TRUE(Utils::GetConsoleUserName(name)) << row.name;
        EXPECT_EQ(name, row.expected) << row.name;
    }
}

// Points TMPDIR at a fresh folder. base_ must be declared before env_ and usual_, which are built
// from it.
class InstallerTempDirTest : public ::testing::Test {
protected:
    TempFolder base_;
    const ScopedEnv env_{{"TMPDIR", base_.path().string()}};
    const std::string usual_ =
        base_.file("~PeltaTemp.92482B06FB471E17-" + std::to_string(geteuid()));

    // lstat does not follow links, so a planted symbolic link fails the S_ISDIR check.
    static void expectPrivateFolder(const std::wstring& path) {
        ASSERT_TRUE(path.ends_with(L"/")) << platform::utf8FromWide(path);
        struct stat info {};
        ASSERT_EQ(lstat(platform::nativePath(path).c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & kPermissionBits, kPrivateMode);
        EXPECT_EQ(info.st_uid, geteuid());
    }
};

TEST_F(InstallerTempDirTest, CreatesPrivateFolderOnceAndReusesIt) {
    const std::wstring first = Utils::GetInstallerTempDir();
    EXPECT_EQ(first, wide(usual_ + "/"));
    expectPrivateFolder(first);
    const std::string marker = usual_ + "/marker";
    // The marker shows that the second call keeps the existing folder's contents instead of
    // recreating it.
    std::ofstream(marker) << "kept";
    EXPECT_EQ(Utils::GetInstallerTempDir(), first);
    EXPECT_TRUE(fs::exists(marker));
}

// A planted link or an open folder at the usual name must be passed over for another folder
// directly under base_. With the trailing slash, two parent_path steps lead from "base/x/" to
// "base".
TEST_F(InstallerTempDirTest, PlantedFolderIsRefusedForAFreshOne) {
    const TempFolder elsewhere;
    const struct {
        const char* name;
        void (*plant)(const std::string& usual, const std::string& target);
    } cases[] = {
        {"symbolic link to a private folder",
         [](const std::string& usual, const std::string& target) {
             fs::create_directory_symlink(target, usual);
         }},
        {"folder others may enter",
         [](const std::string& usual, const std::string&) {
             fs::create_directory(usual);
             chmod(usual.c_str(), 0755);
         }},
    };
    // The link target is made private, so only the link itself can be the reason for refusing it.
    chmod(elsewhere.path().c_str(), kPrivateMode);
    for (const auto& row : cases) {
        // Clears the previous row's folder or link before planting this row's.
        fs::remove_all(usual_);
        row.plant(usual_, elsewhere.path().string());
        const std::wstring path = Utils::GetInstallerTempDir();
        EXPECT_NE(path, wide(usual_ + "/")) << row.name;
        EXPECT_EQ(test_support::pathOf(path).parent_path().parent_path(), base_.path()) << row.name;
        expectPrivateFolder(path);
    }
}

TEST(CreateDirectoryTreeTest, CreatesEveryLevelAndRefusesWhatCannotBeOne) {
    const TempFolder folder;
    const std::string file = folder.write("plain-file", "x");
    const std::string root = folder.path().string();
    // Exactly at the limit, and one unit over it: the latter must not touch the disk.
    const std::string atLimit = root + "/" + std::string(kMaxPathUnits - root.size() - 1, 'a');
    const std::string overLimit = root + "/" + std::string(kMaxPathUnits - root.size(), 'b');
    const struct {
        const char* name;
        std::string path;
        bool expected;
    } cases[] = {
        {"nested levels", root + "/a/b/c", true}, {"trailing separator", root + "/d/e/", true},
        {"existing folder", root, true},          {"file in the way", file + "/sub", false},
        {"file as the last level", file, false},  {"260 units", atLimit, true},
        {"261 units", overLimit, false},
    };
    for (const auto& row : cases) {
        ASSERT_EQ(wide(row.path).size(), row.path.size()) << row.name;
        EXPECT_EQ(Utils::CreateDirectoryTree(wide(row.path)), row.expected) << row.name;
        if (row.expected) {
            EXPECT_TRUE(fs::is_directory(row.path)) << row.name;
        }
    }
    // Refusing the over-long path must leave nothing on disk.
    EXPECT_FALSE(fs::exists(overLimit));
}

TEST(NewGuidStringTest, ThirtyTwoHexDigitsWithTheThirdGroupInLowerCase) {
    // The version nibble (4) leads the third group.
    const std::wregex shape(L"[0-9A-F]{12}4[0-9a-f]{3}[0-9A-F]{16}");
    const std::wstring first = Utils::NewGuidString();
    const std::wstring second = Utils::NewGuidString();
    EXPECT_TRUE(std::regex_match(first, shape)) << platform::utf8FromWide(first);
    EXPECT_TRUE(std::regex_match(second, shape)) << platform::utf8FromWide(second);
    // Two calls must not return the same string.
    EXPECT_NE(first, second);
}

}  // namespace
