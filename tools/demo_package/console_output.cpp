#include "demo_package/console_output.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace demo_package {
namespace {

// The pause after each step, so that a person watching the demo sees the bar move; a benchmark
// of the installer sets it to 0 through the environment, since the package's own pace is not the
// installer's.
constexpr std::chrono::milliseconds kDefaultStepPauseMs{50};
constexpr char kStepPauseVariable[] = "BRIVANO_DEMO_STEP_PAUSE_MS";
// The installer passes on a text of at most this many UTF-16 units and an empty one beyond; a
// UTF-8 text never has fewer bytes than units, so a text within this many bytes always arrives.
constexpr std::size_t kMaxTextBytes = 771;
constexpr int kFailedExitCode = 1;

std::chrono::milliseconds stepPause() {
    static const std::chrono::milliseconds pause = [] {
        const char* text = std::getenv(kStepPauseVariable);
        int milliseconds = 0;
        if (text == nullptr ||
            std::from_chars(text, text + std::strlen(text), milliseconds).ec != std::errc() ||
            milliseconds < 0) {
            return kDefaultStepPauseMs;
        }
        return std::chrono::milliseconds(milliseconds);
    }();
    return pause;
}

}  // namespace

void sayLine(std::string_view line) {
    std::string text(line);
    text += '\n';
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t put = write(STDOUT_FILENO, data, left);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return;  // nobody reads any more; the work goes on regardless
        }
        data += put;
        left -= static_cast<std::size_t>(put);
    }
}

void sayProgress(std::string_view fraction) {
    sayLine("Progress=" + std::string(fraction));
    std::this_thread::sleep_for(stepPause());
}

void sayEncoding() {
    sayLine("Encode=UTF8");
    std::this_thread::sleep_for(stepPause());
}

int reportFailure(std::string_view what, const std::string& path, std::error_code error) {
    const std::string reason = error ? " (" + error.message() + ")" : std::string();
    std::string text = std::string(what) + (path.empty() ? "" : ": " + path) + reason;
    if (text.size() > kMaxTextBytes) {
        text = std::string(what) + reason;
    }
    sayLine("Error=" + text);
    return kFailedExitCode;
}

}  // namespace demo_package
