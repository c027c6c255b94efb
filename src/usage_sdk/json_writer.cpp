/*
 * Serializes ObjectNode and ValueNode trees into compact JSON by appending to one output string.
 * The two appendJson overloads recurse into each other for nested objects, and toJson only wraps
 * them with a fresh string. Strings escape the quote, the backslash and five named control
 * characters. Date-times become quoted local-time text rather than numbers.
 */
#include "usage_sdk/json_writer.h"

#include <time.h>

#include <cstdio>
#include <locale>
#include <sstream>

namespace usage_analytics {

namespace {

constexpr int kFirstTmYear = 1900;
constexpr std::size_t kDateTimeChars = 64;

void appendNumber(std::string& out, double value) {
    std::ostringstream stream;
    // The toolkit switches the process locale at start-up; a decimal comma would break the JSON.
    stream.imbue(std::locale::classic());
    stream << value;
    out += stream.str();
}

void appendString(std::string& out, const std::string& text) {
    out += '"';
    for (const char byte : text) {
        switch (byte) {
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                out += byte;
        }
    }
    out += '"';
}

// Converts with the process's local time zone, so the same seconds give different text under
// different TZ settings; in UTC, seconds 0 and milliseconds 5 give "1970-01-01 00:00:00.005".
void appendDateTime(std::string& out, std::int64_t seconds, std::int32_t milliseconds) {
    const time_t when = static_cast<time_t>(seconds);
    tm parts{};
    localtime_r(&when, &parts);
    // The formatted text is 25 characters plus the terminator, well inside 64 bytes.
    char text[kDateTimeChars];
    std::snprintf(text, sizeof text, "\"%04d-%02d-%02d %02d:%02d:%02d.%03d\"",
                  parts.tm_year + kFirstTmYear, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                  parts.tm_min, parts.tm_sec, static_cast<int>(milliseconds));
    out += text;
}

}  // namespace

std::string toJson(const utils::ObjectNode& object) {
    std::string out;
    appendJson(out, object);
    return out;
}

std::string toJson(const ValueNode& value) {
    std::string out;
    appendJson(out, value);
    return out;
}

void appendJson(std::string& out, const utils::ObjectNode& object) {
    out += '{';
    // first suppresses the comma before the first member; an object with no members is written as
    // {}.
    bool first = true;
    for (const auto& [key, value] : object.members()) {
        if (!first) {
            out += ',';
        }
        first = false;
        out += '"';
        out += key;
        out += "\":";
        appendJson(out, value);
    }
    out += '}';
}

void appendJson(std::string& out, const ValueNode& value) {
    switch (value.type()) {
        case ValueType::Number:
            appendNumber(out, value.numberValue());
            break;
        // Integers go through to_string, so they keep every digit with no exponent; 123456789012
        // stays whole, unlike the Number path.
        case ValueType::Integer:
            out += std::to_string(value.integerValue());
            break;
        case ValueType::String:
            appendString(out, value.text());
            break;
        // A list holds only strings, each escaped like a String value; an empty list is written as
        // [].
        case ValueType::List: {
            out += '[';
            bool first = true;
            for (const std::string& text : value.texts()) {
                if (!first) {
                    out += ',';
                }
                first = false;
                appendString(out, text);
            }
            out += ']';
            break;
        }
        case ValueType::DateTime:
            appendDateTime(out, value.seconds(), value.milliseconds());
            break;
        case ValueType::Boolean:
            out += value.booleanValue() ? "true" : "false";
            break;
        // A nested object recurses through the object overload, so a record's properties appear as
        // a nested JSON object in key order.
        case ValueType::Object:
            appendJson(out, *value.objectValue());
            break;
    }
}

}  // namespace usage_analytics
