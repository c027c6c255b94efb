/*
 * Keeps one analytics instance per process and turns the static tracking calls into queued
 * records. Each static entry point takes a shared copy of the global instance under
 * g_instanceMutex and, when there is one, forwards to an instance method. That method snapshots
 * the distinct id, login flag and super properties under stateMutex_. buildRecord then turns the
 * snapshot into a record, stamped with the current time and a drawn random number, and the record
 * goes into the RecordQueue. Destroy waits for flush requests before it drops the instance.
 * SaveStaging takes the global lock with a deadline, so it can give up.
 */
#include "usage_sdk/sdk.h"

#include <chrono>
#include <ctime>
#include <optional>
#include <utility>

#include "usage_sdk/flush_request.h"
#include "usage_sdk/record_builder.h"

namespace usage_analytics {

namespace {

// Inclusive upper bound for nextRandom, which draws from 0..32767.
constexpr int kMaxRandom = 32767;

// The process-wide instance. Init and Destroy replace it on the main thread while tracking
// threads and flush-request threads take copies of it. Timed, so that a save for a dying process
// can give up on it.
std::timed_mutex g_instanceMutex;
// Null before Init and after Destroy; every static operation checks for that.
std::shared_ptr<Sdk> g_instance;

// Wall-clock milliseconds since 1970, passed to buildRecord as the record's time.
std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The starting set every instance copies. registerSuperProperties merges later sets on top of a
// copy of it, so a caller can replace these two keys.
std::shared_ptr<const PropertiesNode> initialSuperProperties() {
    auto properties = std::make_shared<PropertiesNode>();
    properties->SetString("$lib", "cpp");
    properties->SetString("$lib_version", "0.9");
    return properties;
}

}  // namespace

// The generator is seeded from the current time in whole seconds. The queue receives the server
// URL and the staging path in that order.
Sdk::Sdk(Token, const std::string& stagingPath, const std::string& serverUrl,
         std::string distinctId, bool isLoginId)
    : distinctId_(std::move(distinctId)),
      isLoginId_(isLoginId),
      superProperties_(initialSuperProperties()),
      random_(static_cast<std::minstd_rand::result_type>(std::time(nullptr))),
      queue_(serverUrl, stagingPath) {}

bool Sdk::Init(const std::string& stagingPath, const std::string& serverUrl,
               const std::string& distinctId, bool isLoginId) {
    // A rejected id returns false before the lock is taken, and no instance is made.
    if (!checkId("Distinct ID", distinctId)) {
        return false;
    }
    std::lock_guard lock(g_instanceMutex);
    // A second Init while an instance exists keeps the first one and its arguments, yet still
    // reports success.
    if (!g_instance) {
        g_instance = std::make_shared<Sdk>(Token(), stagingPath, serverUrl, distinctId, isLoginId);
    }
    return true;
}

void Sdk::Destroy() {
    // Request threads finish first: none of them sends after the instance is gone, and the
    // staging file gets whatever their failed sends put back into the queue.
    pelta::usage::waitForFlushRequests();
    // Takes the last global reference out under the lock. The destructor, which writes the staging
    // file, then runs after the lock is released and does not block other threads waiting for the
    // instance.
    std::shared_ptr<Sdk> dropped;
    {
        std::lock_guard lock(g_instanceMutex);
        dropped = std::move(g_instance);
    }
    // The queue saves its staging file here (or where the last copy goes), outside the lock.
}

bool Sdk::Exists() {
    return instance() != nullptr;
}

bool Sdk::Flush() {
    const std::shared_ptr<Sdk> sdk = instance();
    // False without an instance; otherwise the queue's own result.
    return sdk && sdk->queue_.flush();
}

bool Sdk::SaveStaging() {
    std::shared_ptr<Sdk> sdk;
    {
        // A timed lock on the instance mutex: if the deadline passes, nothing is read or written
        // and the call reports failure.
        const std::unique_lock lock(g_instanceMutex, RecordQueue::saveLockDeadline());
        if (!lock.owns_lock()) {
            return false;
        }
        sdk = g_instance;
    }
    // The queue's save may also give up on its own lock, and it returns false in that case.
    return sdk && sdk->queue_.saveStaging();
}

void Sdk::Track(const std::string& eventName) {
    if (const std::shared_ptr<Sdk> sdk = instance()) {
        sdk->addRecord("track", eventName, nullptr);
    }
}

void Sdk::Track(const std::string& eventName, const PropertiesNode& properties) {
    if (const std::shared_ptr<Sdk> sdk = instance()) {
        sdk->addRecord("track", eventName, &properties);
    }
}

void Sdk::TrackInstallation(const std::string& eventName, const PropertiesNode& properties) {
    if (const std::shared_ptr<Sdk> sdk = instance()) {
        PropertiesNode withSource;
        withSource.SetString("$ios_install_source", "");
        // The empty source goes in first, so a value the caller gives for the same key replaces
        // it.
        withSource.merge(properties);
        sdk->addRecord("track", eventName, &withSource);
    }
}

void Sdk::Login(const std::string& loginId) {
    if (const std::shared_ptr<Sdk> sdk = instance()) {
        sdk->login(loginId);
    }
}

void Sdk::ProfileSet(const PropertiesNode& properties) {
    if (const std::shared_ptr<Sdk> sdk = instance()) {
        sdk->addRecord("profile_set", "", &properties);
    }
}

// The one-key overloads go through the set overload, so they too do nothing when there is no
// instance.
void Sdk::ProfileSet(const std::string& key, const std::string& value) {
    PropertiesNode properties;
    properties.SetString(key, value);
    ProfileSet(properties);
}

void Sdk::ProfileSet(const std::string& key, double value) {
    PropertiesNode properties;
    properties.SetNumber(key, value);
    ProfileSet(properties);
}

void Sdk::ProfileSetOnce(const PropertiesNode& properties) {
    if (const std::shared_ptr<Sdk> sdk = instance()) {
        sdk->addRecord("profile_set_once", "", &properties);
    }
}

void Sdk::ProfileSetOnce(const std::string& key, const std::string& value) {
    PropertiesNode properties;
    properties.SetString(key, value);
    ProfileSetOnce(properties);
}

void Sdk::ProfileSetOnce(const std::string& key, double value) {
    PropertiesNode properties;
    properties.SetNumber(key, value);
    ProfileSetOnce(properties);
}

void Sdk::ProfileIncrement(const PropertiesNode& properties) {
    if (const std::shared_ptr<Sdk> sdk = instance()) {
        sdk->addRecord("profile_increment", "", &properties);
    }
}

void Sdk::ProfileIncrement(const std::string& key, double value) {
    PropertiesNode properties;
    properties.SetNumber(key, value);
    ProfileIncrement(properties);
}

void Sdk::ProfileAppend(const std::string& key, const std::vector<std::string>& values) {
    if (const std::shared_ptr<Sdk> sdk = instance()) {
        PropertiesNode properties;
        // No PropertiesNode overload exists for append; the list is always built here from one
        // key.
        properties.SetList(key, values);
        sdk->addRecord("profile_append", "", &properties);
    }
}

void Sdk::RegisterSuperProperties(const PropertiesNode& properties) {
    if (const std::shared_ptr<Sdk> sdk = instance()) {
        sdk->registerSuperProperties(properties);
    }
}

// The returned copy keeps the instance alive until the caller drops it, even if Destroy runs in
// the meantime.
std::shared_ptr<Sdk> Sdk::instance() {
    std::lock_guard lock(g_instanceMutex);
    return g_instance;
}

void Sdk::addRecord(const std::string& type, const std::string& eventName,
                    const PropertiesNode* properties) {
    RecordRequest request;
    request.type = type;
    request.eventName = eventName;
    // Borrowed only for the build below, which finishes before this call returns. It is null for a
    // Track call without properties.
    request.properties = properties;
    std::shared_ptr<const PropertiesNode> superProperties;
    {
        std::lock_guard lock(stateMutex_);
        request.distinctId = distinctId_;
        request.isLoginId = isLoginId_;
        // Copying the shared pointer keeps this snapshot alive even if registerSuperProperties
        // replaces the member before the record is built.
        superProperties = superProperties_;
    }
    // The record is built outside stateMutex_, so JSON work never holds up Login or
    // RegisterSuperProperties.
    queueRecord(request, *superProperties);
}

void Sdk::login(const std::string& loginId) {
    RecordRequest request;
    request.type = "track_signup";
    request.eventName = "$SignUp";
    // The signup record is addressed to the new id and carries the previous id as originalId.
    request.distinctId = loginId;
    std::shared_ptr<const PropertiesNode> superProperties;
    {
        // One switch under one lock: no record of another thread pairs the old id with the new
        // login flag.
        std::lock_guard lock(stateMutex_);
        // std::exchange stores the new value and returns the old one, so the read and the switch
        // happen in one step.
        request.originalId = std::exchange(distinctId_, loginId);
        request.isLoginId = std::exchange(isLoginId_, true);
        superProperties = superProperties_;
    }
    queueRecord(request, *superProperties);
}

void Sdk::queueRecord(RecordRequest& request, const PropertiesNode& superProperties) {
    request.superProperties = &superProperties;
    std::optional<std::string> record =
        buildRecord(request, nowMs(), [this] { return nextRandom(); });
    // An empty result means buildRecord rejected the request; nothing is queued.
    if (record) {
        queue_.add(std::move(*record));
    }
}

void Sdk::registerSuperProperties(const PropertiesNode& properties) {
    std::lock_guard lock(stateMutex_);
    // Copy, merge, then swap the pointer. Readers that already took the old pointer keep an
    // unchanged set.
    auto updated = std::make_shared<PropertiesNode>(*superProperties_);
    updated->merge(properties);
    superProperties_ = std::move(updated);
}

int Sdk::nextRandom() {
    // A separate mutex, so drawing ids does not contend with the state lock. The distribution is
    // rebuilt on each draw, which costs nothing.
    std::lock_guard lock(randomMutex_);
    return std::uniform_int_distribution<int>(0, kMaxRandom)(random_);
}

}  // namespace usage_analytics
