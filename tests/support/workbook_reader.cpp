/*
 * Saves workbook bytes to a temporary file, runs a Python script on it and parses the one line of
 * JSON it prints.
 */
#include "support/workbook_reader.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/process.h"
#include "support/test_server.h"

namespace sd::test {
namespace {

nlohmann::json runReader(const std::string& bytes, const std::vector<std::string>& extra) {
    TempDir dir;
    const std::string path = dir.file("book.xlsx");
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // script opens it.
    std::ofstream(path, std::ios::binary) << bytes;
    std::vector<std::string> args{SPROUTDESK_WORKBOOK_READER, path};
    args.insert(args.end(), extra.begin(), extra.end());
    Process p(SPROUTDESK_PYTHON, args, baseEnv(dir.path()));
    const auto line = p.readLine(std::chrono::seconds(120));
    const auto status = p.wait(std::chrono::seconds(10));
    // On failure the caller gets an empty object to go on with.
    if (!line || status != 0) {
        ADD_FAILURE() << "the workbook reader failed: " << p.stderrText();
        return nlohmann::json::object();
    }
    return nlohmann::json::parse(*line);
}

}  // namespace

nlohmann::json readWorkbook(const std::string& bytes) { return runReader(bytes, {}); }
nlohmann::json readWorkbookSize(const std::string& bytes) { return runReader(bytes, {"--size"}); }

}  // namespace sd::test
