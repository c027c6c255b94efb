/*
 * Runs the installation with no window: readSilentOptions turns -silent and -installdir into
 * options, and SilentInstall asks its job for the default folder, runs the checks, configures and
 * starts the job, then follows the events the job posts into queue_ through the sink it was built
 * with. Each message, phase change and outcome becomes one prefixed line on the given stream, and
 * while no event arrives a progress percentage is printed once a second. The network check is
 * waited for on the calling thread before the job starts. Run returns 0 on success and
 * kExitSilentFailed on a refusal or a failed job.
 */
#include "app/silent_install.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>

#include "download/curl_client.h"
#include "download/download_codes.h"
#include "platform/path.h"
#include "platform/text_encoding.h"
#include "settings/command_line_args.h"

namespace {

constexpr wchar_t kSilentKey[] = L"-silent";
constexpr wchar_t kInstallDirKey[] = L"-installdir";
constexpr wchar_t kLinePrefix[] = L"brivano-setup: ";
// The spacing of progress lines while the job sends no events.
constexpr std::chrono::seconds kProgressLinePeriod{1};
// Compared with an event's text to tell a libcurl downloader's codes apart from the others.
constexpr wchar_t kCurlMechanism[] = L"LibCurl";

// A prompt's text on one line: its line breaks become spaces.
std::wstring oneLine(std::wstring text) {
    // "\r\n" is replaced before its parts, so a CRLF pair becomes one space: "a\r\nb" gives "a b",
    // not "a  b".
    for (const wchar_t* lineBreak : {L"\r\n", L"\n", L"\r"}) {
        for (std::size_t at = text.find(lineBreak); at != std::wstring::npos;
             at = text.find(lineBreak, at)) {
            text.replace(at, std::wstring_view(lineBreak).size(), L" ");
        }
    }
    return text;
}

// A folder given relative to where the installer was started from.
std::wstring absoluteFolder(const std::wstring& folder) {
    // The error_code overload does not throw; on failure the folder is kept exactly as given.
    std::error_code error;
    const std::filesystem::path absolute =
        std::filesystem::absolute(platform::nativePath(folder), error);
    return error ? folder : platform::widePath(absolute.string());
}

// An administrator reads a log, not a prompt: a failed download names its code (with libcurl's
// words for the curl downloaders' codes) before the prompt's text, so that a missing package
// reads differently from a dead network.
std::wstring failureLine(const JobEvent& event, const std::wstring& noticeText) {
    // Only DL_CODE_FAIL events carry a download code; any other failure prints the prompt's text
    // alone.
    if (event.code != DL_CODE_FAIL) {
        return noticeText;
    }
    const auto code = static_cast<std::int32_t>(event.value);
    std::wstring line = L"download failed (code " + std::to_wstring(code);
    // Code 7 from "LibCurl" reads "download failed (code 7: <libcurl's text>): <prompt>"; zero,
    // negative codes or another mechanism get no libcurl words.
    if (event.text == kCurlMechanism && code > 0) {
        line += L": " + curlErrorText(code);
    }
    return line + L"): " + noticeText;
}

}  // namespace

SilentOptions readSilentOptions(const std::vector<std::wstring>& arguments) {
    const settings::CommandLineArgs args(arguments);
    SilentOptions options;
    // -silent must be present and true; an empty -installdir is ignored, which leaves installDir
    // empty so that Run uses the default folder.
    options.requested = args.has(kSilentKey) && args.boolean(kSilentKey);
    if (args.has(kInstallDirKey) && !args.text(kInstallDirKey).empty()) {
        options.installDir = absoluteFolder(args.text(kInstallDirKey));
    }
    return options;
}

// The job gets the queue's sink, so every event it raises arrives in queue_ for followTheJob.
SilentInstall::SilentInstall(std::FILE* out) : out_(out), job_(queue_.sink()) {}

int SilentInstall::Run(const std::wstring& installDir) {
    // Asked even for a given folder: the accounts decide the package's flags as well.
    const std::wstring defaultFolder = job_.GetDefaultInstallDir();
    const std::wstring folder = installDir.empty() ? defaultFolder : installDir;
    // On a refusal its text has already been printed and the job is never configured or started.
    if (!passesTheChecks(folder)) {
        return kExitSilentFailed;
    }
    // Shortcuts as the quick installation makes them.
    job_.Configure(folder, true, true);
    job_.Start();
    return followTheJob();
}

bool SilentInstall::passesTheChecks(const std::wstring& folder) {
    // The checks run in order and stop at the first refusal: nothing else running, then the
    // folder, then the network.
    std::optional<JobNotice> refusal;
    if (const std::optional<JobRefusal> running = job_.CheckNothingRuns()) {
        refusal = running->notice;
    } else {
        refusal = job_.PrepareFolder(folder);
    }
    if (!refusal) {
        // Shared with the worker, which may still be leaving set_value when the answer is read.
        const auto answered = std::make_shared<std::promise<std::uint32_t>>();
        std::future<std::uint32_t> answer = answered->get_future();
        // When StartNetworkCheck returns false no answer is awaited and the checks pass; otherwise
        // get() blocks until the worker calls back.
        if (job_.StartNetworkCheck(
                [answered](std::uint32_t state) { answered->set_value(state); })) {
            refusal = job_.OnNetworkChecked(answer.get());
        }
    }
    if (refusal) {
        say(refusal->text);
    }
    return !refusal;
}

int SilentInstall::followTheJob() {
    // The deadline is advanced by the period rather than reset from now, so arriving events do not
    // push the next progress line back.
    auto nextProgressLine = std::chrono::steady_clock::now() + kProgressLinePeriod;
    for (;;) {
        const std::optional<JobEvent> event = queue_.takeUntil(nextProgressLine);
        if (!event) {
            const InstallJob::Phase phase = job_.phase();
            // Progress is printed only while downloading or installing; in other phases a timeout
            // passes silently.
            if (phase == InstallJob::Phase::Downloading || phase == InstallJob::Phase::Installing) {
                say((phase == InstallJob::Phase::Downloading ? L"downloading " : L"installing ") +
                    std::to_wstring(job_.percent()) + L"%");
            }
            nextProgressLine += kProgressLinePeriod;
            continue;
        }
        // The phase is compared across OnPipelineEvent so that a phase announcement comes out
        // before the step's own message.
        const InstallJob::Phase before = job_.phase();
        const JobStep step = job_.OnPipelineEvent(*event);
        if (job_.phase() != before) {
            sayPhase(job_.phase());
        }
        // The loop only ends on Succeeded or Failed; every other step kind waits for the next
        // event.
        switch (step.kind) {
            case JobStep::Kind::Message:
                say(step.notice.text);
                break;
            case JobStep::Kind::Succeeded:
                say(L"installed into " + job_.installRecords().installDir);
                return 0;
            case JobStep::Kind::Failed:
                say(failureLine(*event, step.notice.text));
                return kExitSilentFailed;
            default:
                break;
        }
    }
}

void SilentInstall::sayPhase(InstallJob::Phase phase) {
    switch (phase) {
        case InstallJob::Phase::Uninstalling:
            say(L"removing the earlier version");
            break;
        case InstallJob::Phase::Downloading:
            say(L"downloading the package");
            break;
        case InstallJob::Phase::Installing:
            say(L"installing");
            break;
        // Other phases are not announced.
        default:
            break;
    }
}

void SilentInstall::say(const std::wstring& line) {
    // Each line gets the prefix, has its breaks flattened, is encoded in the ANSI code page and
    // flushed at once, so a log shows it while the job still runs.
    const std::string text =
        platform::encodeText(kLinePrefix + oneLine(line) + L"\n", platform::kCodePageAnsi);
    std::fputs(text.c_str(), out_);
    std::fflush(out_);
}
