// sproutdesk-import-bench: a workbook of children (the export's columns, as
// last year's export would bring them) previewed and imported through the API
// over loopback HTTP, each in a fresh database, with the growth of the peak
// resident memory of each step.
//
//   build/bench/sproutdesk-import-bench [--rows 2000] [--rounds 5]
//
// It measures; it passes or fails nothing.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <httplib.h>

#include "api/server.h"
#include "export/workbook.h"
#include "store/store.h"

namespace fs = std::filesystem;
namespace chr = std::chrono;
using namespace sd;

namespace {

// Builds one workbook in memory and posts the same bytes twice per round to a server in this
// process, first as a preview, then as an import, into a database that is new each round. post()
// resets the peak before a request and reads it after, so the growth covers client and server
// together. The class names below tie two steps: workbookOf() writes them into the rows and main()
// inserts them as classes before the server starts. The medians are printed as a Markdown table.
const char* const kClasses[] = {"小一班", "小二班", "中一班", "中二班", "大一班", "大二班"};

// Finds the line whose first word is key, colon included, and turns its kB figure into MB; 0 when
// no line has it.
double residentMB(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string k;
    double kb = 0;
    while (in >> k) {
        if (k == key) {
            in >> kb;
            break;
        }
        // Skips the rest of the line, so that only line starts are compared with key.
        in.ignore(1 << 12, '\n');
    }
    return kb / 1024;
}

// Returns freed memory and resets the peak, so the next peak is the growth
// of what runs next.
double resetPeak() {
    // Hands free heap pages back first; otherwise the next step would reuse them and show too
    // little growth.
    malloc_trim(0);
    // The temporary stream is closed at the end of this statement, so the reset has reached the
    // kernel before VmRSS is read as the new base.
    std::ofstream("/proc/self/clear_refs") << "5";
    return residentMB("VmRSS:");
}

std::string workbookOf(int rows) {
    workbook::Writer book("幼儿档案", {"学号", "姓名", "性别", "出生日期", "班级", "入园日期", "家长姓名", "关系",
                                       "联系电话", "过敏史", "既往病史", "接送人", "状态", "备注"});
    // Each surname takes three bytes in UTF-8, hence the step of 3 below: i = 12 starts at byte 6
    // and gets 张.
    const char* family = "王李张刘陈杨赵黄周吴";
    for (int i = 0; i < rows; ++i) {
        char no[16], phone[16], birthday[16];
        std::snprintf(no, sizeof no, "SD%06d", i + 1);
        std::snprintf(phone, sizeof phone, "139%08d", i);
        // Days stop at 28 so that every month has them: i = 30 gives 2021-07-03.
        std::snprintf(birthday, sizeof birthday, "20%02d-%02d-%02d", 19 + i % 4, 1 + i % 12, 1 + i % 28);
        const std::string surname(family + 3 * (i % 10), 3);
        book.addRow({std::string(no), surname + "小" + std::to_string(i), std::string(i % 2 ? "女" : "男"),
                     std::string(birthday), std::string(kClasses[i % 6]), std::string("2024-09-01"), surname + "家长",
                     std::string("母亲"), std::string(phone), std::string(i % 7 ? "" : "花生过敏"), std::string(""),
                     surname + "家长,外婆", std::string("在园"), std::string("")});
    }
    return book.finish();
}

struct Step {
    double seconds = 0, growthMB = 0;
};

Step post(httplib::Client& http, const httplib::Headers& auth, const std::string& mode, const std::string& body) {
    const double base = resetPeak();
    const auto t0 = chr::steady_clock::now();
    auto res = http.Post(("/api/children/import?mode=" + mode).c_str(), auth, body, "application/octet-stream");
    // Braces evaluate left to right, so the clock stops before the status file is read.
    Step s{chr::duration<double>(chr::steady_clock::now() - t0).count(), residentMB("VmHWM:") - base};
    if (!res || res->status != 200)
        throw std::runtime_error(mode + " failed: " + (res ? res->body : std::string("no reply")));
    return s;
}

// Sorts its own copy. An even count gives the upper of the middle two (index 2 of 4), and v must
// not be empty, which main() ensures with at least one round.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int rows = 2000, rounds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--rows") rows = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    const std::string body = workbookOf(rows);
    std::cerr << rows << " rows, " << body.size() << " bytes\n";
    const fs::path root = fs::temp_directory_path() / ("sproutdesk-import-bench-" + std::to_string(getpid()));
    std::vector<double> previewS, previewMB, importS, importMB;
    try {
        for (int r = 0; r < rounds; ++r) {
            const fs::path work = root / std::to_string(r);
            fs::create_directories(work / "backups");
            auto db = store::Open((work / "sproutdesk.db").string(), store::schemaScript());
            for (const char* name : kClasses)
                db->exec(
                    "INSERT INTO class (name, type, capacity, status, created_at, updated_at) "
                    "VALUES (?, '小班', 40, 1, '2026-01-01 00:00:00', '2026-01-01 00:00:00')",
                    {std::string(name)});
            auto server = api::New(*db, (work / "backups").string());
            server->Start(0);
            httplib::Client http("127.0.0.1", server->Port());
            http.set_read_timeout(120, 0);
            const httplib::Headers auth{{"Authorization", "Bearer " + server->sessions().Create(1)}};
            const Step preview = post(http, auth, "preview", body);
            const Step import = post(http, auth, "all", body);
            previewS.push_back(preview.seconds), previewMB.push_back(preview.growthMB);
            importS.push_back(import.seconds), importMB.push_back(import.growthMB);
            std::cerr << "round " << r + 1 << ": preview " << preview.seconds << " s, import " << import.seconds
                      << " s\n";
            // The server works on *db, so it stops before the database closes.
            server->Shutdown();
            db->close();
        }
    } catch (const std::exception& e) {
        std::cerr << "sproutdesk-import-bench: " << e.what() << "\n";
        // The round's server and database are already destroyed when this handler runs, before
        // their directory goes.
        fs::remove_all(root);
        return 1;
    }
    fs::remove_all(root);
    std::printf("| What (median of %d) | time (s) | peak RSS growth (MB) |\n|---|---|---|\n", rounds);
    std::printf("| preview of %d rows (%.2f MB file) | %.3f | %.1f |\n", rows, body.size() / 1048576.0,
                median(previewS), median(previewMB));
    std::printf("| import of %d rows, all at once | %.3f | %.1f |\n", rows, median(importS), median(importMB));
    return 0;
}
