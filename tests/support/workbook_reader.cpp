#include "support/workbook_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/process.h"
#include "support/test_server.h"

namespace sd::test {
namespace {

nlohmann::json runReader(const std::string& bytes, const std::vector<std::string>& extra) {
    TempDir dir;
    const std::string path = dir.file("book.xlsx");
    std::ofstream(path, std::ios::binary) << bytes;
    std::vector<std::string> args{SPROUTDESK_WORKBOOK_READER, path};
    args.insert(args.end(), extra.begin(), extra.end());
    Process p(SPROUTDESK_PYTHON, args, baseEnv(dir.path()));
    const auto line = p.readLine(std::chrono::seconds(120));
    const auto status = p.wait(std::chrono::seconds(10));
    if (!line || status != 0) {
        ADD_FAILURE() << "the workbook reader failed: " << p.stderrText();
        return nlohmann::json::object();
    }
    return nlohmann::json::parse(*line);
}

}  // namespace

nlohmann::json readWorkbook(const std::string& bytes) { return runReader(bytes, {}); }
nlohmann::json readWorkbookSize(const std::string& bytes) { return runReader(bytes, {"--size"}); }

std::string makeWorkbook(const nlohmann::json& spec) {
    TempDir dir;
    const std::string path = dir.file("made.xlsx");
    const std::string specPath = dir.file("spec.json");
    std::ofstream(specPath, std::ios::binary) << spec.dump();
    Process p(SPROUTDESK_PYTHON, {SPROUTDESK_WORKBOOK_MAKER, path, specPath}, baseEnv(dir.path()));
    const auto status = p.wait(std::chrono::seconds(120));
    if (status != 0) {
        ADD_FAILURE() << "making the workbook failed: " << p.stderrText();
        return "";
    }
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace sd::test
