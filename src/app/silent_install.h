#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "job/install_job.h"
#include "job/job_event_queue.h"

// Exit code of an unattended installation that did not install.
inline constexpr int kExitSilentFailed = 1;

// "-silent=true" asks for an unattended installation; "-installdir=FOLDER" names its folder.
struct SilentOptions {
    bool requested = false;
    std::wstring installDir;  // empty: the folder the window would offer
};

SilentOptions readSilentOptions(const std::vector<std::wstring>& arguments);

// The installation for administrators: the window's job, its checks, records and reports, without
// a window or a display. It never launches the product and opens no web page. What happens goes
// to `out` as plain lines: one per milestone, one with the progress every second, and the text a
// failure would have shown in its prompt.
class SilentInstall {
public:
    explicit SilentInstall(std::FILE* out);
    SilentInstall(const SilentInstall&) = delete;
    SilentInstall& operator=(const SilentInstall&) = delete;

    // Installs into installDir (or the default folder when it is empty); 0 once installed,
    // kExitSilentFailed when a check refused the start or the job failed.
    int Run(const std::wstring& installDir);

private:
    bool passesTheChecks(const std::wstring& folder);
    int followTheJob();
    void sayPhase(InstallJob::Phase phase);
    void say(const std::wstring& line);

    std::FILE* out_;
    // Declared before the job, whose workers post into it until the job is gone.
    JobEventQueue queue_;
    InstallJob job_;
};
