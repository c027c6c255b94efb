/*
 * Tests KoContextProperties, which registers the koc_ab text property for a list of event kinds,
 * and applyContextProperties, which copies a kind's entries into a PropertiesNode. raisedBy runs a
 * call and captures any KoException it throws. It checks the file name and the -1 error and sub
 * codes that every raise here carries, so each test compares only function, recorded line and
 * message. A key can be registered once, and kind values past the fifteen known ones raise.
 */
#include "usage_tracker/ko_context_properties.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "usage_sdk/json_writer.h"
#include "usage_tracker/ko_exception.h"

namespace pelta::usage {
namespace {

// What a KoException reported, copied out so it outlives the catch block.
struct Raised {
    std::string function;
    std::int32_t line;
    std::string message;
};

// Runs the call and returns what it raised, checking the parts every raise here shares.
template <typename Call>
std::optional<Raised> raisedBy(Call&& call) {
    try {
        call();
    } catch (const KoException& e) {
        EXPECT_EQ(e.fileName(), "KoContextProperties");
        EXPECT_EQ(e.errorCode(), -1);
        EXPECT_EQ(e.subCode(), -1);
        return Raised{e.functionName(), e.line(), e.what()};
    }
    // Returning nullopt is how callers tell that the call raised nothing.
    return std::nullopt;
}

// Valid values are one to three bytes: a capital A to Z first, then capitals or digits. Empty
// returns false without raising. Every other breach raises from its own recorded line, checked in
// the order length, first, second, third.
TEST(KoContextProperties, AbValueRules) {
    const struct {
        std::string value;
        bool valid;
        std::int32_t line;  // 0: nothing raised
        std::string message;
    } cases[] = {
        {"IN", true, 0, ""},
        {"A", true, 0, ""},
        {"A1", true, 0, ""},
        {"Z9Z", true, 0, ""},
        {"", false, 0, ""},
        {"ABCD", false, 169, "value's length is great than 3."},
        {"1A", false, 174, "First char is not in A to Z"},
        {"aB", false, 174, "First char is not in A to Z"},
        {"Ab", false, 181, "second char is not in A to Z and 0 to 9"},
        {"AB-", false, 189, "third char is not in A to Z and 0 to 9"},
        // Bytes, not characters: a non-ASCII capital fails on its first byte.
        {"\xC3\x84", false, 174, "First char is not in A to Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        bool valid = false;
        // valid stays false when the call raises, so only the rows that raise nothing compare it.
        const auto raised = raisedBy([&] { valid = KoContextProperties::isValidABValue(c.value); });
        if (c.line == 0) {
            EXPECT_FALSE(raised);
            EXPECT_EQ(valid, c.valid);
        } else {
            ASSERT_TRUE(raised);
            EXPECT_EQ(raised->function, "isValidABValue");
            EXPECT_EQ(raised->line, c.line);
            EXPECT_EQ(raised->message, c.message);
        }
    }
}

TEST(KoContextProperties, EventListsCoverTheFifteenKindsOnly) {
    const KoContextProperties context;
    EXPECT_TRUE(context.getEventProperties(KoEventType::AppOpenNotification).empty());
    // 15 is one past the last of the fifteen kinds, 0 to 14, so it raises instead of returning a
    // list.
    const auto raised = raisedBy([&] { context.getEventProperties(static_cast<KoEventType>(15)); });
    ASSERT_TRUE(raised);
    EXPECT_EQ(raised->function, "getEventProperties");
    EXPECT_EQ(raised->line, 233);
    EXPECT_EQ(raised->message, "KoEvent[15] overflow!");
}

TEST(KoContextProperties, SetPropertyAddsTextEntriesInOrderUntilAnUnknownKind) {
    KoContextProperties context;
    // Kinds are registered in the order given: Click gets its entry before kind 20 raises, so
    // View, listed after it, never gets one.
    const auto raised = raisedBy([&] {
        context.setProperty("IN",
                            {KoEventType::Click, static_cast<KoEventType>(20), KoEventType::View});
    });
    ASSERT_TRUE(raised);
    EXPECT_EQ(raised->function, "setProperty");
    EXPECT_EQ(raised->line, 146);
    EXPECT_EQ(raised->message, "KoEvent[20] overflow!");

    const auto& click = context.getEventProperties(KoEventType::Click);
    ASSERT_EQ(click.size(), 1u);
    EXPECT_EQ(click[0].key, "koc_ab");
    EXPECT_EQ(click[0].tag, KoPropertyTag::Text);
    EXPECT_EQ(static_cast<std::int32_t>(click[0].tag), 3);
    EXPECT_EQ(*click[0].value, "IN");
    EXPECT_TRUE(context.getEventProperties(KoEventType::View).empty());
}

TEST(KoContextProperties, KeyIsRegisteredOnce) {
    KoContextProperties context;
    context.setProperty("A1", {KoEventType::Task, KoEventType::Click});
    // A second setProperty raises even with a different value and kind, because the key is koc_ab
    // both times.
    const auto raised = raisedBy([&] { context.setProperty("B2", {KoEventType::View}); });
    ASSERT_TRUE(raised);
    EXPECT_EQ(raised->function, "setProperty");
    EXPECT_EQ(raised->line, 139);
    EXPECT_EQ(raised->message, "Property[koc_ab] already exist!");

    // The first registration stands, shared by every kind it was given for.
    const auto& task = context.getEventProperties(KoEventType::Task);
    const auto& click = context.getEventProperties(KoEventType::Click);
    ASSERT_EQ(task.size(), 1u);
    ASSERT_EQ(click.size(), 1u);
    EXPECT_EQ(*task[0].value, "A1");
    // Both kinds hold the same value pointer, not equal copies, so one registration backs every
    // kind it was given for.
    EXPECT_EQ(task[0].value, click[0].value);
    EXPECT_TRUE(context.getEventProperties(KoEventType::View).empty());
}

TEST(KoContextProperties, ApplyingWritesTheKindsEntriesOverExistingProperties) {
    KoContextProperties context;
    context.setProperty("IN", {KoEventType::Click, KoEventType::Task});
    usage_analytics::PropertiesNode task;
    task.SetString("koc_ab", "OLD");
    task.SetString("ko_task_name", "x");
    // The context value replaces the existing OLD entry and leaves other keys alone; the output is
    // in key order.
    applyContextProperties(&context, KoEventType::Task, task);
    EXPECT_EQ(usage_analytics::toJson(task), R"({"ko_task_name":"x","koc_ab":"IN"})");

    usage_analytics::PropertiesNode view;
    applyContextProperties(&context, KoEventType::View, view);
    // A kind with no entries and a null context both leave the node untouched.
    applyContextProperties(nullptr, KoEventType::Task, view);
    EXPECT_TRUE(view.empty());
}

}  // namespace
}  // namespace pelta::usage
