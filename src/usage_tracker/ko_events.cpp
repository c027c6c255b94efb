/*
 * Maps the tracker's enumeration values to the texts the collector receives, using one fixed table
 * per enumeration. lookUp turns a value into a table index, and textOf returns the text or raises
 * KoException naming the kind of value and the number. Each function passes its own name and
 * __LINE__, so the exception reports where in this source the bad value was caught. The table
 * order must follow the enumeration's numbering.
 */
#include "usage_tracker/ko_events.h"

#include <cstddef>

#include "usage_tracker/ko_exception.h"

namespace pelta::usage {

namespace {

constexpr char kFileName[] = "KoEvents";

// Texts indexed by value minus the enumeration's first number; null outside the table.
template <typename Enum, std::size_t Count>
const char* lookUp(const char* const (&texts)[Count], Enum value, std::int32_t first) {
    // Example: KoIapType::Consumable is 1 and first is 1, so the index is 0. A cast-in 0 gives
    // index -1 and yields null.
    const std::int32_t index = static_cast<std::int32_t>(value) - first;
    if (index < 0 || static_cast<std::size_t>(index) >= Count) {
        return nullptr;
    }
    return texts[index];
}

// The text of the value, or "Unknown <what> [n]!" raised from the caller's function and line.
template <typename Enum, std::size_t Count>
std::string textOf(const char* const (&texts)[Count], Enum value, const char* what,
                   std::int32_t line, const char* function = "toString", std::int32_t first = 0) {
    // Copies the table's text into the returned string.
    if (const char* text = lookUp(texts, value, first)) {
        return text;
    }
    // Example: KoResult cast from 7 gives index 7, past the four texts, so this raises "Unknown
    // task result [7]!".
    throw KoException(kFileName, function, line,
                      std::string("Unknown ") + what + " [" +
                          std::to_string(static_cast<std::int32_t>(value)) + "]!");
}

}  // namespace

std::string userType(KoUserType value) {
    static const char* const kTexts[] = {
        "unknown", "mobilephone", "email", "weixin",      "qq",     "deviceid",
        "baidu",   "huawei",      "apple", "peltauserid", "google", "facebook",
    };
    // The only function here not named toString, so it passes its own name for the exception.
    return textOf(kTexts, value, "user type", __LINE__, "userType");
}

std::string toString(KoResult value) {
    static const char* const kTexts[] = {"Success", "Cancelled", "Fail", "Unknown"};
    return textOf(kTexts, value, "task result", __LINE__);
}

std::string toString(KoClickType value) {
    static const char* const kTexts[] = {"Button", "Banner", "Tutorial", "File", "Others"};
    return textOf(kTexts, value, "ClickType", __LINE__);
}

std::string toString(KoIoType value) {
    static const char* const kTexts[] = {"Input", "Output"};
    // Uses lookUp directly because its message is fixed and does not include the number.
    if (const char* text = lookUp(kTexts, value, 0)) {
        return text;
    }
    throw KoException(kFileName, "toString", __LINE__, "the io type is invalid");
}

std::string toString(KoCurrency value) {
    static const char* const kTexts[] = {"CNY", "USD", "EUR", "HKD", "TWD", "MOP",
                                         "SGD", "JPY", "KRW", "INR", "GBP"};
    return textOf(kTexts, value, "currency", __LINE__);
}

std::string toString(KoPaidPlatform value) {
    static const char* const kTexts[] = {"Alipay", "WeChatPay",    "PayPal",    "Tenpay",
                                         "CIECC",  "GooglePay",    "HuaweiPay", "AppleIAP",
                                         "Paddle", "ChinaUnionPay"};
    return textOf(kTexts, value, "paid platform", __LINE__);
}

std::string toString(KoIapType value) {
    static const char* const kTexts[] = {"Consumable", "NonConsumable", "AutoRenewable",
                                         "NonRenewable"};
    // The only table whose enumeration starts at 1, so first shifts the index down by one.
    return textOf(kTexts, value, "koIapType", __LINE__, "toString",
                  static_cast<std::int32_t>(KoIapType::Consumable));
}

std::string toString(KoUpdateOp value) {
    // "Upgrate" is how the collector's reports have always spelt it.
    static const char* const kTexts[] = {"UpdateCheck", "DownloadStart", "DownloadEnd",
                                         "UpgrateStart", "UpgrateEnd"};
    // Maps UpgradeStart and UpgradeEnd to these spellings.
    return textOf(kTexts, value, "KoUpdateOp", __LINE__);
}

std::string toString(KoUpdateResult value) {
    static const char* const kTexts[] = {"Success", "Cancelled", "Timeout",
                                         "Fail",    "Latest",    "Updateable"};
    return textOf(kTexts, value, "KoUpdateResult", __LINE__);
}

std::string toString(KoEdition value) {
    static const char* const kTexts[] = {"china", "overseas"};
    return textOf(kTexts, value, "edition", __LINE__);
}

}  // namespace pelta::usage
