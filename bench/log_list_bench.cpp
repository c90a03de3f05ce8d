// The operation log at the size of ten years of use (2–3 M rows): the list
// with a day filter must stay instant. Also the plain substr() form of the
// same filter, for comparison. The generated database is kept in
// $TMPDIR/sproutdesk-bench-logs-<rows>.db and reused by later runs.
//
//   cmake --build build --target benchmarks && build/bench/log_list_bench
//   SD_BENCH_LOG_ROWS=500000 build/bench/log_list_bench   # a smaller file
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "api/logs.h"
#include "api/server.h"
#include "store/store.h"

namespace fs = std::filesystem;
using namespace sd;

namespace {

constexpr int kDays = 3650;

std::int64_t rowCount() {
    const char* n = std::getenv("SD_BENCH_LOG_ROWS");
    return n ? std::atoll(n) : 2'500'000;
}

std::string dayText(int dayIndex) {
    // Day 0 is 2017-01-01; a simple 365-day calendar is enough for spreading rows.
    const int year = 2017 + dayIndex / 365, dayOfYear = dayIndex % 365;
    static const int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int month = 0, day = dayOfYear;
    while (day >= monthDays[month]) day -= monthDays[month++];
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month + 1, day + 1);
    return buf;
}

struct Fixture {
    std::unique_ptr<store::Database> db;
    std::unique_ptr<api::Server> server;
    Fixture() {
        const std::int64_t rows = rowCount();
        const fs::path path = fs::temp_directory_path() / ("sproutdesk-bench-logs-" + std::to_string(rows) + ".db");
        const bool fresh = !fs::exists(path);
        db = store::Open(path.string(), store::schemaScript());
        if (fresh) {
            db->transaction([&](store::Executor& tx) {
                const char* modules[] = {"登录", "幼儿档案", "接送考勤", "晨检管理", "收费登记"};
                for (std::int64_t i = 0; i < rows; ++i) {
                    const std::string at =
                        dayText(static_cast<int>(i * kDays / rows)) + " 08:" + std::to_string(10 + i % 50) + ":00";
                    tx.exec(
                        "INSERT INTO sys_log (user_id, username, module, action, target, detail, created_at, "
                        "updated_at) VALUES (?, ?, ?, '新增', ?, '明细', ?, ?)",
                        {i % 20 + 1, "teacher" + std::to_string(i % 20), modules[i % 5],
                         "幼儿" + std::to_string(i % 500), at, at});
                }
            });
        }
        server = api::New(*db, fs::temp_directory_path().string());
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_LogListOneDay(benchmark::State& state) {
    api::LogFilter filter{dayText(2000), dayText(2000), "", "", ""};
    for (auto _ : state) benchmark::DoNotOptimize(api::queryLogs(*fixture().db, filter, 1, 20));
}
BENCHMARK(BM_LogListOneDay)->Unit(benchmark::kMillisecond);

void BM_LogListOneMonthOfAModule(benchmark::State& state) {
    api::LogFilter filter{dayText(2000), dayText(2030), "", "幼儿档案", ""};
    for (auto _ : state) benchmark::DoNotOptimize(api::queryLogs(*fixture().db, filter, 1, 20));
}
BENCHMARK(BM_LogListOneMonthOfAModule)->Unit(benchmark::kMillisecond);

void BM_LogListUnfiltered(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(api::queryLogs(*fixture().db, {}, 1, 20));
}
BENCHMARK(BM_LogListUnfiltered)->Unit(benchmark::kMillisecond);

// The substr() form that the index cannot serve, for comparison.
void BM_SubstrDayCountForComparison(benchmark::State& state) {
    const std::string day = dayText(2000);
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture().db->queryInt(
            "SELECT COUNT(*) FROM sys_log WHERE is_deleted = 0 AND substr(created_at, 1, 10) >= ? AND "
            "substr(created_at, 1, 10) <= ?",
            {day, day}));
}
BENCHMARK(BM_SubstrDayCountForComparison)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    fixture();  // generate or open the database before anything is timed
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
