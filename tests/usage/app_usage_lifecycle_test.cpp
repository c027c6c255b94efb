/*
 * Runs the app usage start and shutdown against a local collector server. XDG_DATA_HOME points at
 * a temporary folder, and the collector URL is supplied through the environment. With usage
 * disabled nothing starts. With it enabled, the settings at start decide the identifiers sent, and
 * shutdown delivers a queued click before the SDK instance is gone. The fixture restores the
 * global settings after each test.
 */
#include "usage/app_usage_lifecycle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "collector/collector_server.h"
#include "settings/installer_settings.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "usage/app_usage.h"
#include "usage_sdk/sdk.h"

namespace {

using nlohmann::json;
using test_support::ScopedEnv;
using test_support::TempFolder;

class AppUsageLifecycleTest : public testing::Test {
protected:
    void SetUp() override {
        // The collector must be listening before its URL can be read into the environment, which
        // is why env_ is an optional filled here rather than at construction.
        ASSERT_TRUE(collector_.start());
        env_.emplace(EnvValues{{"XDG_DATA_HOME", data_.path().string()},
                               {"BRIVANO_COLLECTOR_URL", collector_.url()}});
    }
    // g_settings is process-wide, so each test's changes are undone from the copy taken when the
    // fixture was constructed.
    void TearDown() override { g_settings = saved_; }

    // The properties of the first record of that event the collector stored.
    std::optional<json> delivered(const std::string& event) const {
        // Records are searched in the collector's order. A record without an event name compares
        // as empty and is skipped.
        for (const std::string& text : collector_.records()) {
            const json record = json::parse(text);
            if (record.value("event", "") == event) {
                return record["properties"];
            }
        }
        return std::nullopt;
    }

    using EnvValues = std::initializer_list<std::pair<const char*, std::optional<std::string>>>;
    const InstallerSettings saved_ = g_settings;
    TempFolder data_;
    collector::CollectorServer collector_;
    std::optional<ScopedEnv> env_;  // set once the collector has its port
};

TEST_F(AppUsageLifecycleTest, DisabledStartsNothing) {
    g_settings.IsEnableAppUsage = false;
    AppUsageInit();
    // Disabled init leaves no SDK instance, no local data folder and no tracker to release.
    EXPECT_FALSE(usage_analytics::Sdk::Exists());
    EXPECT_FALSE(std::filesystem::exists(data_.path() / "KOLocal"));
    EXPECT_EQ(releaseProcessTracker(), nullptr);
}

// The tracker is configured from the settings as they are at start, and its shutdown sends what
// the reports left queued and ends the SDK instance.
TEST_F(AppUsageLifecycleTest, ConfiguresTheTrackerFromTheSettingsAndShutdownSends) {
    g_settings.IsEnableAppUsage = true;
    g_settings.DlAppNameSuffix = L".测试";
    g_settings.ExeName = L"setup-2.bin";
    g_settings.DlAppVersion = L"2.0.1";
    AppUsageInit();
    ASSERT_TRUE(usage_analytics::Sdk::Exists());
    // Queued with empty extras. Records are read only after shutdown, so AppUsageShutdown is what
    // must send the click.
    AppUsageTrackClick(L"立即安装", {});
    AppUsageShutdown();
    EXPECT_FALSE(usage_analytics::Sdk::Exists());

    const std::optional<json> click = delivered("KoEventClick");
    ASSERT_TRUE(click.has_value()) << collector_.records().size() << " records";
    const struct {
        const char* key;
        std::string value;
    } expected[] = {
        {"ko_app_id", "BrivanoPhotoEditor.测试"},
        {"$app_id", "BrivanoPhotoEditor.测试"},
        {"$app_version", "1.7.9"},
        {"ko_app_store", "setup-2.bin"},
        {"ko_edition", "china"},
        {"ko_dlapp_id", "BrivanoPhotoEditor"},
        {"ko_dlapp_version", "2.0.1"},
        {"ko_name", "立即安装"},
    };
    for (const auto& e : expected) {
        // A missing key reads as "<missing>", so the failure names the absent property instead of
        // throwing.
        EXPECT_EQ(click->value(e.key, "<missing>"), e.value) << e.key;
    }
    // The SDK's local folder is created under XDG_DATA_HOME and named by the app id, including the
    // suffix.
    EXPECT_TRUE(
        std::filesystem::is_directory(data_.path() / "KOLocal" / "BrivanoPhotoEditor.测试"));
}

}  // namespace
