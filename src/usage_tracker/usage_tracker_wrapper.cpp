/*
 * Wraps an owned UsageTracker and sends every track call through the one template `guarded`, which
 * skips the call when no implementation is held and catches any exception it throws. Each track
 * method builds a lambda that captures its arguments by reference and passes a kind label that is
 * used only in the failure message. `setLocale` and `getPrimaryDistinctId` call the implementation
 * directly instead of going through `guarded`.
 */
#include "usage_tracker/usage_tracker_wrapper.h"

#include <iostream>
#include <utility>

namespace pelta::usage {

// Takes ownership of the implementation. A null pointer is accepted and turns every later call
// into a no-op.
UsageTrackerWrapper::UsageTrackerWrapper(std::unique_ptr<UsageTracker> tracker)
    : tracker_(std::move(tracker)) {}

UsageTrackerWrapper::~UsageTrackerWrapper() = default;

// `operation` receives the implementation by reference and is called at once, so the references
// its lambda captured are still live.
template <typename Operation>
void UsageTrackerWrapper::guarded(const char* kind, Operation&& operation) {
    // With no implementation there is nothing to call and nothing to report.
    if (!tracker_) {
        return;
    }
    // Any exception type is caught, so the caller never sees an exception from a track call.
    try {
        operation(*tracker_);
    } catch (...) {
        // The logger is asked of the held implementation, so whether a failure is printed depends
        // on that object and not on this wrapper.
        if (tracker_->getTrackLogger() != nullptr) {
            // The label is printed directly after the fixed text, for example "Failed to track"
            // followed by "Click".
            std::cout << "Failed to track" << kind << std::endl;
        }
    }
}

void UsageTrackerWrapper::trackActivity(const KoContextProperties* context) {
    // The label passed to `guarded` names the operation in the failure message.
    guarded("Activity", [&](UsageTracker& t) { t.trackActivity(context); });
}

void UsageTrackerWrapper::trackLaunch(const KoContextProperties* context) {
    guarded("Launch", [&](UsageTracker& t) { t.trackLaunch(context); });
}

void UsageTrackerWrapper::trackLogin(const KoUserInfo& user, bool succeeded,
                                     const std::string& reason,
                                     const KoContextProperties* context) {
    guarded("Login", [&](UsageTracker& t) { t.trackLogin(user, succeeded, reason, context); });
}

void UsageTrackerWrapper::trackClick(const KoEventClick& event,
                                     const KoContextProperties* context) {
    guarded("Click", [&](UsageTracker& t) { t.trackClick(event, context); });
}

void UsageTrackerWrapper::trackView(const KoEventView& event, const KoContextProperties* context) {
    guarded("View", [&](UsageTracker& t) { t.trackView(event, context); });
}

void UsageTrackerWrapper::trackCashier(const KoEventCashier& event,
                                       const KoContextProperties* context) {
    guarded("Cashier", [&](UsageTracker& t) { t.trackCashier(event, context); });
}

void UsageTrackerWrapper::trackShare(const KoEventShare& event,
                                     const KoContextProperties* context) {
    guarded("Share", [&](UsageTracker& t) { t.trackShare(event, context); });
}

void UsageTrackerWrapper::trackTask(const KoEventTask& event, const KoContextProperties* context) {
    guarded("Task", [&](UsageTracker& t) { t.trackTask(event, context); });
}

void UsageTrackerWrapper::trackFile(const KoEventFile& event, const KoContextProperties* context) {
    guarded("File", [&](UsageTracker& t) { t.trackFile(event, context); });
}

void UsageTrackerWrapper::trackOrder(const KoEventOrder& event,
                                     const KoContextProperties* context) {
    guarded("Order", [&](UsageTracker& t) { t.trackOrder(event, context); });
}

void UsageTrackerWrapper::trackPayment(const KoEventPayment& event,
                                       const KoContextProperties* context) {
    guarded("Payment", [&](UsageTracker& t) { t.trackPayment(event, context); });
}

void UsageTrackerWrapper::trackUninstall(const KoEventUninstall& event,
                                         const KoContextProperties* context) {
    guarded("Uninstall", [&](UsageTracker& t) { t.trackUninstall(event, context); });
}

// Crash reports carry only the reason text and no context properties.
void UsageTrackerWrapper::trackCrash(const std::string& reason) {
    guarded("Crash", [&](UsageTracker& t) { t.trackCrash(reason); });
}

void UsageTrackerWrapper::trackUpdate(const KoEventUpdate& event,
                                      const KoContextProperties* context) {
    guarded("Update", [&](UsageTracker& t) { t.trackUpdate(event, context); });
}

// The notification pointer is passed through unchanged and is not checked here.
void UsageTrackerWrapper::trackAppOpenNotification(const KoAppOpenNotification* notification,
                                                   const KoContextProperties* context) {
    guarded("AppOpenNotification",
            [&](UsageTracker& t) { t.trackAppOpenNotification(notification, context); });
}

void UsageTrackerWrapper::setLocale(const std::string& locale) {
    // Locale changes are dropped when no implementation is held.
    if (tracker_) {
        tracker_->setLocale(locale);
    }
}

std::string UsageTrackerWrapper::getPrimaryDistinctId() {
    // Callers get an empty id, not an exception, when no implementation is held.
    return tracker_ ? tracker_->getPrimaryDistinctId() : std::string();
}

TrackLogger* UsageTrackerWrapper::getTrackLogger() {
    return nullptr;
}

}  // namespace pelta::usage
