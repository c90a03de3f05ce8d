// sproutdesk-export-bench: an export (payments or logs) of a generated data directory
// end to end (query, workbook, reply over loopback HTTP) against a bare
// libxlsxwriter writer of the same cells in constant-memory mode, in one
// run, with the peak resident-memory growth of each.
//
//   build/bench/sproutdesk-export-bench --data DIR [--rounds N] [--path /api/exports/logs]…
//
// The database is copied into $TMPDIR first (the export writes its log
// entry). It measures; it passes or fails nothing.
#include <malloc.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <httplib.h>

#include "api/server.h"
#include "session/manager.h"
#include "store/store.h"

namespace fs = std::filesystem;
namespace chr = std::chrono;
using namespace sd;

namespace {

// Bound to the LIMIT placeholder of a case's SQL, so the bare writer gets at most this many rows.
constexpr int kRows = 100000;

// An export and its cells computed by plain SQL: what the bare writer writes.
struct Case {
    // Matched character for character against a --path argument; a path without a case here stops
    // the run.
    const char* path;
    const char* sheet;
    // Takes one bound parameter, the row limit. Its columns must stay in the order of titles,
    // since header and values are both placed by index.
    const char* cells;
    std::vector<const char*> titles;
};
// Amounts are divided by 100 and formatted as text, so 12345 becomes "123.45". The LEFT JOINs keep
// a payment whose child has no class or whose fee item is missing; the plain JOIN drops one
// without a child row.
const Case kCases[] = {
    {"/api/exports/payments",
     "收费台账",
     "SELECT p.period, c.child_no, c.name, cl.name, f.name, printf('%.2f', p.amount / 100.0), p.method, p.paid_at, "
     "CASE WHEN p.void = 1 THEN '已作废' ELSE '有效' END, p.void_reason, p.operator, p.remark, p.created_at "
     "FROM payment p JOIN child c ON c.id = p.child_id LEFT JOIN class cl ON cl.id = c.class_id "
     "LEFT JOIN fee_item f ON f.id = p.item_id WHERE p.is_deleted = 0 AND c.is_deleted = 0 ORDER BY p.id DESC LIMIT ?",
     {"月份", "学号", "姓名", "班级", "收费项目", "金额(元)", "缴费方式", "缴费日期", "状态", "作废原因", "操作人",
      "备注", "登记时间"}},
    {"/api/exports/logs",
     "操作日志",
     "SELECT created_at, username, module, action, target, trim(detail) FROM sys_log WHERE is_deleted = 0 "
     "ORDER BY id DESC LIMIT ?",
     {"时间", "账号", "模块", "操作", "对象", "详情"}},
};

// The key must include its colon, because the whole first word of a line is compared. The kernel
// gives kB, so "VmRSS: 20480 kB" returns 20.0. A key that is not found gives 0.
double residentMB(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string k;
    double kb = 0;
    while (in >> k) {
        if (k == key) {
            in >> kb;
            break;
        }
        // Skips the rest of the line, so the next word read is again a key and not a value or
        // unit.
        in.ignore(1 << 12, '\n');
    }
    return kb / 1024;
}

// Returns freed memory and resets the peak, so that the next peak is the
// growth of what runs next.
double resetPeak() {
    // Without this, the next run could reuse heap pages that are still resident, and its growth
    // would look too small.
    malloc_trim(0);
    // Writing 5 sets VmHWM back to the current resident size. The temporary stream closes at the
    // end of this statement, so the write is done before the base is read below.
    std::ofstream("/proc/self/clear_refs") << "5";
    return residentMB("VmRSS:");
}

// growthMB is the peak during the run minus the resident size just before it. bytes is the
// workbook's size, on disk or as the reply body.
struct Run {
    double seconds = 0, growthMB = 0;
    std::size_t bytes = 0;
};

// The cells are already in memory when the base is taken, so growth counts only what the writing
// itself adds.
Run bareWriter(const Case& ec, const std::vector<std::vector<std::string>>& cells, const std::string& dir) {
    const double base = resetPeak();
    const auto t0 = chr::steady_clock::now();
    const std::string path = dir + "/bare.xlsx";
    lxw_workbook_options options{};
    // In this mode a row is flushed once a later one is begun, so rows must be written top to
    // bottom, header first.
    options.constant_memory = LXW_TRUE;
    lxw_workbook* wb = workbook_new_opt(path.c_str(), &options);
    lxw_worksheet* ws = workbook_add_worksheet(wb, ec.sheet);
    lxw_format* header = workbook_add_format(wb);
    format_set_bold(header);
    format_set_pattern(header, LXW_PATTERN_SOLID);
    format_set_bg_color(header, 0xEEF3FF);
    format_set_border(header, LXW_BORDER_THIN);
    for (lxw_col_t k = 0; k < ec.titles.size(); ++k) {
        worksheet_set_column(ws, k, k, 18, nullptr);
        worksheet_write_string(ws, 0, k, ec.titles[k], header);
    }
    worksheet_freeze_panes(ws, 1, 0);
    lxw_row_t row = 1;
    for (const auto& r : cells) {
        // Empty values write no cell, but k still advances, so later values stay under their
        // titles.
        for (lxw_col_t k = 0; k < r.size(); ++k)
            if (!r[k].empty()) worksheet_write_string(ws, row, k, r[k].c_str(), nullptr);
        ++row;
    }
    // The xlsx file is assembled here and the workbook freed, so this belongs inside the timing
    // and must come before the size is read.
    workbook_close(wb);
    Run run;
    run.seconds = chr::duration<double>(chr::steady_clock::now() - t0).count();
    run.growthMB = residentMB("VmHWM:") - base;
    run.bytes = fs::file_size(path);
    fs::remove(path);
    return run;
}

// The server runs in this same process, so growth includes both its work and the reply body
// buffered by the client.
Run endToEnd(httplib::Client& http, const httplib::Headers& auth, const std::string& path) {
    const double base = resetPeak();
    const auto t0 = chr::steady_clock::now();
    auto res = http.Get(path.c_str(), auth);
    Run run;
    run.seconds = chr::duration<double>(chr::steady_clock::now() - t0).count();
    run.growthMB = residentMB("VmHWM:") - base;
    if (!res || res->status != 200)
        throw std::runtime_error("the export failed: " + (res ? res->body : std::string("no reply")));
    run.bytes = res->body.size();
    return run;
}

// Sorts its own copy. An even count gives the upper middle value: {1, 2, 3, 4} returns 3. The list
// must not be empty, which holds because rounds is at least 1.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::string data;
    std::vector<std::string> exportPaths;
    int rounds = 3;
    // Arguments are read in pairs: a last flag without a value is ignored, and an unknown flag is
    // skipped with its value. A --rounds value that is not a number becomes 1.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--data") data = argv[i + 1];
        else if (a == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--path") exportPaths.push_back(argv[i + 1]);
    }
    if (data.empty()) {
        std::cerr << "usage: sproutdesk-export-bench --data DIR [--rounds N] [--path /api/exports/payments]…\n";
        return 2;
    }
    if (exportPaths.empty()) exportPaths.push_back("/api/exports/payments");
    // The process id keeps simultaneous runs in separate directories.
    const fs::path work = fs::temp_directory_path() / ("sproutdesk-export-bench-" + std::to_string(getpid()));
    fs::create_directories(work / "backups");
    fs::copy_file(fs::path(data) / "data" / "sproutdesk.db", work / "sproutdesk.db");
    try {
        auto db = store::Open((work / "sproutdesk.db").string(), store::schemaScript());
        auto server = api::New(*db, (work / "backups").string());
        // The client needs the port the server ended up with, so it is built after Start.
        server->Start(0);
        httplib::Client http("127.0.0.1", server->Port());
        http.set_read_timeout(300, 0);
        const httplib::Headers auth{{"Authorization", "Bearer " + server->sessions().Create(1)}};

        std::printf("| What (median of %d) | time (s) | peak RSS growth (MB) | file (MB) |\n|---|---|---|---|\n",
                    rounds);
        for (const std::string& exportPath : exportPaths) {
            const Case* ec = nullptr;
            for (const Case& k : kCases)
                if (exportPath == k.path) ec = &k;
            if (!ec) throw std::runtime_error("no bare writer for " + exportPath);
            // The bare writer's cells, read before anything is timed.
            std::vector<std::vector<std::string>> cells;
            // Query and text conversion happen here, outside the bare writer's time, while the
            // export's time includes its own query.
            for (const auto& r : db->query(ec->cells, {kRows})) {
                std::vector<std::string> row;
                for (const auto& v : r.cols) row.push_back(v.asText());
                cells.push_back(std::move(row));
            }
            std::cerr << exportPath << ": " << cells.size() << " rows of " << ec->titles.size() << " cells\n";

            std::vector<double> bareS, bareMB, fullS, fullMB;
            std::size_t bareBytes = 0, fullBytes = 0;
            // Both sides run in every round, so a slow spell of the machine tends to affect both.
            for (int i = 0; i < rounds; ++i) {
                const Run full = endToEnd(http, auth, exportPath);
                const Run bare = bareWriter(*ec, cells, work.string());
                // Times and growths are collected for the median; the size is simply that of the
                // last round.
                fullS.push_back(full.seconds), fullMB.push_back(full.growthMB), fullBytes = full.bytes;
                bareS.push_back(bare.seconds), bareMB.push_back(bare.growthMB), bareBytes = bare.bytes;
                std::cerr << "round " << i + 1 << ": export " << full.seconds << " s, bare " << bare.seconds << " s\n";
            }
            std::printf("| %s, %zu rows, end to end | %.2f | %.1f | %.1f |\n", exportPath.c_str(), cells.size(),
                        median(fullS), median(fullMB), fullBytes / 1048576.0);
            std::printf("| bare libxlsxwriter, constant_memory, same cells | %.2f | %.1f | %.1f |\n", median(bareS),
                        median(bareMB), bareBytes / 1048576.0);
            // Divides the two medians: 3.0 s against 2.0 s prints 1.50, meaning the export took
            // half as long again.
            std::printf("| ratio export / bare | %.2f | | |\n", median(fullS) / median(bareS));
            std::fflush(stdout);
        }
        // The server was built on the database, so it stops before the database closes.
        server->Shutdown();
        db->close();
    } catch (const std::exception& e) {
        // By now server and db have gone out of scope, so the directory is removed after they are
        // destroyed.
        std::cerr << "sproutdesk-export-bench: " << e.what() << "\n";
        fs::remove_all(work);
        return 1;
    }
    fs::remove_all(work);
    return 0;
}
