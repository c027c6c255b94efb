/*
 * Builds one record's JSON text. It validates the property keys and the call's event name or
 * original id, and merges super properties under the call's properties. It then moves $time and
 * $project out into the record's own time and project fields and writes the record object through
 * toJson. Any failed check writes a line to standard error and yields no record. The random source
 * is called twice for each built record.
 */
#include "usage_sdk/record_builder.h"

#include <cstddef>
#include <iostream>

#include "usage_sdk/json_writer.h"

namespace usage_analytics {

namespace {

constexpr std::size_t kMaxIdBytes = 255;
constexpr std::size_t kMaxKeyBytes = 100;
constexpr std::int64_t kMsPerSec = 1000;
constexpr std::size_t kRandomDigitsFirst = 2;
constexpr std::size_t kRandomDigitsSecond = 3;
constexpr std::size_t kTimeDigits = 4;

bool isLetter(char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

bool isKeyStart(char byte) {
    return isLetter(byte) || byte == '$' || byte == '_';
}

bool isKeyByte(char byte) {
    return isKeyStart(byte) || (byte >= '0' && byte <= '9');
}

// Keeps the tail of the decimal text; for example, lastDigits(1234567, 4) is "4567" and
// lastDigits(7, 2) is "7".
std::string lastDigits(std::int64_t value, std::size_t count) {
    const std::string text = std::to_string(value);
    return text.size() <= count ? text : text.substr(text.size() - count);
}

// Checks the property keys in key order and the two keys whose type is fixed.
bool checkProperties(const utils::ObjectNode& properties) {
    // Stops at the first bad key in byte order, so only that key is reported.
    for (const auto& [key, value] : properties.members()) {
        if (!checkKey("Property Key", key)) {
            return false;
        }
        // $time and $project pass checkKey because "$" may start a key; only their value types are
        // checked here.
        if (key == "$time" && value.type() != ValueType::DateTime) {
            std::cerr << "The property '$time' should be DateTime type.\n";
            return false;
        }
        if (key == "$project" && value.type() != ValueType::String) {
            std::cerr << "The property '$project' should be String type.\n";
            return false;
        }
    }
    return true;
}

utils::ObjectNode libObject() {
    utils::ObjectNode lib;
    lib.set("$lib", ValueNode::string("cpp"));
    lib.set("$lib_method", ValueNode::string("code"));
    lib.set("$lib_version", ValueNode::string("0.9"));
    return lib;
}

}  // namespace

bool checkId(const std::string& name, const std::string& value) {
    if (value.empty()) {
        std::cerr << "The " << name << " is empty.\n";
        return false;
    }
    if (value.size() > kMaxIdBytes) {
        std::cerr << "The " << name << " is too long, max length is " << kMaxIdBytes << ".\n";
        return false;
    }
    return true;
}

bool checkKey(const std::string& name, const std::string& value) {
    // Length is tested first, so value.front() below is never reached on an empty string.
    if (value.empty() || value.size() > kMaxKeyBytes) {
        std::cerr << "The " << name << " is empty or too long, max length is " << kMaxKeyBytes
                  << "\n";
        return false;
    }
    bool valid = isKeyStart(value.front());
    for (std::size_t at = 1; valid && at < value.size(); ++at) {
        valid = isKeyByte(value[at]);
    }
    if (!valid) {
        std::cerr << "The " << name << " need to be a valid variable name.\n";
    }
    return valid;
}

// For example, first 12345 gives "45", second 678 gives "678" and nowMs 1234567890123 gives
// "0123". Together they read as 456780123. Inner zeros are kept, a leading zero is lost, and the
// result is at most nine digits.
std::int64_t trackId(int firstRandom, int secondRandom, std::int64_t nowMs) {
    const std::string digits = lastDigits(firstRandom, kRandomDigitsFirst) +
                               lastDigits(secondRandom, kRandomDigitsSecond) +
                               lastDigits(nowMs, kTimeDigits);
    return std::stoll(digits);
}

std::optional<std::string> buildRecord(const RecordRequest& request, std::int64_t nowMs,
                                       const RandomSource& random) {
    if (request.properties != nullptr && !checkProperties(*request.properties)) {
        return std::nullopt;
    }
    // Any type containing "track" counts, so "track_signup" also gets super properties and an
    // event field. The event-name check just below applies only to exactly "track".
    const bool isTrackType = request.type.find("track") != std::string::npos;
    if (request.type == "track" && !checkKey("Event Name", request.eventName)) {
        return std::nullopt;
    }
    if (request.type == "track_signup" && !checkId("Original ID", request.originalId)) {
        return std::nullopt;
    }

    utils::ObjectNode properties;
    // The call's properties are merged second, so they override super properties on equal keys.
    if (isTrackType && request.superProperties != nullptr) {
        properties.merge(*request.superProperties);
    }
    if (request.properties != nullptr) {
        properties.merge(*request.properties);
    }
    std::int64_t timeMs = nowMs;
    // Only the call's properties were type-checked, so a super-property $time of another type is
    // dropped here and the current time is kept. Seconds 100 with milliseconds 250 give 100250.
    if (const ValueNode* time = properties.find("$time")) {
        if (time->type() == ValueType::DateTime) {
            timeMs = time->seconds() * kMsPerSec + time->milliseconds();
        }
        properties.erase("$time");
    }
    std::optional<std::string> project;
    if (const ValueNode* given = properties.find("$project")) {
        if (given->type() == ValueType::String) {
            project = given->text();
        }
        properties.erase("$project");
    }
    // Set after the merge, so it overrides any $is_login_id the caller passed; without isLoginId
    // the caller's value stays.
    if (request.isLoginId) {
        properties.set("$is_login_id", ValueNode::boolean(true));
    }

    // The insert order does not matter: byte order writes _track_id first, because "_" (0x5F)
    // sorts before "d", and type last.
    utils::ObjectNode record;
    const int firstRandom = random();
    const int secondRandom = random();
    // The track id uses nowMs, not timeMs, so an explicit $time does not change it.
    record.set("_track_id", ValueNode::integer(trackId(firstRandom, secondRandom, nowMs)));
    record.set("distinct_id", ValueNode::string(request.distinctId));
    if (isTrackType) {
        record.set("event", ValueNode::string(request.eventName));
    }
    record.set("lib", ValueNode::object(libObject()));
    if (request.type == "track_signup") {
        record.set("original_id", ValueNode::string(request.originalId));
    }
    if (project) {
        record.set("project", ValueNode::string(*project));
    }
    record.set("properties", ValueNode::object(properties));
    record.set("time", ValueNode::integer(timeMs));
    record.set("type", ValueNode::string(request.type));
    return toJson(record);
}

}  // namespace usage_analytics
