/*
 * Hands pipeline events from any worker thread to one owner thread through a locked FIFO; the sink
 * copies the borrowed text before queuing it.
 */
#include "job/job_event_queue.h"

#include <utility>

PipelineCallback JobEventQueue::sink() {
    return [this](std::int32_t code, double value, const wchar_t* text) {
        // A null text is queued as empty.
        post(JobEvent{code, value, text != nullptr ? text : L""});
    };
}

void JobEventQueue::post(JobEvent event) {
    {
        const std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    // Notified after the lock is released, so the woken owner does not block on it at once.
    posted_.notify_one();
}

JobEvent JobEventQueue::take() {
    std::unique_lock lock(mutex_);
    posted_.wait(lock, [this] { return !events_.empty(); });
    return popOldest();
}

std::optional<JobEvent> JobEventQueue::takeUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    if (!posted_.wait_until(lock, deadline, [this] { return !events_.empty(); })) {
        return std::nullopt;
    }
    return popOldest();
}

JobEvent JobEventQueue::popOldest() {
    JobEvent event = std::move(events_.front());
    events_.pop_front();
    return event;
}
