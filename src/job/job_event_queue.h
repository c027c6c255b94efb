#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "download/downloader.h"
#include "job/job_event.h"

// Carries the pipeline's events from its workers to an owner without a window (the silent
// installer, pipeline-run), in the order they were sent, as the window's message queue does for
// the window. Outlives the job whose sink it is.
class JobEventQueue {
public:
    // The sink to give the job: copies each event and queues it. Any thread.
    PipelineCallback sink();

    // The oldest event, once there is one.
    JobEvent take();
    // The oldest event, or nothing when none came before the deadline.
    std::optional<JobEvent> takeUntil(std::chrono::steady_clock::time_point deadline);

private:
    void post(JobEvent event);
    // With the lock held and an event queued.
    JobEvent popOldest();

    // Workers post, the owner's thread takes.
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<JobEvent> events_;
};
