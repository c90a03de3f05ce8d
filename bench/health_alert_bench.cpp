// The outbreak check of one class on one day, as a sick leave or a morning
// batch runs it, on a data directory made by sproutdesk-datagen (ten years:
// about 1.2 M attendance rows and as many morning checks). Opened read-only;
// nothing is written.
//
//   build/bench/sproutdesk-datagen /tmp/sd10y
//   SD_BENCH_DATA=/tmp/sd10y build/bench/health_alert_bench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "api/health_alerts.h"
#include "store/database.h"
#include "store/store.h"

using namespace sd;

namespace {

struct Fixture {
    std::unique_ptr<store::Database> db;
    std::string day;  // the last day with records
    Fixture() {
        const char* dir = std::getenv("SD_BENCH_DATA");
        if (!dir) {
            std::cerr << "health_alert_bench: set SD_BENCH_DATA to a data directory made by sproutdesk-datagen\n";
            std::exit(2);
        }
        db = store::Database::openReadOnly(store::fileURI(std::string(dir) + "/data/sproutdesk.db"));
        day = db->queryOne("SELECT MAX(att_date) FROM attendance")->text(0);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// One class, the day's check (its window and the days it still counts for).
void BM_OutbreakCheckOneClassOneDay(benchmark::State& state) {
    Fixture& f = fixture();
    const api::AlertThresholds limits = api::alertThresholds(*f.db);
    std::int64_t klass = 0;
    for (auto _ : state) {
        klass = klass % 15 + 1;
        benchmark::DoNotOptimize(api::findOutbreaks(*f.db, klass, f.day, limits));
    }
}
BENCHMARK(BM_OutbreakCheckOneClassOneDay)->Unit(benchmark::kMillisecond);

// A day long ago, for a window that reads nothing from the cache of today.
void BM_OutbreakCheckOneClassFiveYearsBack(benchmark::State& state) {
    Fixture& f = fixture();
    const api::AlertThresholds limits = api::alertThresholds(*f.db);
    const std::string day = api::shiftDay(f.day, -5 * 365);
    for (auto _ : state) benchmark::DoNotOptimize(api::findOutbreaks(*f.db, 3, day, limits));
}
BENCHMARK(BM_OutbreakCheckOneClassFiveYearsBack)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    fixture();  // open the database before anything is timed
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
