/*
 * These tests check that UsageTrackerWrapper takes ownership of a UsageTracker implementation,
 * forwards every call to it, and never lets an exception from it escape. A ScriptedTracker records
 * each call into a Calls object that the test shares with it, and then either returns or throws. A
 * failure is announced on stdout as "Failed to track<Kind>" only when the implementation was built
 * with a logger. The wrapper's own getTrackLogger always answers nullptr in these tests. A wrapper
 * built with no implementation does nothing, prints nothing and returns empty values.
 */
#include "usage_tracker/usage_tracker_wrapper.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "usage_tracker/ko_exception.h"

namespace pelta::usage {
namespace {

// Holds no records; only whether the implementation has a logger at all matters to the wrapper's
// announcements.
class NullLogger : public TrackLogger {
public:
    std::vector<std::string> readRecords() override { return {}; }
    void clear() override {}
};

// What the implementation behind the wrapper saw, shared with the test so that it can be read
// after the wrapper has destroyed the implementation.
struct Calls {
    // Entries are appended in call order; a tracking call adds its bare kind, and setLocale adds
    // "setLocale " followed by its argument.
    std::vector<std::string> operations;
    // Set only by ~ScriptedTracker, so the test can tell whether the wrapper has released the
    // implementation.
    bool destroyed = false;
};

// Other throws a plain int, so the wrapper must catch every exception, not only KoException.
enum class Failure { None, KoException, Other };

// Records each operation and then fails as the test asks.
class ScriptedTracker : public UsageTracker {
public:
    // withLogger decides whether getTrackLogger returns a NullLogger or nullptr.
    ScriptedTracker(std::shared_ptr<Calls> calls, Failure failure, bool withLogger)
        : calls_(std::move(calls)),
          failure_(failure),
          logger_(withLogger ? std::make_unique<NullLogger>() : nullptr) {}
    ~ScriptedTracker() override { calls_->destroyed = true; }

    void trackActivity(const KoContextProperties*) override { called("Activity"); }
    void trackLaunch(const KoContextProperties*) override { called("Launch"); }
    void trackLogin(const KoUserInfo&, bool, const std::string&,
                    const KoContextProperties*) override {
        called("Login");
    }
    void trackClick(const KoEventClick&, const KoContextProperties*) override { called("Click"); }
    void trackView(const KoEventView&, const KoContextProperties*) override { called("View"); }
    void trackCashier(const KoEventCashier&, const KoContextProperties*) override {
        called("Cashier");
    }
    void trackShare(const KoEventShare&, const KoContextProperties*) override { called("Share"); }
    void trackTask(const KoEventTask&, const KoContextProperties*) override { called("Task"); }
    void trackFile(const KoEventFile&, const KoContextProperties*) override { called("File"); }
    void trackOrder(const KoEventOrder&, const KoContextProperties*) override { called("Order"); }
    void trackPayment(const KoEventPayment&, const KoContextProperties*) override {
        called("Payment");
    }
    void trackUninstall(const KoEventUninstall&, const KoContextProperties*) override {
        called("Uninstall");
    }
    void trackCrash(const std::string&) override { called("Crash"); }
    void trackUpdate(const KoEventUpdate&, const KoContextProperties*) override {
        called("Update");
    }
    void trackAppOpenNotification(const KoAppOpenNotification*,
                                  const KoContextProperties*) override {
        called("AppOpenNotification");
    }
    void setLocale(const std::string& locale) override {
        calls_->operations.push_back("setLocale " + locale);
    }
    // A fixed value, so the test can see that the wrapper returns the implementation's answer
    // unchanged.
    std::string getPrimaryDistinctId() override { return "distinct-1"; }
    TrackLogger* getTrackLogger() override { return logger_.get(); }

private:
    // The call is recorded before any throw, so even a failing call shows that it reached the
    // implementation.
    void called(const std::string& kind) {
        calls_->operations.push_back(kind);
        switch (failure_) {
            case Failure::None:
                return;
            case Failure::KoException:
                throw KoException("UsageTrackerImpl", "track" + kind, 1, "rejected");
            case Failure::Other:
                throw 42;
        }
    }

    std::shared_ptr<Calls> calls_;
    Failure failure_;
    std::unique_ptr<NullLogger> logger_;
};

struct TrackOperation {
    std::string kind;
    std::function<void(UsageTracker&)> call;
};

// Builds one entry for each of the 15 tracking methods, and each kind matches the name
// ScriptedTracker records for that method.
std::vector<TrackOperation> allTrackOperations() {
    // Being static, the context needs no capture in the lambdas, and its address stays valid
    // whenever the lambdas run.
    static const KoContextProperties context;
    return {
        {"Activity", [](UsageTracker& t) { t.trackActivity(&context); }},
        {"Launch", [](UsageTracker& t) { t.trackLaunch(&context); }},
        {"Login", [](UsageTracker& t) { t.trackLogin({}, true, "", &context); }},
        {"Click", [](UsageTracker& t) { t.trackClick({}, &context); }},
        {"View", [](UsageTracker& t) { t.trackView({}, &context); }},
        {"Cashier", [](UsageTracker& t) { t.trackCashier({}, &context); }},
        {"Share", [](UsageTracker& t) { t.trackShare({}, &context); }},
        {"Task", [](UsageTracker& t) { t.trackTask({}, &context); }},
        {"File", [](UsageTracker& t) { t.trackFile({}, &context); }},
        {"Order", [](UsageTracker& t) { t.trackOrder({}, &context); }},
        {"Payment", [](UsageTracker& t) { t.trackPayment({}, &context); }},
        {"Uninstall", [](UsageTracker& t) { t.trackUninstall({}, &context); }},
        {"Crash", [](UsageTracker& t) { t.trackCrash("x"); }},
        {"Update", [](UsageTracker& t) { t.trackUpdate({}, &context); }},
        {"AppOpenNotification",
         [](UsageTracker& t) { t.trackAppOpenNotification(nullptr, &context); }},
    };
}

// Five cases times 15 operations gives 75 separate wrappers, each checked on its own.
TEST(UsageTrackerWrapper, AbsorbsFailuresAndAnnouncesThemOnlyWithALogger) {
    // announced is true only in the two rows where the implementation throws and has a logger.
    const struct {
        Failure failure;
        bool withLogger;
        bool announced;
    } cases[] = {
        {Failure::None, true, false},   {Failure::KoException, true, true},
        {Failure::Other, true, true},   {Failure::KoException, false, false},
        {Failure::Other, false, false},
    };
    for (const auto& c : cases) {
        for (const TrackOperation& operation : allTrackOperations()) {
            SCOPED_TRACE(operation.kind + " failure " +
                         std::to_string(static_cast<int>(c.failure)) +
                         (c.withLogger ? " with logger" : " without logger"));
            // A new Calls object and wrapper on each pass, so operations must hold exactly the one
            // kind just called.
            auto calls = std::make_shared<Calls>();
            UsageTrackerWrapper wrapper(
                std::make_unique<ScriptedTracker>(calls, c.failure, c.withLogger));
            testing::internal::CaptureStdout();
            EXPECT_NO_THROW(operation.call(wrapper));
            const std::string out = testing::internal::GetCapturedStdout();
            EXPECT_EQ(calls->operations, std::vector<std::string>{operation.kind});
            // For example, Click with KoException and a logger expects exactly "Failed to
            // trackClick\n", and the same failure without a logger expects no output.
            EXPECT_EQ(out, c.announced ? "Failed to track" + operation.kind + "\n" : "");
        }
    }
}

TEST(UsageTrackerWrapper, ForwardsTheRestAndOwnsTheImplementation) {
    auto calls = std::make_shared<Calls>();
    {
        // The implementation has a logger, yet the expectations below show that the wrapper does
        // not hand it out.
        UsageTrackerWrapper wrapper(std::make_unique<ScriptedTracker>(calls, Failure::None, true));
        wrapper.setLocale("zh_CN");
        EXPECT_EQ(wrapper.getPrimaryDistinctId(), "distinct-1");
        EXPECT_EQ(wrapper.getTrackLogger(), nullptr);
        // The wrapper is still alive inside this block, so the implementation must not have been
        // destroyed yet.
        EXPECT_FALSE(calls->destroyed);
    }
    EXPECT_EQ(calls->operations, std::vector<std::string>{"setLocale zh_CN"});
    // Leaving the block destroyed the wrapper, and with it the implementation it owned.
    EXPECT_TRUE(calls->destroyed);
}

TEST(UsageTrackerWrapper, WithoutImplementationDoesNothing) {
    // With no implementation, every call must be a quiet no-op.
    UsageTrackerWrapper wrapper(nullptr);
    testing::internal::CaptureStdout();
    for (const TrackOperation& operation : allTrackOperations()) {
        EXPECT_NO_THROW(operation.call(wrapper)) << operation.kind;
    }
    wrapper.setLocale("en_US");
    // Even the tracking calls print no failure message without an implementation.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(wrapper.getPrimaryDistinctId(), "");
    EXPECT_EQ(wrapper.getTrackLogger(), nullptr);
}

}  // namespace
}  // namespace pelta::usage
