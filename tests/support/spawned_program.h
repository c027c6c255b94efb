#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace test_support {

// The full path of a program found on $PATH or in the system folders a root shell would search
// (servers such as nginx and squid live in /usr/sbin, which a user's PATH may lack); the bare
// name when none is found, so that the spawn fails visibly.
inline std::string findProgram(const std::string& name) {
    std::string folders = getenv("PATH") ? getenv("PATH") : "";
    folders += ":/usr/local/sbin:/usr/sbin:/sbin:/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + "/" + name;
        if (end > start && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return name;
}

// A program started without waiting for it: its standard output and error go to a pipe the test
// reads line by line, or to a file. Whatever path a test takes, the destructor kills a program
// that still runs and reaps it, so no server or child outlives its test.
class SpawnedProgram {
public:
    using Clock = std::chrono::steady_clock;
    // Variables to set, or to remove (nullopt), on top of this process's environment.
    using EnvironmentChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

    struct Options {
        EnvironmentChanges environment;
        // Empty: output to a pipe read with readLine(). Otherwise the file it is appended to.
        std::string outputFile;
    };

    explicit SpawnedProgram(const std::vector<std::string>& argv, const Options& options = {}) {
        int outputFd = -1;
        int pipeEnds[2] = {-1, -1};
        if (options.outputFile.empty()) {
            if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
                return;
            }
            output_ = pipeEnds[0];
            outputFd = pipeEnds[1];
        } else {
            outputFd =
                open(options.outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (outputFd < 0) {
                return;
            }
        }
        std::vector<std::string> environment = changedEnvironment(options.environment);
        std::vector<char*> envp;
        for (std::string& entry : environment) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        std::vector<char*> args;
        for (const std::string& argument : argv) {
            args.push_back(const_cast<char*>(argument.c_str()));
        }
        args.push_back(nullptr);
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            // Only system calls from here to exec: the parent may have other threads. A test
            // process that dies without its destructors (a crash, a harness timeout) takes the
            // program with it instead of leaving a server on a port.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) {
                _exit(127);
            }
            const int input = open("/dev/null", O_RDONLY);
            dup2(input, STDIN_FILENO);
            dup2(outputFd, STDOUT_FILENO);
            dup2(outputFd, STDERR_FILENO);
            execve(args[0], args.data(), envp.data());
            _exit(127);
        }
        close(outputFd);
        if (pid_ > 0) {
            // A pidfd can be waited for with a deadline; the pid cannot be reused before the
            // reaping waitpid, so this names our child. (glibc 2.36's <sys/pidfd.h> declares
            // pidfd_open without C linkage, hence the system call.)
            pidFd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
        }
    }

    ~SpawnedProgram() {
        if (running()) {
            kill(pid_, SIGKILL);
        }
        reap(-1);
        if (output_ >= 0) {
            close(output_);
        }
        if (pidFd_ >= 0) {
            close(pidFd_);
        }
    }
    SpawnedProgram(const SpawnedProgram&) = delete;
    SpawnedProgram& operator=(const SpawnedProgram&) = delete;

    bool started() const { return pid_ > 0 && pidFd_ >= 0; }
    pid_t pid() const { return pid_; }
    bool running() { return started() && !status_ && !waitEnded(Clock::now()); }

    void signal(int number) {
        if (running()) {
            kill(pid_, number);
        }
    }

    // The next line of output without its line end; nothing at the end of the output or when the
    // deadline passes first (readLine may then be called again).
    std::optional<std::string> readLine(Clock::time_point deadline) {
        for (;;) {
            const std::size_t end = pending_.find('\n');
            if (end != std::string::npos) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return line;
            }
            if (output_ < 0 || outputEnded_) {
                if (pending_.empty()) {
                    return std::nullopt;
                }
                return std::exchange(pending_, {});
            }
            pollfd ready{output_, POLLIN, 0};
            const int waited = poll(&ready, 1, millisecondsUntil(deadline));
            if (waited == 0) {
                return std::nullopt;
            }
            if (waited < 0 && errno != EINTR) {
                outputEnded_ = true;
                continue;
            }
            char buffer[4096];
            const ssize_t got = read(output_, buffer, sizeof buffer);
            if (got > 0) {
                pending_.append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                outputEnded_ = true;
            }
        }
    }

    // The wait status (as waitpid gives it) once the program has ended; nothing when it still
    // runs at the deadline.
    std::optional<int> waitEnded(Clock::time_point deadline) {
        if (!status_ && started()) {
            pollfd ended{pidFd_, POLLIN, 0};
            while (poll(&ended, 1, millisecondsUntil(deadline)) < 0 && errno == EINTR) {
            }
            if (ended.revents != 0) {
                reap(0);
            }
        }
        return status_;
    }

    // Sends `number`, gives the program `grace` to end, then kills it. The wait status.
    int stop(int number, std::chrono::milliseconds grace) {
        signal(number);
        if (!waitEnded(Clock::now() + grace)) {
            signal(SIGKILL);
        }
        reap(-1);
        return status_.value_or(-1);
    }

private:
    static int millisecondsUntil(Clock::time_point deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }

    static std::vector<std::string> changedEnvironment(const EnvironmentChanges& changes) {
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            const std::string name = text.substr(0, text.find('='));
            bool changed = false;
            for (const auto& change : changes) {
                changed = changed || change.first == name;
            }
            if (!changed) {
                environment.push_back(text);
            }
        }
        for (const auto& [name, value] : changes) {
            if (value) {
                environment.push_back(name + "=" + *value);
            }
        }
        return environment;
    }

    // Reaps the program once it has ended; with -1 (after a SIGKILL) waits for that.
    void reap(int waitFlags) {
        if (pid_ <= 0 || status_) {
            return;
        }
        int status = 0;
        pid_t reaped = -1;
        do {
            reaped = waitpid(pid_, &status, waitFlags < 0 ? 0 : WNOHANG);
        } while (reaped < 0 && errno == EINTR);
        if (reaped == pid_) {
            status_ = status;
        }
    }

    pid_t pid_ = -1;
    int pidFd_ = -1;
    int output_ = -1;
    bool outputEnded_ = false;
    std::string pending_;
    std::optional<int> status_;
};

// Runs a program to its end, with a limit: the wait status (-1 when it had to be killed at the
// limit) and everything it printed.
struct ProgramRun {
    int status = -1;
    std::string output;
    bool succeeded() const { return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};
inline ProgramRun runWithin(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
    const auto deadline = SpawnedProgram::Clock::now() + limit;
    SpawnedProgram program(argv);
    ProgramRun run;
    while (const std::optional<std::string> line = program.readLine(deadline)) {
        run.output += *line + "\n";
    }
    if (program.waitEnded(deadline)) {
        run.status = program.stop(SIGKILL, std::chrono::milliseconds(0));
    }
    return run;
}

}  // namespace test_support
