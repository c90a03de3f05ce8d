/*
 * Reads a workbook with the in-process reader and, off Windows, also with openpyxl in a child
 * process, then compares the two results. Problems are recorded as non-fatal test failures, so
 * callers still get a JSON value back. The same child-process pattern also serves to make a
 * workbook.
 */
#include "support/workbook_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "support/test_server.h"
#include "support/xlsx_reader.h"
#ifndef _WIN32
#include "support/process.h"
#endif

namespace sd::test {
namespace {

#ifndef _WIN32
// openpyxl, run as a separate process: a spreadsheet reader that is not ours.
nlohmann::json runOpenpyxl(const std::string& bytes, const std::vector<std::string>& extra) {
    TempDir dir;
    const std::string path = dir.file("book.xlsx");
    // The unnamed stream is destroyed at the end of the statement, so the bytes are on disk before
    // the process starts.
    std::ofstream(path, std::ios::binary) << bytes;
    std::vector<std::string> args{SPROUTDESK_WORKBOOK_READER, path};
    args.insert(args.end(), extra.begin(), extra.end());
    Process p(SPROUTDESK_PYTHON, args, baseEnv(dir.path()));
    // The script answers with a single line of JSON; the long limit covers its work, the short one
    // below only its exit.
    const auto line = p.readLine(std::chrono::seconds(120));
    const auto status = p.wait(std::chrono::seconds(10));
    if (!line || status != 0) {
        ADD_FAILURE() << "the workbook reader failed: " << p.stderrText();
        return nlohmann::json::object();
    }
    return nlohmann::json::parse(*line);
}
#endif

nlohmann::json read(const std::string& bytes, bool sizeOnly) {
    nlohmann::json ours;
    try {
        ours = sizeOnly ? readXlsxSize(bytes) : readXlsx(bytes);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "the workbook could not be read: " << e.what();
        // An empty object lets the comparison below run, which then reports a disagreement as
        // well.
        ours = nlohmann::json::object();
    }
#ifdef _WIN32
    return ours;
#else
    // Where openpyxl is at hand it has the last word, and the small reader
    // that stands in for it elsewhere must have seen the same.
    nlohmann::json theirs =
        runOpenpyxl(bytes, sizeOnly ? std::vector<std::string>{"--size"} : std::vector<std::string>{});
    // Numbers compare by value, so 3 equals 3.0. The diff lists the steps from openpyxl's result
    // to ours, cut to keep the output short.
    if (ours != theirs)
        ADD_FAILURE() << "the small workbook reader and openpyxl disagree: "
                      << nlohmann::json::diff(theirs, ours).dump().substr(0, 3000);
    return theirs;
#endif
}

}  // namespace

nlohmann::json readWorkbook(const std::string& bytes) { return read(bytes, false); }
nlohmann::json readWorkbookSize(const std::string& bytes) { return read(bytes, true); }

#ifndef _WIN32
// Both files live in a directory that goes away on return, hence the bytes as result; they are
// empty after a failure.
std::string makeWorkbookWithOpenpyxl(const nlohmann::json& layout) {
    TempDir dir;
    const std::string path = dir.file("made.xlsx");
    const std::string layoutPath = dir.file("layout.json");
    std::ofstream(layoutPath, std::ios::binary) << layout.dump();
    Process p(SPROUTDESK_PYTHON, {SPROUTDESK_WORKBOOK_MAKER, path, layoutPath}, baseEnv(dir.path()));
    const auto status = p.wait(std::chrono::seconds(120));
    if (status != 0) {
        ADD_FAILURE() << "making the workbook failed: " << p.stderrText();
        return "";
    }
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

#endif

}  // namespace sd::test
