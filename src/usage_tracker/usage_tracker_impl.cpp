/*
 * Turns the installer's usage records into analytics events and sends them through the SDK. Each
 * track operation checks its record with require, builds a fresh PropertiesNode of ko_ and $ keys,
 * and passes it to send, which adds the caller's context properties, calls Sdk::Track and asks for
 * a flush. init must run once after construction: it chooses the local files, loads the identity,
 * opens the native event log, starts the SDK and registers the super properties every event
 * carries. Some operations also write user-profile records through NativeUserTracker and add them
 * to the unsent counter, which the destructor reads to decide whether to flush before destroying
 * the SDK.
 */
#include "usage_tracker/usage_tracker_impl.h"

#include <charconv>
#include <chrono>
#include <filesystem>
#include <optional>

#include "platform/text_encoding.h"
#include "usage_sdk/collector_url.h"
#include "usage_sdk/sdk.h"
#include "usage_sdk/utf8_check.h"
#include "usage_tracker/ko_context_properties.h"
#include "usage_tracker/ko_exception.h"
#include "usage_tracker/native_user_tracker.h"

namespace pelta::usage {

namespace {

using usage_analytics::PropertiesNode;
using usage_analytics::Sdk;

// Every KoException raised here names this as its file.
constexpr char kFileName[] = "UsageTrackerImpl";

// The source lines these raises report. Whoever reads collected failures matches them against
// earlier releases of the tracker, so they stay fixed whatever this file looks like.
constexpr std::int32_t kLineAppNameEmpty = 310;
constexpr std::int32_t kLineAppVersionEmpty = 314;
constexpr std::int32_t kLineAppStoreEmpty = 318;
constexpr std::int32_t kLineSdkInitLoggedIn = 407;
constexpr std::int32_t kLineSdkInitAnonymous = 415;
constexpr std::int32_t kLineTaskNameEmpty = 1016;

constexpr char kStagingSuffix[] = "_KOSStaging.log";
constexpr char kAppPlatform[] = "Linux";
constexpr char kTrackType[] = "Client";
constexpr char kSdkVersion[] = "3.3.8";
constexpr char kSdkName[] = "LinuxCPP";
// The collector's reports expect this placeholder; no such identifiers exist on a desktop.
constexpr char kInstallSource[] = "android_id=123##imei=1234##mac=123";
constexpr char kFirstTimeKey[] = "$is_first_time";

// Matches the nine profile calls in trackActivity: three date-times and six strings.
constexpr std::int64_t kActivityProfileRecords = 9;
constexpr std::int64_t kVisitDatesProfileRecords = 4;
// Matches the four profile calls in trackPayment: two numbers and two date-times.
constexpr std::int64_t kPaymentProfileRecords = 4;
// The destructor stops at the first Flush that succeeds, so it makes between one and three calls.
constexpr int kShutdownFlushAttempts = 3;
// The VIP level stored in the identity after a payment whose result is Success.
constexpr std::int32_t kVipLevelPaid = 1;

// Wall-clock milliseconds since the Unix epoch, the value the profile date-time calls receive.
std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Optional texts are sent only when there is something to say.
void setText(PropertiesNode& properties, const std::string& key, const std::string& value) {
    if (!value.empty()) {
        properties.SetString(key, UsageTrackerImpl::toUtf8(value));
    }
}

// An empty optional leaves the key out, so 0 and absence stay distinct; the float is widened to
// double for the SDK.
void setNumber(PropertiesNode& properties, const std::string& key,
               const std::optional<float>& value) {
    if (value) {
        properties.SetNumber(key, static_cast<double>(*value));
    }
}

void setInteger(PropertiesNode& properties, const std::string& key,
                const std::optional<std::int32_t>& value) {
    if (value) {
        properties.SetNumber(key, *value);
    }
}

// Zero and negative values are left out, so for these fields 0 means "not given".
void setPositive(PropertiesNode& properties, const std::string& key, float value) {
    if (value > 0) {
        properties.SetNumber(key, static_cast<double>(value));
    }
}

// Task and File never report "Unknown": a result the caller could not tell is no result.
void setKnownResult(PropertiesNode& properties, const std::optional<KoResult>& result) {
    // Only values ordered from Success through Fail in KoResult pass; an empty optional or any
    // value outside that range sends no ko_result.
    if (result && *result >= KoResult::Success && *result <= KoResult::Fail) {
        properties.SetString("ko_result", toString(*result));
    }
}

// "%f" without the process locale: gtk_init may have switched it to a decimal comma.
std::string fixedText(float value) {
    // With six decimals, 2.5f gives "2.500000" and -0.125f gives "-0.125000".
    constexpr int kFixedDecimals = 6;       // what "%f" prints
    // The largest float, about 3.4e38, needs 39 digits, plus a sign, a point and six decimals: 47
    // bytes, within 64.
    constexpr std::size_t kTextBytes = 64;  // a float's integer part has at most 39 digits
    char text[kTextBytes];
    const auto end = std::to_chars(text, text + sizeof text, static_cast<double>(value),
                                   std::chars_format::fixed, kFixedDecimals)
                         .ptr;
    // to_chars writes no terminator, so the string is built from the range up to the returned end
    // pointer.
    return std::string(text, end);
}

// Throws instead of returning, so code after a failed check in the same operation does not run and
// nothing is tracked.
void require(bool condition, const char* function, std::int32_t line, const std::string& message) {
    if (!condition) {
        throw KoException(kFileName, function, line, message);
    }
}

}  // namespace

std::string UsageTrackerImpl::toUtf8(const std::string& text) {
    // Empty and valid UTF-8 texts come back unchanged; only invalid byte sequences are converted.
    if (text.empty() || usage_analytics::isValidUtf8(text)) {
        return text;
    }
    // Converted in two steps: first decoded as the ANSI code page into wide text, then encoded as
    // UTF-8.
    return platform::utf8FromWide(platform::decodeText(text, platform::kCodePageAnsi));
}

// Every text except logPath is passed through toUtf8 here, so the track operations can send the
// stored names unconverted.
UsageTrackerImpl::UsageTrackerImpl(const UsageTrackerConfig& config)
    : appName_(toUtf8(config.appName)),
      appVersion_(toUtf8(config.appVersion)),
      appStore_(toUtf8(config.appStore)),
      dlAppId_(toUtf8(config.dlAppId)),
      dlAppVersion_(toUtf8(config.dlAppVersion)),
      edition_(config.edition),
      serverUrl_(toUtf8(config.serverUrl)),
      logPath_(config.logPath),
      identity_(std::make_unique<UsageIdentity>()) {}

UsageTrackerImpl::~UsageTrackerImpl() {
    {
        const std::lock_guard lock(identityMutex_);
        // A tracker whose init stopped before choosing its files has nowhere to save to.
        if (!identity_->configurationFile().empty()) {
            identity_->save();
        }
    }
    // Only DeferredCounted events and profile records raise this count; Deferred events do not, so
    // with nothing else counted they are left to the SDK queue.
    if (unsent_->load() > 0) {
        for (int attempt = 0; attempt < kShutdownFlushAttempts; ++attempt) {
            if (Sdk::Flush()) {
                unsent_->store(0);
                break;
            }
        }
    }
    // Destroyed after the flush attempts, since Flush needs the SDK instance.
    Sdk::Destroy();
    identity_.reset();
    // logger_ is only created in init, so it is null when init never got that far.
    if (logger_) {
        logger_->close();
    }
}

void UsageTrackerImpl::init() {
    // These three checks run before any state is touched, so a failure leaves the files unchosen
    // and the SDK not started.
    require(!appName_.empty(), "init", kLineAppNameEmpty, "appName is empty");
    require(!appVersion_.empty(), "init", kLineAppVersionEmpty, "appVersion is empty");
    require(!appStore_.empty(), "init", kLineAppStoreEmpty, "appStore is empty");

    // Counting starts fresh with each init.
    unsent_->store(0);
    // Held until init returns, so no track operation sees the identity while it is half loaded.
    const std::lock_guard lock(identityMutex_);
    identity_->chooseFiles(appName_, logPath_);
    // Filled in before load and reconcile, so reconcile always receives a non-empty collector
    // address.
    if (serverUrl_.empty()) {
        serverUrl_ = usage_analytics::collectorUrl();
    }
    identity_->load();
    identity_->reconcile(serverUrl_);

    logger_ = std::make_unique<NativeTrackLogger>();
    // Opened from the configured path; chooseFiles above receives the same logPath_.
    logger_->open(logPath_);

    // A file, not the folder: the queue keeps what it could not send there for the next run.
    const std::string stagingPath =
        (std::filesystem::path(identity_->localFolder()) / (appName_ + kStagingSuffix)).string();
    // A logged-in identity starts the SDK under its user id with true; otherwise under the
    // anonymous distinct id with false.
    if (identity_->loggedIn()) {
        // If Sdk::Init fails the exception ends init here, so the super properties and install
        // record below are not written.
        require(Sdk::Init(stagingPath, serverUrl_, identity_->userId(), true), "init",
                kLineSdkInitLoggedIn, "usage_analytics::Sdk::Init is failed");
    } else {
        require(Sdk::Init(stagingPath, serverUrl_, identity_->distinctId(), false), "init",
                kLineSdkInitAnonymous, "usage_analytics::Sdk::Init is failed");
    }

    // Registered once, these keys go with every later event, so the track operations do not set
    // them again.
    PropertiesNode supers;
    supers.SetString("ko_app_id", appName_);
    supers.SetString("$app_version", appVersion_);
    supers.SetString("$app_id", appName_);
    supers.SetString("ko_app_store", appStore_);
    supers.SetString("ko_edition", toString(edition_));
    // The downloaded product's id and version are optional and left out when empty.
    setText(supers, "ko_dlapp_id", dlAppId_);
    setText(supers, "ko_dlapp_version", dlAppVersion_);
    supers.SetString("ko_app_platform", kAppPlatform);
    supers.SetString("ko_track_type", kTrackType);
    supers.SetString("ko_sdk_version", kSdkVersion);
    supers.SetString("ko_sdk", kSdkName);
    supers.SetString("$os", toUtf8(osName()));
    supers.SetString("$os_version", toUtf8(osVersion()));
    supers.SetString("ko_l10n_locale", toUtf8(identity_->locale()));
    supers.SetString("ko_l10n_language", toUtf8(identity_->language()));
    supers.SetString("ko_l10n_country", toUtf8(identity_->country()));
    // Screen dimensions are narrowed to 32-bit integers before being stored as numbers.
    supers.SetNumber("$screen_height", static_cast<std::int32_t>(screenHeight()));
    supers.SetNumber("$screen_width", static_cast<std::int32_t>(screenWidth()));
    // Only set for a known user; loginBookkeeping registers it again after a login.
    setText(supers, "ko_user_id", identity_->userId());
    Sdk::RegisterSuperProperties(supers);

    identity_->writeInstallRecord(appStore_, appName_, appVersion_);
}

// The context properties are applied after the event's own fields and just before the event is
// queued.
void UsageTrackerImpl::send(const std::string& eventName, PropertiesNode& properties,
                            KoEventType eventType, const KoContextProperties* context,
                            Flush flush) {
    applyContextProperties(context, eventType, properties);
    Sdk::Track(eventName, properties);
    requestFlushFor(flush);
}

// DeferredCounted adds one to the counter before the request; Immediate asks for the flush at
// once, the two deferred kinds do not.
void UsageTrackerImpl::requestFlushFor(Flush flush) {
    if (flush == Flush::DeferredCounted) {
        ++*unsent_;
    }
    // The counter is passed as a shared_ptr, so a flush request still running on its own thread
    // keeps it alive after the tracker is gone.
    requestFlush(unsent_, flush == Flush::Immediate);
}

// Unlike send, the context properties are applied first and the tracker's own fields after them.
void UsageTrackerImpl::trackActivity(const KoContextProperties* context) {
    PropertiesNode properties;
    applyContextProperties(context, KoEventType::Activity, properties);
    setText(properties, "ko_app_store", appStore_);
    setText(properties, "ko_app_id", appName_);
    setText(properties, "$app_id", appName_);
    setText(properties, "$app_version", appVersion_);
    properties.SetString("$ios_install_source", kInstallSource);
    setText(properties, "$user_agent", userAgent());
    properties.SetString("$os", toUtf8(osName()));
    properties.SetString("$os_version", toUtf8(osVersion()));
    properties.SetBool(kFirstTimeKey, true);
    // Recorded through TrackInstallation rather than Track, with the install source placeholder
    // and user agent added.
    Sdk::TrackInstallation("KoEventActivity", properties);
    requestFlushFor(Flush::Immediate);

    // One timestamp serves all three visit dates so they match; the nine profile records are then
    // added to the unsent count.
    const std::int64_t now = nowMs();
    NativeUserTracker::ProfileUserPropertyDateTime("$first_visit_time", now);
    NativeUserTracker::ProfileUserPropertyDateTime("ko_first_visit_date", now);
    NativeUserTracker::ProfileUserPropertyDateTime("ko_last_visit_date", now);
    NativeUserTracker::ProfileUserPropertyString("ko_os", toUtf8(osName()));
    NativeUserTracker::ProfileUserPropertyString("ko_os_version", toUtf8(osVersion()));
    NativeUserTracker::ProfileUserPropertyString("ko_app_store", appStore_);
    NativeUserTracker::ProfileUserPropertyString("ko_app_platform", kAppPlatform);
    NativeUserTracker::ProfileUserPropertyString("ko_last_app_id", appName_);
    NativeUserTracker::ProfileUserPropertyString("ko_last_app_version", appVersion_);
    NativeUserTracker::ProfileUserPropertyString("$ios_install_source", kInstallSource);
    *unsent_ += kActivityProfileRecords;
}

// Expects the caller to add kVisitDatesProfileRecords to the unsent counter afterwards.
void UsageTrackerImpl::visitDatesProfile(std::int64_t now) {
    NativeUserTracker::ProfileUserPropertyDateTime("$first_visit_time", now);
    NativeUserTracker::ProfileUserPropertyDateTime("ko_first_visit_date", now);
    NativeUserTracker::ProfileUserPropertyDateTime("ko_last_visit_date", now);
}

// The launch event carries only the context properties and the super properties.
void UsageTrackerImpl::trackLaunch(const KoContextProperties* context) {
    PropertiesNode properties;
    send("KoEventLaunch", properties, KoEventType::Launch, context, Flush::Immediate);

    bool hasUser = false;
    {
        // The lock only covers reading the user id; the profile calls after it run unlocked.
        const std::lock_guard lock(identityMutex_);
        hasUser = !identity_->userId().empty();
    }
    // Visit dates are written only for a known user, and then the profile records are counted as
    // unsent.
    if (hasUser) {
        visitDatesProfile(nowMs());
        *unsent_ += kVisitDatesProfileRecords;
    }
}

// The same user id fills both ko_user_id and ko_login_id; an empty id leaves both out along with
// the first-time flag.
void UsageTrackerImpl::trackLogin(const KoUserInfo& user, bool succeeded, const std::string& reason,
                                  const KoContextProperties* context) {
    PropertiesNode properties;
    setText(properties, "ko_user_id", user.userId);
    setText(properties, "ko_login_id", user.userId);
    properties.SetString("ko_type", userType(user.userType));
    // The result is always one of the two texts, whatever reason is given.
    properties.SetString("ko_result", succeeded ? "Success" : "Fail");
    setText(properties, "ko_reason", reason);
    if (!user.userId.empty()) {
        properties.SetBool(kFirstTimeKey, true);
    }
    // Sent before loginBookkeeping, so this event is queued before Sdk::Login switches the SDK to
    // the new id.
    send("KoEventLogin", properties, KoEventType::Login, context, Flush::Immediate);
    if (!user.userId.empty()) {
        loginBookkeeping(user);
    }
}

// Called only with a non-empty user id.
void UsageTrackerImpl::loginBookkeeping(const KoUserInfo& user) {
    const std::string loginId = toUtf8(user.userId);
    const std::lock_guard lock(identityMutex_);
    // The VIP level is updated on every login, even when the identity already has a user.
    identity_->setVipLevel(user.vipLevel);
    // Sdk::Login runs only when no user is stored yet; a later login with another id keeps the
    // first user id and distinct id.
    if (!identity_->loggedIn() || identity_->userId().empty()) {
        Sdk::Login(loginId);
        identity_->setLoggedIn(true);
        identity_->setUserId(loginId);
        identity_->setDistinctId(loginId);
    }
    PropertiesNode supers;
    // Registers the stored user id, which after the branch above may differ from the id just
    // given.
    supers.SetString("ko_user_id", identity_->userId());
    Sdk::RegisterSuperProperties(supers);
    // Saved on every login so the next run starts with the same identity.
    identity_->save();
}

void UsageTrackerImpl::trackClick(const KoEventClick& event, const KoContextProperties* context) {
    // Uses __LINE__, unlike the fixed line constants kept for init and trackTask.
    require(!event.name.empty(), "trackClick", __LINE__, "koEventClick.name is empty");
    PropertiesNode properties;
    setText(properties, "ko_name", event.name);
    // The click type is always sent, unlike the optional texts around it.
    properties.SetString("ko_click_type", toString(event.clickType));
    setText(properties, "ko_aname", event.aname);
    setText(properties, "ko_title", event.title);
    setText(properties, "ko_position", event.position);
    setText(properties, "ko_module", event.module);
    setText(properties, "ko_tab_name", event.tabName);
    // Indices are sent only when present, so index 0 is still reported.
    setInteger(properties, "ko_tab_index", event.tabIndex);
    setText(properties, "ko_banner_name", event.bannerName);
    setInteger(properties, "ko_banner_index", event.bannerIndex);
    properties.SetBool(kFirstTimeKey, true);
    send("KoEventClick", properties, KoEventType::Click, context, Flush::DeferredCounted);
}

void UsageTrackerImpl::trackView(const KoEventView& event, const KoContextProperties* context) {
    require(!event.name.empty(), "trackView", __LINE__, "koEventView.name is empty");
    PropertiesNode properties;
    setText(properties, "ko_name", event.name);
    setText(properties, "ko_aname", event.aname);
    setText(properties, "ko_title", event.title);
    setText(properties, "ko_position", event.position);
    properties.SetBool(kFirstTimeKey, true);
    send("KoEventView", properties, KoEventType::View, context, Flush::DeferredCounted);
}

void UsageTrackerImpl::trackCashier(const KoEventCashier& event,
                                    const KoContextProperties* context) {
    // Only the cashier name is required; title and subitem are optional.
    require(!event.cashierName.empty(), "trackCashier", __LINE__,
            "koEventCashier.ko_cashier_name is empty");
    PropertiesNode properties;
    setText(properties, "ko_cashier_name", event.cashierName);
    setText(properties, "ko_cashier_title", event.cashierTitle);
    setText(properties, "ko_subitem", event.subitem);
    properties.SetBool(kFirstTimeKey, true);
    send("KoEventCashier", properties, KoEventType::Cashier, context, Flush::DeferredCounted);
}

// Has no required field, so a record with every field empty still sends an event.
void UsageTrackerImpl::trackShare(const KoEventShare& event, const KoContextProperties* context) {
    PropertiesNode properties;
    setText(properties, "ko_aname", event.aname);
    setText(properties, "ko_channel", event.channel);
    setText(properties, "ko_position", event.position);
    setText(properties, "ko_shared_name", event.sharedName);
    // Any KoResult value is sent here, Unknown included, unlike Task and File.
    if (event.result) {
        properties.SetString("ko_result", toString(*event.result));
    }
    properties.SetBool(kFirstTimeKey, true);
    send("KoEventShare", properties, KoEventType::Share, context, Flush::DeferredCounted);
}

void UsageTrackerImpl::trackTask(const KoEventTask& event, const KoContextProperties* context) {
    // Raised with a fixed line constant, unlike the other track checks.
    require(!event.name.empty(), "trackTask", kLineTaskNameEmpty, "koEventTask.name is empty");
    PropertiesNode properties;
    setText(properties, "ko_task_name", event.name);
    setNumber(properties, "ko_task_elapsed", event.elapsedSec);
    // Same rule as setKnownResult, but under the key ko_task_result.
    if (event.result && *event.result >= KoResult::Success && *event.result <= KoResult::Fail) {
        properties.SetString("ko_task_result", toString(*event.result));
    }
    setText(properties, "ko_aname", event.aname);
    setText(properties, "ko_reason", event.reason);
    properties.SetBool(kFirstTimeKey, true);
    // Deferred, not DeferredCounted: task events do not raise the unsent count.
    send("KoEventTask", properties, KoEventType::Task, context, Flush::Deferred);
}

void UsageTrackerImpl::trackFile(const KoEventFile& event, const KoContextProperties* context) {
    require(!event.aname.empty(), "trackFile", __LINE__, "koEventFile.aname is empty");
    PropertiesNode properties;
    setText(properties, "ko_aname", event.aname);
    // The io type is sent only when present.
    if (event.ioType) {
        properties.SetString("ko_io", toString(*event.ioType));
    }
    setKnownResult(properties, event.result);
    setText(properties, "ko_name", event.name);
    setText(properties, "ko_ext", event.ext);
    // A size given as 0 or less is left out, just like a missing one.
    if (event.size) {
        setPositive(properties, "ko_size", *event.size);
    }
    setInteger(properties, "ko_duration", event.duration);
    setNumber(properties, "ko_fps", event.fps);
    setNumber(properties, "ko_bps", event.bps);
    setInteger(properties, "ko_width", event.width);
    setInteger(properties, "ko_height", event.height);
    setInteger(properties, "ko_depth", event.depth);
    properties.SetBool(kFirstTimeKey, true);
    send("KoEventFile", properties, KoEventType::File, context, Flush::DeferredCounted);
}

void UsageTrackerImpl::trackOrder(const KoEventOrder& event, const KoContextProperties* context) {
    // An order needs a suit id, a currency and two positive amounts; zero in either amount rejects
    // it.
    require(!event.suitId.empty(), "trackOrder", __LINE__, "koEventOrder.koSuitId is empty");
    require(event.currency.has_value(), "trackOrder", __LINE__,
            "koEventOrder.koCurrency is nullptr");
    require(event.originalAmount > 0 && event.paidAmount > 0, "trackOrder", __LINE__,
            "koEventOrder.originalAmount is less than zero");
    PropertiesNode properties;
    setText(properties, "ko_suit_id", event.suitId);
    // Safe to dereference: the currency was required above.
    properties.SetString("ko_currency", toString(*event.currency));
    properties.SetNumber("ko_paid_amount", static_cast<double>(event.paidAmount));
    properties.SetNumber("ko_original_amount", static_cast<double>(event.originalAmount));
    properties.SetBool(kFirstTimeKey, true);
    setText(properties, "ko_order_id", event.orderId);
    setText(properties, "ko_subitem", event.subitem);
    setText(properties, "ko_sku", event.sku);
    setInteger(properties, "ko_campaign_code", event.campaignCode);
    setText(properties, "ko_voucher_id", event.voucherId);
    // The amounts in the user's own currency are optional and sent only when above zero.
    setPositive(properties, "ko_cur_original_amount", event.curOriginalAmount);
    setPositive(properties, "ko_cur_paid_amount", event.curPaidAmount);
    setText(properties, "ko_cashier_name", event.cashierName);
    setText(properties, "ko_cashier_title", event.cashierTitle);
    // Order events are queued with DeferredCounted, not flushed at once.
    send("KoEventOrder", properties, KoEventType::Order, context, Flush::DeferredCounted);
}

void UsageTrackerImpl::trackPayment(const KoEventPayment& event,
                                    const KoContextProperties* context) {
    // Unlike an order, a payment accepts zero amounts; negatives are rejected with the value in
    // fixed notation, for example "paidAmount = -1.500000 is invalid".
    require(!event.orderId.empty(), "trackPayment", __LINE__, "koEventPayment.koOrderId is empty");
    require(event.paidAmount >= 0, "trackPayment", __LINE__,
            "paidAmount = " + fixedText(event.paidAmount) + " is invalid");
    require(event.originalAmount >= 0, "trackPayment", __LINE__,
            "originalAmount = " + fixedText(event.originalAmount) + " is invalid");
    // An empty result optional compares unequal to both values, so a missing result is rejected
    // along with Unknown.
    require(event.result == KoResult::Success || event.result == KoResult::Fail, "trackPayment",
            __LINE__, "koEventPayment.result is invalid");
    PropertiesNode properties;
    setText(properties, "ko_order_id", event.orderId);
    properties.SetString("ko_paid_platform", toString(event.paidPlatform));
    properties.SetString("ko_currency", toString(event.currency));
    properties.SetNumber("ko_paid_amount", static_cast<double>(event.paidAmount));
    properties.SetNumber("ko_original_amount", static_cast<double>(event.originalAmount));
    // Safe to dereference: the check above proved the result is present.
    properties.SetString("ko_result", toString(*event.result));
    properties.SetBool(kFirstTimeKey, true);
    setText(properties, "ko_suit_id", event.suitId);
    if (event.iapType) {
        properties.SetString("ko_iap_type", toString(*event.iapType));
    }
    setText(properties, "ko_subitem", event.subitem);
    setText(properties, "ko_sku", event.sku);
    setText(properties, "ko_voucher_id", event.voucherId);
    setText(properties, "ko_used_voucher_id", event.usedVoucherId);
    setInteger(properties, "ko_campaign_code", event.campaignCode);
    setPositive(properties, "ko_cur_original_amount", event.curOriginalAmount);
    setPositive(properties, "ko_cur_paid_amount", event.curPaidAmount);
    setText(properties, "ko_cashier_name", event.cashierName);
    setText(properties, "ko_cashier_title", event.cashierTitle);
    // Flushed at once, unlike orders.
    send("KoEventPayment", properties, KoEventType::Payment, context, Flush::Immediate);

    // The profile records are written and counted whatever the result; ko_consumption gets
    // paidAmount even for a failed payment.
    const std::int64_t now = nowMs();
    NativeUserTracker::ProfileUserPropertyNumber("ko_paid_count", 1);
    NativeUserTracker::ProfileUserPropertyNumber("ko_consumption",
                                                 static_cast<double>(event.paidAmount));
    NativeUserTracker::ProfileUserPropertyDateTime("ko_first_paid_date", now);
    NativeUserTracker::ProfileUserPropertyDateTime("ko_last_paid_date", now);
    *unsent_ += kPaymentProfileRecords;
    // Only a successful payment raises the VIP level, and the identity is saved right away.
    if (event.result == KoResult::Success) {
        const std::lock_guard lock(identityMutex_);
        identity_->setVipLevel(kVipLevelPaid);
        identity_->save();
    }
}

void UsageTrackerImpl::trackUninstall(const KoEventUninstall& event,
                                      const KoContextProperties* context) {
    PropertiesNode properties;
    setText(properties, "ko_uninstall_reason", event.uninstallReason);
    send("KoEventUninstall", properties, KoEventType::Uninstall, context, Flush::Immediate);
}

// Crashes carry no context properties, so send gets nullptr.
void UsageTrackerImpl::trackCrash(const std::string& reason) {
    PropertiesNode properties;
    setText(properties, "app_crashed_reason", reason);
    send("AppCrashed", properties, KoEventType::Crash, nullptr, Flush::Immediate);
}

void UsageTrackerImpl::trackUpdate(const KoEventUpdate& event, const KoContextProperties* context) {
    PropertiesNode properties;
    // Each operation sets its own fields; an operation outside the listed cases is rejected before
    // anything is sent.
    switch (event.operation) {
        case KoUpdateOp::UpdateCheck:
            // An update check without a result still sends the key, with an empty text.
            properties.SetString("ko_update_result",
                                 event.result ? toString(*event.result) : std::string());
            break;
        case KoUpdateOp::DownloadStart:
        case KoUpdateOp::UpgradeStart:
            break;
        case KoUpdateOp::DownloadEnd:
        case KoUpdateOp::UpgradeEnd:
            // End operations need both the result and the elapsed seconds; a missing one rejects
            // the record.
            require(event.result.has_value(), "trackUpdate", __LINE__,
                    "Unknown updateResultInfo info");
            require(event.elapsedSec.has_value(), "trackUpdate", __LINE__, "invalid elapsed info");
            properties.SetString("ko_update_result", toString(*event.result));
            properties.SetNumber("ko_elapsed", static_cast<double>(*event.elapsedSec));
            // Only UpgradeEnd carries the first-time flag; DownloadEnd does not.
            if (event.operation == KoUpdateOp::UpgradeEnd) {
                properties.SetBool(kFirstTimeKey, true);
            }
            break;
        default:
            // The message shows the raw number, for example "Unknown KoUpdateOp [7]!".
            throw KoException(kFileName, "trackUpdate", __LINE__,
                              "Unknown KoUpdateOp [" +
                                  std::to_string(static_cast<std::int32_t>(event.operation)) +
                                  "]!");
    }
    // Set after the switch, so every accepted operation sends ko_update_op.
    properties.SetString("ko_update_op", toString(event.operation));
    send("KoEventUpdate", properties, KoEventType::Update, context, Flush::Immediate);
}

void UsageTrackerImpl::trackAppOpenNotification(const KoAppOpenNotification* notification,
                                                const KoContextProperties* context) {
    constexpr char kFunction[] = "trackAppOpenNotification";
    // Checked first, since the checks after it dereference the pointer.
    require(notification != nullptr, kFunction, __LINE__, "&appOpenNotification is nullptr");
    require(!notification->planId.empty(), kFunction, __LINE__, "planID is emptry");
    require(!notification->planType.empty(), kFunction, __LINE__, "planType is emptry");
    require(!notification->msgTitle.empty(), kFunction, __LINE__, "msgTitle is emptry");
    PropertiesNode properties;
    setText(properties, "$sf_msg_title", notification->msgTitle);
    setText(properties, "$sf_plan_id", notification->planId);
    setText(properties, "$sf_plan_type", notification->planType);
    properties.SetBool(kFirstTimeKey, true);
    setText(properties, "$sf_msg_content", notification->msgContent);
    setText(properties, "$sf_link_url", notification->linkUrl);
    setText(properties, "$sf_audience_id", notification->audienceId);
    setText(properties, "$sf_plan_strategy_id", notification->planStrategyId);
    setText(properties, "$sf_strategy_unit_id", notification->strategyUnitId);
    // Deferred without counting, like trackTask.
    send("AppOpenNotification", properties, KoEventType::AppOpenNotification, context,
         Flush::Deferred);
}

void UsageTrackerImpl::setLocale(const std::string& locale) {
    // The lock stays held through registerLocale, which reads the identity without locking it.
    const std::lock_guard lock(identityMutex_);
    identity_->setLocale(toUtf8(locale));
    registerLocale();
}

// Expects identityMutex_ to be held by the caller; only setLocale calls it.
void UsageTrackerImpl::registerLocale() {
    PropertiesNode supers;
    // Registering these again replaces the locale super properties that init registered.
    supers.SetString("ko_l10n_locale", toUtf8(identity_->locale()));
    supers.SetString("ko_l10n_language", toUtf8(identity_->language()));
    supers.SetString("ko_l10n_country", toUtf8(identity_->country()));
    Sdk::RegisterSuperProperties(supers);
}

std::string UsageTrackerImpl::getPrimaryDistinctId() {
    const std::lock_guard lock(identityMutex_);
    // The string is returned by value while the lock is held, so the caller gets a copy the
    // identity cannot change later.
    return identity_->primaryDistinctId();
}

// Null until init has created the logger; the tracker keeps ownership.
TrackLogger* UsageTrackerImpl::getTrackLogger() {
    return logger_.get();
}

}  // namespace pelta::usage
