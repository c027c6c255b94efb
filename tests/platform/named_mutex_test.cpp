/*
 * Checks that a named mutex from tryAcquire is held by one process at a time: across a move, after
 * its holder is killed, and while programs started by the holder keep running. Each test points
 * both XDG_RUNTIME_DIR and TMPDIR at its own temporary folder, so every lock file lands there.
 * Other processes are probed by running acquire in a forked child and reading its exit code, which
 * is 0 when that child got the mutex. A holder gives the mutex up when its optional is reset.
 */
#include "platform/named_mutex.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "support/program_run.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace {

using test_support::runInChild;
using test_support::ScopedEnv;
using test_support::TempFolder;

constexpr wchar_t kName[] = L"TestMutex";
constexpr wchar_t kFallback[] = L"named-mutex-test";

// Points the runtime folder at a private temporary folder for the test and restores it after.
class NamedMutexTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(folder_.path().empty()) << "no temporary folder"; }

    static std::optional<platform::NamedMutex> acquire() {
        return platform::NamedMutex::tryAcquire(kName, kFallback);
    }

    // Whether a separate process can take the mutex right now.
    static bool otherProcessCanAcquire() {
        // The child's mutex, if it got one, is a temporary that ends with the full expression, so
        // a successful probe does not keep the mutex taken.
        return runInChild([](int) { return acquire() ? 0 : 1; }).exitCode() == 0;
    }

    TempFolder folder_;
    // env_ is declared after folder_ so that folder_ is already built when its path is read here;
    // members are initialised in declaration order.
    ScopedEnv env_{{"XDG_RUNTIME_DIR", folder_.path()}, {"TMPDIR", folder_.path()}};
};

TEST_F(NamedMutexTest, HeldByOneProcessUntilReleased) {
    std::optional<platform::NamedMutex> held = acquire();
    ASSERT_TRUE(held);
    EXPECT_FALSE(otherProcessCanAcquire());

    // A moved-from mutex releases nothing; the new owner still holds it.
    std::optional<platform::NamedMutex> movedTo(std::move(*held));
    held.reset();
    EXPECT_FALSE(otherProcessCanAcquire());

    movedTo.reset();
    EXPECT_TRUE(otherProcessCanAcquire());
    struct stat info {};
    EXPECT_EQ(stat(folder_.file("TestMutex.lock").c_str(), &info), 0) << "lock file stays";
}

TEST_F(NamedMutexTest, LivesInTheFallbackFolderWithoutAPrivateRuntimeDir) {
    // TMPDIR still points at the test folder, so the fallback lock is created there, under a
    // folder named from kFallback and the effective uid (uid 1000 gives
    // named-mutex-test-1000/TestMutex.lock).
    unsetenv("XDG_RUNTIME_DIR");
    std::optional<platform::NamedMutex> held = acquire();
    ASSERT_TRUE(held);
    struct stat info {};
    const std::string lockFile =
        folder_.file("named-mutex-test-" + std::to_string(geteuid()) + "/TestMutex.lock");
    EXPECT_EQ(stat(lockFile.c_str(), &info), 0);
    EXPECT_FALSE(otherProcessCanAcquire());
}

TEST_F(NamedMutexTest, KilledHolderReleasesIt) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // A raw fork instead of runInChild keeps the holder alive, holding the mutex, until it is
    // killed; the pipe tells the parent when the holder's acquire has finished.
    const pid_t holder = fork();
    if (holder == 0) {
        std::optional<platform::NamedMutex> held = acquire();
        const char byte = held ? 'y' : 'n';
        (void)!write(ready[1], &byte, 1);
        for (;;) {
            pause();
        }
    }
    close(ready[1]);
    char byte = 0;
    // The parent closed its write end, so if the holder dies without writing, read returns 0 and
    // the assertion fails instead of hanging.
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    EXPECT_EQ(byte, 'y');
    EXPECT_FALSE(acquire());

    // SIGKILL runs no destructors in the holder, so the release can only come from the process
    // ending; waitpid makes sure it has ended before the next acquire.
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_TRUE(acquire());
}

TEST_F(NamedMutexTest, ProgramsStartedByTheHolderDoNotInheritIt) {
    std::optional<platform::NamedMutex> held = acquire();
    ASSERT_TRUE(held);
    // The started program blocks reading its stdin until we close the other end; the exec pipe
    // reaches end of file once the exec has happened (its write end is close-on-exec).
    int stdinPipe[2];
    int execPipe[2];
    // dup2 clears close-on-exec on the descriptor it creates, so cat keeps its stdin while every
    // other pipe end closes at exec.
    ASSERT_EQ(pipe2(stdinPipe, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(execPipe, O_CLOEXEC), 0);
    const pid_t child = fork();
    if (child == 0) {
        dup2(stdinPipe[0], STDIN_FILENO);
        execl("/bin/cat", "cat", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(stdinPipe[0]);
    close(execPipe[1]);
    char byte = 0;
    EXPECT_EQ(read(execPipe[0], &byte, 1), 0);
    close(execPipe[0]);

    // cat is still running, blocked on its stdin, when the mutex is released, so the probe shows
    // whether cat holds an inherited lock.
    held.reset();
    EXPECT_TRUE(otherProcessCanAcquire()) << "the started program still holds the lock";

    // Closing the last write end gives cat end of file, so it exits 0 and waitpid reaps it.
    close(stdinPipe[1]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
