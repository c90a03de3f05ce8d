// Starts on a data folder the system will not write to, and the headless
// program's report of a file it cannot use. Linux only: mounts need root
// (else a folder's mode stands in), the program is started as a process.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "store/file_check.h"
#include "store/store.h"
#include "support/installation.h"
#include "support/process.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace sd::test {
namespace {

using store::FileProblem;

// A file system mounted read-only (root) or a folder without write access.
TEST(FileCheckPosix, AReadOnlyDataFolder) {
    Installation in;
    const std::string data = in.dir.file("data");
    bool mounted = false;
    if (::geteuid() == 0) {
        mounted = ::mount(data.c_str(), data.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                  ::mount(nullptr, data.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
        if (!mounted) GTEST_SKIP() << "cannot remount read-only: " << std::strerror(errno);
    } else {
        ::chmod(data.c_str(), 0500);
    }
    const auto opened = store::openDataFile(in.db, in.backups, store::schemaScript());
    EXPECT_EQ(opened.check.problem, FileProblem::ReadOnly) << opened.check.detail;
    EXPECT_FALSE(store::copyMends(opened.check.problem));
    if (mounted) ::umount2(data.c_str(), MNT_DETACH);
    ::chmod(data.c_str(), 0700);
}

TEST(FileCheckPosix, AFullDisk) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small disk needs root";
    TempDir dir;
    const std::string disk = dir.file("disk");
    fs::create_directories(disk);
    ASSERT_EQ(::mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0700"), 0);
    fs::create_directories(disk + "/data");
    {
        std::ofstream fill(disk + "/fill", std::ios::binary);
        const std::string chunk(4096, 'x');
        while (fill.write(chunk.data(), chunk.size())) {}
    }
    const auto opened = store::openDataFile(disk + "/data/sproutdesk.db", disk + "/backups", store::schemaScript());
    EXPECT_EQ(opened.check.problem, FileProblem::NoSpace) << opened.check.detail;
    ::umount2(disk.c_str(), MNT_DETACH);
}

// The headless program has no page: it says what the page would and stops.
TEST(RecoveryHeadless, PrintsTheFactsAndExitsOne) {
    Installation in;
    fs::resize_file(in.db, 0);
    auto env = baseEnv(in.dir.path());
    env["SPROUTDESK_DATA_DIR"] = in.dir.path();
    Process p(SPROUTDESK_SERVER_BIN, env);
    EXPECT_EQ(p.wait(30s), 1);
    const std::string err = p.stderrText();
    EXPECT_NE(err.find("初始化数据库失败: 数据库文件是空的（0 字节），但备份目录中有备份"), std::string::npos) << err;
    EXPECT_NE(err.find("数据库文件: " + in.db), std::string::npos) << err;
    EXPECT_NE(err.find(in.manual), std::string::npos) << err;
    EXPECT_NE(err.find(in.daily), std::string::npos) << err;
    EXPECT_LT(err.find(in.manual), err.find(in.daily)) << err;
    EXPECT_EQ(fs::file_size(in.db), 0u);  // not started afresh
}

}  // namespace
}  // namespace sd::test
