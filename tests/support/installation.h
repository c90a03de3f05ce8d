#pragma once
// A kindergarten's data folder for the tests of damaged files: one child,
// its daily copy and a later copy on request, closed, so that the data file
// holds everything (no log beside it).
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "store/backup.h"
#include "support/school.h"

namespace sd::test {

// Waits for the next second: a copy on request is named by the second.
inline void nextSecond() {
    const std::string now = util::formatLocal(util::now(), "%H%M%S");
    while (util::formatLocal(util::now(), "%H%M%S") == now) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

inline std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void overwrite(const std::string& path, std::int64_t offset, const std::string& bytes) {
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(offset);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct Installation {
    TempDir dir;
    std::string db = dir.file("data/sproutdesk.db");
    std::string backups = dir.file("backups");
    std::string daily, manual;

    Installation() {
        TestServer s(dir.path());
        addChild(s, addClass(s, "太阳班"), "李小红");
        std::filesystem::create_directories(backups);
        daily = std::filesystem::path(store::BackupDaily(s.db(), backups)).filename().string();
        nextSecond();
        manual = std::filesystem::path(s.server().backups().create().path).filename().string();
    }
    // The same files in a folder of its own: tests damage one each.
    Installation(const Installation& model) : daily(model.daily), manual(model.manual) {
        // Entry by entry: Windows' copy refuses a folder that exists.
        for (const auto& e : std::filesystem::directory_iterator(model.dir.path()))
            std::filesystem::copy(e.path(), std::filesystem::path(dir.path()) / e.path().filename(),
                                  std::filesystem::copy_options::recursive);
    }
    std::string copy(const std::string& name) const { return backups + "/" + name; }
};

}  // namespace sd::test
