/*
 * Checks how usage records are validated and turned into JSON text: the id and property-key rules,
 * the numeric track id, the shape of each record type, and the calls that are refused. buildRecord
 * is reached through build(), which pins the clock and the random numbers so each expected record
 * can be written out as a literal string. A refused call must return no record and print exactly
 * one line on standard error. An accepted call prints nothing. Keys in every expected record, and
 * inside "properties", appear in sorted order.
 */
#include "usage_sdk/record_builder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "usage_sdk/properties_node.h"

namespace {

using usage_analytics::buildRecord;
using usage_analytics::PropertiesNode;
using usage_analytics::RecordRequest;

// Fixed clock in milliseconds for every build. Its last four digits, 1234, end kTrackId, and it
// becomes the record's "time" unless a $time property overrides it.
constexpr std::int64_t kNowMs = 1700000001234;
// With the random numbers 1234 and 5678 below: "34" + "678" + "1234".
constexpr const char* kTrackId = "346781234";
// The "lib" object expected in every record. It stays the same when the request carries no super
// properties, as the $time test shows.
constexpr const char* kLib = R"("lib":{"$lib":"cpp","$lib_method":"code","$lib_version":"0.9"})";

// Hands out the given numbers in turn, as the generator would.
usage_analytics::RandomSource fixedRandom(std::vector<int> numbers) {
    // The lambda owns its copy of the numbers and a mutable index, so each call returns the next
    // number and wraps around by modulo: {1234, 5678} gives 1234, 5678, 1234 and so on. The list
    // must not be empty, since the index is taken modulo its size.
    return [numbers, next = std::size_t{0}]() mutable { return numbers[next++ % numbers.size()]; };
}

std::optional<std::string> build(const RecordRequest& request) {
    // Every record built here shares the same clock and random pair, so each one gets kTrackId as
    // its _track_id.
    return buildRecord(request, kNowMs, fixedRandom({1234, 5678}));
}

// Super properties for the shape test. Track records merge them under the given properties, while
// profile records leave them out.
PropertiesNode superProperties() {
    PropertiesNode node;
    node.SetString("$lib", "cpp");
    node.SetString("$lib_version", "0.9");
    node.SetString("ko_app_id", "app");
    return node;
}

// checkId returns true for an id of 1 to 255 bytes. Otherwise it returns false and prints one line
// built from the label it was given.
TEST(IdRule, AcceptsOneTo255Bytes) {
    struct Case {
        const char* name;
        std::string value;
        std::string line;  // empty: accepted
    };
    const Case cases[] = {
        {"one byte", "a", ""},
        {"255 bytes", std::string(255, 'a'), ""},
        {"256 bytes", std::string(256, 'a'), "The Distinct ID is too long, max length is 255.\n"},
        {"empty", "", "The Distinct ID is empty.\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        // A case expects acceptance exactly when it expects no stderr line.
        EXPECT_EQ(usage_analytics::checkId("Distinct ID", c.value), c.line.empty()) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.name;
    }
}

// checkKey wants 1 to 100 bytes forming an ASCII variable name: a letter, $ or _ first, then
// letters, digits, $ or _. Length is judged before the name, so 101 hyphens report the length. Any
// non-ASCII byte makes the name invalid.
TEST(KeyRule, AcceptsVariableNamesOfOneTo100Bytes) {
    const std::string badName = "The Property Key need to be a valid variable name.\n";
    const std::string badLength = "The Property Key is empty or too long, max length is 100\n";
    struct Case {
        const char* name;
        std::string value;
        std::string line;  // empty: accepted
    };
    const Case cases[] = {
        {"letters, digits, dollar, underscore", "aZ09$_", ""},
        {"dollar first", "$time", ""},
        {"underscore first", "_x", ""},
        {"one letter", "a", ""},
        {"100 bytes", std::string(100, 'k'), ""},
        {"101 bytes", std::string(101, 'k'), badLength},
        {"empty", "", badLength},
        {"digit first", "1abc", badName},
        {"hyphen", "a-b", badName},
        {"space", "a b", badName},
        {"non-ASCII letter", "\xc3\xa9", badName},
        {"101 bytes of invalid name: length first", std::string(101, '-'), badLength},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(usage_analytics::checkKey("Property Key", c.value), c.line.empty()) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.name;
    }
}

// trackId works on the decimal text of each number. It keeps the last two characters of the first,
// the last three of the second and the last four of the time, then reads the joined text back as a
// number. Full width: "67" + "767" + "6250" gives 677676250. Short text is kept whole (12, 345, 67
// gives 1234567). Zeros inside a piece stay, as "0003" does in 7420003. Only zeros at the very
// front of the joined text are lost, so 100, 1000, 10000 gives 0.
TEST(TrackId, JoinsTheLastDigitsOfTwoRandomNumbersAndTheTime) {
    struct Case {
        const char* name;
        int first;
        int second;
        std::int64_t nowMs;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"full width", 32767, 32767, 1666080966250, 677676250},
        {"largest", 99, 999, 1666080969999, 999999999},
        {"short random numbers give all their digits", 7, 42, 1666080960003, 7420003},
        {"short time", 12, 345, 67, 1234567},
        {"zeros", 0, 0, 0, 0},
        {"leading zeros of a piece vanish only at the front", 100, 1000, 10000, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(usage_analytics::trackId(c.first, c.second, c.nowMs), c.expected) << c.name;
    }
}

// Going by the records below, each request lists the type, event name, properties, distinct id,
// original id, super properties and login flag. Track records merge super properties with the
// given ones, and a given key replaces a super key of the same name. Profile records carry only
// the given properties. A true login flag adds "$is_login_id":true. Only track_signup writes
// "original_id", and the profile types write no "event".
TEST(RecordBuilder, WritesEachRecordTypeInItsShape) {
    const PropertiesNode supers = superProperties();
    PropertiesNode given;
    given.SetString("ko_name", "n");
    given.SetString("ko_app_id", "mine");  // replaces the super property
    // Every expected record starts with the pinned track id and ends with the pinned time and then
    // the type.
    const std::string head = std::string(R"({"_track_id":)") + kTrackId;
    const std::string tail = R"(,"time":1700000001234,"type":)";
    const std::string trackProps =
        R"("properties":{"$lib":"cpp","$lib_version":"0.9","ko_app_id":"mine","ko_name":"n"})";
    const std::string profileProps = R"("properties":{"ko_app_id":"mine","ko_name":"n"})";
    struct Case {
        const char* name;
        RecordRequest request;
        std::string expected;
    };
    const Case cases[] = {
        {"track",
         {"track", "KoEventClick", &given, "dev-1", "", &supers, false},
         head + R"(,"distinct_id":"dev-1","event":"KoEventClick",)" + kLib + "," + trackProps +
             tail + R"("track"})"},
        {"track without properties, logged in",
         {"track", "KoEventLaunch", nullptr, "user-9", "", &supers, true},
         head + R"(,"distinct_id":"user-9","event":"KoEventLaunch",)" + kLib +
             R"(,"properties":{"$is_login_id":true,"$lib":"cpp","$lib_version":"0.9","ko_app_id":"app"})" +
             tail + R"("track"})"},
        {"track_signup",
         {"track_signup", "$SignUp", nullptr, "user-9", "dev-1", &supers, false},
         head + R"(,"distinct_id":"user-9","event":"$SignUp",)" + kLib +
             R"(,"original_id":"dev-1","properties":{"$lib":"cpp","$lib_version":"0.9","ko_app_id":"app"})" +
             tail + R"("track_signup"})"},
        {"profile_set",
         {"profile_set", "", &given, "dev-1", "", &supers, false},
         head + R"(,"distinct_id":"dev-1",)" + kLib + "," + profileProps + tail +
             R"("profile_set"})"},
        {"profile_set_once",
         {"profile_set_once", "", &given, "dev-1", "", &supers, false},
         head + R"(,"distinct_id":"dev-1",)" + kLib + "," + profileProps + tail +
             R"("profile_set_once"})"},
        {"profile_increment, logged in",
         {"profile_increment", "", &given, "user-9", "", &supers, true},
         head + R"(,"distinct_id":"user-9",)" + kLib +
             R"(,"properties":{"$is_login_id":true,"ko_app_id":"mine","ko_name":"n"})" + tail +
             R"("profile_increment"})"},
        {"profile_append",
         {"profile_append", "", &given, "dev-1", "", &supers, false},
         head + R"(,"distinct_id":"dev-1",)" + kLib + "," + profileProps + tail +
             R"("profile_append"})"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(build(c.request), c.expected) << c.name;
        // A record that is built prints nothing on standard error.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
    }
}

// $time and $project are lifted out of the properties into the record's own "time" and "project"
// keys, and only the rest stays under "properties".
TEST(RecordBuilder, TakesTimeAndProjectOutOfTheProperties) {
    PropertiesNode given;
    // 1666080966 seconds plus 250 ms becomes the "time" value 1666080966250.
    given.SetDateTime("$time", 1666080966, 250);
    // The quotes must come out escaped inside the "project" string.
    given.SetString("$project", "pc \"beta\"");
    given.SetBool("ko_flag", false);
    const RecordRequest request{"track", "KoEventTask", &given, "dev-1", "", nullptr, false};
    // "_track_id" keeps the current time's digits; "time" is the given one.
    EXPECT_EQ(
        build(request),
        std::string(R"({"_track_id":)") + kTrackId +
            R"(,"distinct_id":"dev-1","event":"KoEventTask",)" + kLib +
            R"(,"project":"pc \"beta\"","properties":{"ko_flag":false},"time":1666080966250,"type":"track"})");
}

// Each refused call returns no record and prints only the first check that fails. Properties are
// checked before the event name. track_signup also checks the original id against the
// 1-to-255-byte id rule.
TEST(RecordBuilder, DropsTheCallAtTheFirstFailedCheck) {
    PropertiesNode badKeys;
    badKeys.SetBool("1abc", true);
    badKeys.SetBool("a-b", true);  // after "1abc" in key order: never reported
    PropertiesNode longKey;
    longKey.SetBool(std::string(101, 'k'), true);
    PropertiesNode timeAsText;
    // A $time given as text is refused even though it reads like a date; it has to be set as a
    // date-time.
    timeAsText.SetString("$time", "2022-10-18 08:16:06.250");
    PropertiesNode projectAsNumber;
    // $project must be a string property, so a number refuses the call.
    projectAsNumber.SetNumber("$project", std::int32_t{1});
    PropertiesNode good;
    good.SetBool("ok", true);
    struct Case {
        const char* name;
        RecordRequest request;
        std::string line;
    };
    const Case cases[] = {
        {"invalid property keys",
         {"track", "KoEventClick", &badKeys, "dev-1", "", nullptr, false},
         "The Property Key need to be a valid variable name.\n"},
        {"property key of 101 bytes",
         {"profile_set", "", &longKey, "dev-1", "", nullptr, false},
         "The Property Key is empty or too long, max length is 100\n"},
        {"$time not a date-time",
         {"track", "KoEventClick", &timeAsText, "dev-1", "", nullptr, false},
         "The property '$time' should be DateTime type.\n"},
        {"$project not a string",
         {"track", "KoEventClick", &projectAsNumber, "dev-1", "", nullptr, false},
         "The property '$project' should be String type.\n"},
        {"properties are checked before the event name",
         {"track", "bad name", &badKeys, "dev-1", "", nullptr, false},
         "The Property Key need to be a valid variable name.\n"},
        {"invalid event name",
         {"track", "Ko-Event", &good, "dev-1", "", nullptr, false},
         "The Event Name need to be a valid variable name.\n"},
        {"empty event name",
         {"track", "", &good, "dev-1", "", nullptr, false},
         "The Event Name is empty or too long, max length is 100\n"},
        {"empty original id",
         {"track_signup", "$SignUp", nullptr, "user-9", "", nullptr, false},
         "The Original ID is empty.\n"},
        {"original id of 256 bytes",
         {"track_signup", "$SignUp", nullptr, "user-9", std::string(256, 'o'), nullptr, false},
         "The Original ID is too long, max length is 255.\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(build(c.request), std::nullopt) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.name;
    }
}

}  // namespace
