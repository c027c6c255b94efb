/*
 * Splits a Windows-style command line into a program and arguments, then starts that program with
 * posix_spawn. The child's standard input and output are on fresh close-on-exec pipes and its
 * standard error goes to /dev/null. splitCommandLine feeds spawn, which turns each part into
 * native bytes, builds argv, sets the file actions and signal attributes, and hands the parent's
 * pipe ends to a SpawnedChild. That object owns the pid, the read end of the child's output and
 * the write end of its input. readOutput polls and reads the output, hasEnded and waitForEnd reap
 * the child, and release closes both ends before a non-blocking reap.
 */
#include "platform/spawned_child.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>

#include "platform/path.h"
#include "platform/spawn_handles.h"
#include "platform/text_encoding.h"

// The parent's environment, handed to the child as it is.
extern char** environ;

namespace platform {

namespace {

constexpr std::wstring_view kBlanks = L" \t";
// Matched case-sensitively and only where an argument starts, so a quoted "/D=..." is split as
// usual.
constexpr std::wstring_view kRestOfLinePrefixes[] = {L"/D=", L"_?="};
// A file with any one of these bits set is left alone by makeRunnable.
constexpr mode_t kAnyExecBits = S_IXUSR | S_IXGRP | S_IXOTH;

bool isBlank(wchar_t c) {
    return kBlanks.find(c) != std::wstring_view::npos;
}

// Closes the ends that were not handed over, on every path out of the spawn.
struct Pipe {
    // -1 marks an end that is closed or was taken, so the destructor skips it.
    int ends[2] = {-1, -1};

    ~Pipe() {
        for (const int fd : ends) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
    // O_CLOEXEC keeps both ends out of any program spawned meanwhile; the child gets its copies
    // only through dup2.
    bool open() { return pipe2(ends, O_CLOEXEC) == 0; }
    int readEnd() const { return ends[0]; }
    int writeEnd() const { return ends[1]; }
    // Taking an end leaves -1 behind, so the Pipe no longer closes what the SpawnedChild now owns.
    int takeReadEnd() { return std::exchange(ends[0], -1); }
    int takeWriteEnd() { return std::exchange(ends[1], -1); }
};

// A package that came over the network has no exec bits; it is ours to run all the same.
void makeRunnable(const std::string& program) {
    struct stat info {};
    if (stat(program.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        (info.st_mode & kAnyExecBits) == 0) {
        // Keeps the existing permission bits, the special bits included, and adds only the owner's
        // exec bit; a failing stat or chmod is not reported here.
        chmod(program.c_str(), (info.st_mode & 07777) | S_IXUSR);
    }
}

// With SIGCHLD ignored the kernel reaps our children itself and waitpid can never see them end.
void restoreChildSignal() {
    struct sigaction current {};
    // Only an ignored SIGCHLD is reset; a handler the program installed is kept.
    if (sigaction(SIGCHLD, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        sigemptyset(&byDefault.sa_mask);
        sigaction(SIGCHLD, &byDefault, nullptr);
    }
}

}  // namespace

CommandLineParts splitCommandLine(std::wstring_view line) {
    CommandLineParts parts;
    std::size_t at = 0;
    // Example: "C:\a b\setup.exe" /S gives the program C:\a b\setup.exe, and scanning goes on
    // after the closing quote.
    if (!line.empty() && line[0] == L'"') {
        const std::size_t close = line.find(L'"', 1);
        // Without a closing quote the program runs to the end of the line and no arguments remain.
        parts.program = line.substr(1, close == std::wstring_view::npos ? line.npos : close - 1);
        at = close == std::wstring_view::npos ? line.size() : close + 1;
    } else {
        while (at < line.size() && !isBlank(line[at])) {
            ++at;
        }
        parts.program = line.substr(0, at);
    }

    while (true) {
        while (at < line.size() && isBlank(line[at])) {
            ++at;
        }
        if (at >= line.size()) {
            break;
        }
        const std::wstring_view rest = line.substr(at);
        bool restOfLine = false;
        for (const std::wstring_view prefix : kRestOfLinePrefixes) {
            restOfLine = restOfLine || rest.starts_with(prefix);
        }
        if (restOfLine) {
            // The rest is kept verbatim, quotes and trailing blanks included, as the last
            // argument.
            parts.arguments.emplace_back(rest);
            break;
        }

        std::wstring argument;
        bool quoted = false;
        while (at < line.size() && (quoted || !isBlank(line[at]))) {
            // Backslashes count only before a double quote: four then a quote give two backslashes
            // and the quote toggles quoting; three then a quote give one backslash and a literal
            // quote; before anything else all are kept.
            if (line[at] == L'\\') {
                std::size_t backslashes = 0;
                while (at < line.size() && line[at] == L'\\') {
                    ++backslashes;
                    ++at;
                }
                if (at < line.size() && line[at] == L'"') {
                    argument.append(backslashes / 2, L'\\');
                    if (backslashes % 2 == 1) {
                        argument.push_back(L'"');
                        ++at;
                    }
                } else {
                    argument.append(backslashes, L'\\');
                }
            } else if (line[at] == L'"') {
                // Inside quotes "" yields one literal quote and quoting goes on; a lone quote
                // opens or closes quoting without being copied, so a"b c"d is the one argument ab
                // cd.
                if (quoted && at + 1 < line.size() && line[at + 1] == L'"') {
                    argument.push_back(L'"');
                    at += 2;
                } else {
                    quoted = !quoted;
                    ++at;
                }
            } else {
                argument.push_back(line[at]);
                ++at;
            }
        }
        // A token that was entered is pushed even when empty, so "" alone gives an empty argument.
        parts.arguments.push_back(std::move(argument));
    }
    return parts;
}

std::optional<SpawnedChild> SpawnedChild::spawn(std::wstring_view commandLine) {
    const CommandLineParts parts = splitCommandLine(commandLine);
    // A blank line or one starting with a blank or tab gives an empty program and starts nothing.
    if (parts.program.empty()) {
        return std::nullopt;
    }
    const std::string program = nativePath(parts.program);
    // argv[0] is the native program path, the same string that is executed; arguments are encoded
    // in the ANSI code page.
    std::vector<std::string> arguments{program};
    for (const std::wstring& argument : parts.arguments) {
        arguments.push_back(encodeText(argument, kCodePageAnsi));
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        // argv points into `arguments`, which must stay alive and unresized until posix_spawn
        // returns.
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    Pipe output;
    Pipe input;
    // On an early return the Pipe destructors close every end opened so far.
    if (!output.open() || !input.open()) {
        return std::nullopt;
    }

    SpawnFileActions files;
    // dup2 clears close-on-exec on the copies; every other descriptor of ours stays behind, the
    // named mutex and the other run's pipes included.
    if (posix_spawn_file_actions_adddup2(&files.actions, input.readEnd(), STDIN_FILENO) != 0 ||
        posix_spawn_file_actions_adddup2(&files.actions, output.writeEnd(), STDOUT_FILENO) != 0 ||
        posix_spawn_file_actions_addopen(&files.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0) !=
            0 ||
        posix_spawn_file_actions_addclosefrom_np(&files.actions, STDERR_FILENO + 1) != 0) {
        return std::nullopt;
    }

    SpawnAttributes attributes;
    if (!setChildSignals(attributes)) {
        return std::nullopt;
    }

    // Done right before the spawn so that hasEnded and waitForEnd can reap this child; the setting
    // stays in effect afterwards.
    restoreChildSignal();
    // Before the spawn, since posix_spawn needs an exec bit to start the file.
    makeRunnable(program);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &files.actions, &attributes.attributes, argv.data(),
                    environ) != 0) {
        return std::nullopt;
    }
    // Only on success do the parent's ends leave the Pipes; the child's ends are closed here by
    // the Pipe destructors, so readOutput sees end of output once the child closes its copy.
    return SpawnedChild(pid, output.takeReadEnd(), input.takeWriteEnd());
}

// The moved-from object keeps -1 everywhere, so its destructor neither closes nor reaps anything.
SpawnedChild::SpawnedChild(SpawnedChild&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      outputFd_(std::exchange(other.outputFd_, -1)),
      inputFd_(std::exchange(other.inputFd_, -1)) {}

SpawnedChild& SpawnedChild::operator=(SpawnedChild&& other) noexcept {
    if (this != &other) {
        // The child held so far is released first: its pipes are closed and it is reaped only if
        // it has already ended.
        release();
        pid_ = std::exchange(other.pid_, -1);
        outputFd_ = std::exchange(other.outputFd_, -1);
        inputFd_ = std::exchange(other.inputFd_, -1);
    }
    return *this;
}

SpawnedChild::~SpawnedChild() {
    release();
}

void SpawnedChild::release() {
    closeOutput();
    if (inputFd_ >= 0) {
        close(inputFd_);
        inputFd_ = -1;
    }
    // A non-blocking reap: a child that still runs is neither waited for nor killed.
    hasEnded();
}

void SpawnedChild::closeOutput() {
    if (outputFd_ >= 0) {
        close(outputFd_);
        outputFd_ = -1;
    }
}

SpawnedChild::Output SpawnedChild::readOutput(std::string& bytes, std::size_t maxBytes,
                                              int timeoutMs) {
    bytes.clear();
    if (outputFd_ < 0) {
        return Output::Ended;
    }
    pollfd request{outputFd_, POLLIN, 0};
    const int ready = poll(&request, 1, timeoutMs);
    // A timeout or an interrupted poll gives Nothing, and the caller may call again.
    if (ready == 0 || (ready < 0 && errno == EINTR)) {
        return Output::Nothing;
    }
    if (ready < 0) {
        closeOutput();
        return Output::Ended;
    }
    // poll also answers a hang-up or error, so the read below tells data (got > 0) from end of
    // output (got 0).
    bytes.resize(maxBytes);
    ssize_t got = -1;
    do {
        got = read(outputFd_, bytes.data(), maxBytes);
    } while (got < 0 && errno == EINTR);
    // 0 is end of file once every write end is closed; any other read error also ends output for
    // good.
    if (got <= 0) {
        bytes.clear();
        closeOutput();
        return Output::Ended;
    }
    // Example: maxBytes 4096 with 100 bytes ready leaves `bytes` at 100 bytes.
    bytes.resize(static_cast<std::size_t>(got));
    return Output::Data;
}

bool SpawnedChild::hasEnded() {
    if (pid_ < 0) {
        return true;
    }
    int status = 0;
    pid_t reaped = -1;
    do {
        // WNOHANG returns 0 while the child runs; a reaped child and an error such as ECHILD both
        // count as ended.
        reaped = waitpid(pid_, &status, WNOHANG);
    } while (reaped < 0 && errno == EINTR);
    if (reaped == 0) {
        return false;
    }
    pid_ = -1;
    return true;
}

void SpawnedChild::waitForEnd() {
    if (pid_ < 0) {
        return;
    }
    int status = 0;
    pid_t reaped = -1;
    do {
        reaped = waitpid(pid_, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    // Reset even when waitpid failed, so later calls return at once; the exit status is not kept.
    pid_ = -1;
}

}  // namespace platform
