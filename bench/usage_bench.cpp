// Figures for the analytics path: how fast records are built and queued, how long one batch
// takes to compress and encode, and how long a full queue takes to reach the loopback collector.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <string>
#include <vector>

#include "collector/collector_server.h"
#include "support/temp_folder.h"
#include "usage_sdk/batch_sender.h"
#include "usage_sdk/properties_node.h"
#include "usage_sdk/record_builder.h"
#include "usage_sdk/record_queue.h"
#include "usage_sdk/sdk.h"

namespace {

using usage_analytics::PropertiesNode;
using usage_analytics::Sdk;

// Roughly what the tracker registers once per run.
PropertiesNode superProperties() {
    // Built fresh on each call; the table's rows are text properties and the screen size is added
    // as numbers.
    PropertiesNode properties;
    const char* const texts[][2] = {
        {"ko_app_name", "BrivanoPhotoEditor.downloader"},
        {"ko_app_version", "1.7.9"},
        {"ko_app_platform", "Linux"},
        {"ko_sdk", "LinuxCPP"},
        {"$os", "Linux"},
        {"$os_version", "Debian GNU/Linux 12"},
        {"ko_l10n_locale", "zh_CN"},
        {"ko_l10n_language", "zh"},
        {"ko_l10n_country", "CN"},
        {"ko_device_id", "6f1c2b0a-4d4e-4f7b-9a53-2f5e0c7d9b11"},
    };
    // Each row is a two-element array, bound here as key and value.
    for (const auto& [key, value] : texts) {
        properties.SetString(key, value);
    }
    properties.SetNumber("$screen_width", 1920);
    properties.SetNumber("$screen_height", 1080);
    return properties;
}

// What the installer's Task reports carry.
PropertiesNode taskProperties() {
    PropertiesNode properties;
    properties.SetString("ko_task_name", "大包下载完毕");
    properties.SetNumber("ko_task_elapsed", 12.25);
    properties.SetString("ko_task_result", "Success");
    properties.SetString("ko_reason", "");
    properties.SetBool("$is_first_time", true);
    properties.SetString("koc_ab", "IN");
    return properties;
}

// One SDK instance per benchmark, posting to an in-process loopback collector.
class SdkRun {
public:
    // The collector is started first because Init is handed its URL; super properties can only be
    // registered once Init has run.
    SdkRun() {
        collector_.start();
        Sdk::Init(folder_.path().string(), collector_.url(), "bench-distinct-id", false);
        Sdk::RegisterSuperProperties(superProperties());
    }
    // Teardown runs in reverse: the SDK is destroyed while its collector still listens.
    ~SdkRun() {
        Sdk::Destroy();
        collector_.stop();
    }
    // Sdk is driven through static calls, so a copy's destructor would call Destroy a second time.
    SdkRun(const SdkRun&) = delete;
    SdkRun& operator=(const SdkRun&) = delete;

    const collector::CollectorServer& collector() const { return collector_; }

private:
    // Declared before the collector, so the folder is made first and removed last.
    test_support::TempFolder folder_;
    collector::CollectorServer collector_;
};

void BuildAndQueueTaskRecords(benchmark::State& state) {
    const SdkRun run;
    const PropertiesNode properties = taskProperties();
    for (auto _ : state) {
        // Only Track is timed; SetItemsProcessed turns the iteration count into records per
        // second.
        Sdk::Track("KoEventTask", properties);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BuildAndQueueTaskRecords)->MinTime(1.0);

void CompressAndEncodeBatchOf30(benchmark::State& state) {
    const PropertiesNode supers = superProperties();
    const PropertiesNode properties = taskProperties();
    std::string array = "[";
    // The batch is built once, outside the timed loop, so each iteration measures encodeBatchBody
    // alone on the same input.
    for (std::size_t i = 0; i < usage_analytics::RecordQueue::kBatchRecords; ++i) {
        usage_analytics::RecordRequest request;
        request.type = "track";
        request.eventName = "KoEventTask";
        request.properties = &properties;
        request.distinctId = "bench-distinct-id";
        request.superProperties = &supers;
        // A different fixed seed for each record, e.g. i = 2 gives 15838; the lambda then hands
        // out consecutive values from it, so runs are repeatable.
        int random = static_cast<int>(i * 7919 % 32768);
        // No comma before the first record; a record buildRecord cannot make becomes "{}", which
        // keeps the array well formed.
        array += (i == 0 ? "" : ",") +
                 usage_analytics::buildRecord(request, 1765400000000 + i, [&random] {
                     return random++;
                 }).value_or("{}");
    }
    array += "]";
    for (auto _ : state) {
        benchmark::DoNotOptimize(usage_analytics::encodeBatchBody(array));
    }
    // Reports the size of the encoder's input next to its time.
    state.counters["array_bytes"] = static_cast<double>(array.size());
}
BENCHMARK(CompressAndEncodeBatchOf30)->Unit(benchmark::kMicrosecond);

void FlushFullQueueToLoopbackCollector(benchmark::State& state) {
    const SdkRun run;
    const PropertiesNode properties = taskProperties();
    for (auto _ : state) {
        // Filling the queue to kMaxRecords is untimed, so each iteration measures one Flush of a
        // full queue.
        state.PauseTiming();
        for (std::size_t i = 0; i < usage_analytics::RecordQueue::kMaxRecords; ++i) {
            Sdk::Track("KoEventTask", properties);
        }
        state.ResumeTiming();
        // A refused batch ends the benchmark and marks it failed instead of timing a broken run.
        if (!Sdk::Flush()) {
            state.SkipWithError("the loopback collector refused a batch");
            break;
        }
    }
    // Counts every post the collector received across all iterations.
    state.counters["posts"] = static_cast<double>(run.collector().posts().size());
}
BENCHMARK(FlushFullQueueToLoopbackCollector)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    // libcurl is initialised before any benchmark creates an SdkRun and cleaned up after all of
    // them have ended.
    curl_global_init(CURL_GLOBAL_ALL);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    curl_global_cleanup();
    return 0;
}
