/*
 * Each crash runs in a forked child that installs the crash handler with a reporter writing one
 * byte to a pipe, then crashes; the parent counts the bytes as reports and decodes the wait
 * status. runCrashingChild turns off core files, puts the pipe at the fixed descriptor the
 * reporters write to, installs the handler with the reporter and timeout, and calls the crash
 * function. The first test expects exactly one report and death by the signal the crash raises.
 * The second gives a reporter that never returns and a one-second timeout, and still expects one
 * report and SIGSEGV.
 */
#include "platform/crash_handler.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "support/program_run.h"

namespace {

// The reporter is a plain function pointer, so it finds its pipe at a fixed descriptor number
// that each crashing child sets up.
constexpr int kReportFd = 100;

// One byte per call, so the number of bytes the parent reads is the number of reports; the write
// result is dropped because a crashing child has nothing to do about a failure.
void reportByte() {
    const char byte = 'r';
    (void)!write(kReportFd, &byte, 1);
}

// After reporting it waits for signals forever with none blocked, so only a signal sent to the
// process, such as the timeout alarm, can end it.
void reportThenHang() {
    reportByte();
    sigset_t nothingBlocked;
    sigemptyset(&nothingBlocked);
    for (;;) {
        sigsuspend(&nothingBlocked);
    }
}

// UBSan would stop at the null store itself; the fault is what this test is about.
__attribute__((no_sanitize("undefined"))) void writeThroughNull() {
    // Both volatile qualifiers keep the compiler from proving the pointer null or dropping the
    // store, so the write really faults.
    volatile int* volatile target = nullptr;
    *target = 1;
}

int recurseForever(int depth, int limit) {
    // A volatile 1 KiB frame read back after the recursive call stops the compiler from turning
    // the recursion into a loop, so each level takes real stack.
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth == limit) {
        return 0;
    }
    return recurseForever(depth + 1, limit) + frame[0];
}

void overflowStack() {
    // Volatile hides the INT_MAX limit from the optimiser; the stack runs out long before depth
    // gets there.
    volatile int limit = INT_MAX;
    recurseForever(0, limit);
}

void overflowWorkerStack() {
    std::thread worker([] {
        // The worker makes a CrashStack of its own before overflowing, and the case expects a
        // report and SIGSEGV from a thread's stack as from the main one.
        platform::CrashStack crashStack;
        overflowStack();
    });
    worker.join();
}

void throwIt() {
    throw std::runtime_error("unhandled");
}

// An exception leaving a noexcept function makes C++ call std::terminate, whose default aborts,
// hence SIGABRT in the table.
void throwThroughNoexcept() noexcept {
    throwIt();
}

struct Outcome {
    int reports = 0;
    int status = 0;
};

Outcome runCrashingChild(void (*crash)(), platform::CrashReporter reporter,
                         unsigned reportTimeoutSec = platform::kCrashReportTimeoutSec) {
    const test_support::ChildRun run = test_support::runInChild([&](int reportPipe) {
        // A zero core-size limit keeps the deliberate crashes from writing core files.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        dup2(reportPipe, kReportFd);
        platform::installCrashHandler(reporter, reportTimeoutSec);
        crash();
        return 0;
    });
    // Report count is the byte count of the pipe output; status is the raw wait status for
    // WIFSIGNALED and WTERMSIG.
    return {static_cast<int>(run.output.size()), run.status};
}

TEST(CrashHandler, ReportsOnceThenDiesOfTheOriginalSignal) {
    struct Case {
        const char* label;
        void (*crash)();
        int signal;
    };
    const Case cases[] = {
        {"null write", writeThroughNull, SIGSEGV},
        {"abort", std::abort, SIGABRT},
        {"terminate", throwThroughNoexcept, SIGABRT},
        {"main thread stack overflow", overflowStack, SIGSEGV},
        {"worker stack overflow", overflowWorkerStack, SIGSEGV},
        {"SIGBUS", [] { raise(SIGBUS); }, SIGBUS},
        {"SIGILL", [] { raise(SIGILL); }, SIGILL},
        {"SIGFPE", [] { raise(SIGFPE); }, SIGFPE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Outcome outcome = runCrashingChild(c.crash, reportByte);
        EXPECT_EQ(outcome.reports, 1);
        ASSERT_TRUE(WIFSIGNALED(outcome.status)) << "status " << outcome.status;
        EXPECT_EQ(WTERMSIG(outcome.status), c.signal) << strsignal(WTERMSIG(outcome.status));
    }
}

TEST(CrashHandler, HangingReporterIsCutOffByTheAlarm) {
    const Outcome outcome = runCrashingChild(writeThroughNull, reportThenHang, 1);
    EXPECT_EQ(outcome.reports, 1);
    ASSERT_TRUE(WIFSIGNALED(outcome.status));
    EXPECT_EQ(WTERMSIG(outcome.status), SIGSEGV);
}

}  // namespace
