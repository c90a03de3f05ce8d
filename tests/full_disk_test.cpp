// A data directory on a file system that fills up: writes answer the server
// error envelope and leave nothing half-written, reads go on, and once space
// is freed the next write succeeds. Needs root to mount a small tmpfs.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "support/school.h"

namespace fs = std::filesystem;

namespace sd::test {
namespace {

// A size-limited tmpfs at dir, unmounted when the object goes.
class SmallDisk {
public:
    SmallDisk(std::string dir, const char* size) : dir_(std::move(dir)) {
        const std::string options = std::string("size=") + size + ",mode=0700";
        mounted_ = ::mount("tmpfs", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
        if (!mounted_) error_ = std::strerror(errno);
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }

private:
    std::string dir_;
    bool mounted_ = false;
    std::string error_;
};

// Writes to path until the file system refuses even a byte.
void fill(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const std::string chunk(64 * 1024, 'x');
    for (std::size_t size : {chunk.size(), std::size_t{4096}, std::size_t{1}})
        while (::write(fd, chunk.data(), size) > 0) {}
    ::close(fd);
}

TEST(FullDisk, WritesFailCleanlyAndRecover) {
    TempDir dir;
    const std::string mountPoint = dir.file("disk");
    fs::create_directories(mountPoint);
    SmallDisk disk(mountPoint, "2m");
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs (needs root): " << disk.error();

    // Destroyed before the disk: the server and its database close first.
    TestServer s(mountPoint);
    const std::string admin = s.loginAdmin();
    const std::int64_t classID =
        s.post("/api/classes", json{{"name", "太阳班"}, {"type", "小班"}, {"capacity", 30}, {"status", 1}}, admin)
            .data()["id"]
            .get<std::int64_t>();
    ASSERT_GT(classID, 0);

    fill(mountPoint + "/filler");
    int acknowledged = 0, refused = 0;
    for (int i = 0; i < 300 && refused < 20; ++i) {
        json body = validChild(classID);
        body["name"] = "满盘" + std::to_string(i);
        body["remark"] = repeat("备注", 100);
        const Reply r = s.post("/api/children", body, admin);
        if (r.status == 200 && r.code() == 0) {
            ++acknowledged;
            continue;
        }
        ++refused;
        EXPECT_EQ(r.status, 500) << r.text;
        EXPECT_EQ(r.body, json({{"code", 50000}, {"message", "系统处理失败，请稍后重试"}})) << r.text;
    }
    EXPECT_GT(refused, 0) << "the full disk never refused a write";

    // Reads go on, and every record there was acknowledged and whole.
    const Reply list = s.get("/api/children?page_size=200", admin);
    ASSERT_EQ(list.status, 200) << list.text;
    EXPECT_EQ(list.data()["total"], acknowledged);
    EXPECT_EQ(s.db().queryInt("SELECT COUNT(*) FROM child"), acknowledged);
    EXPECT_EQ(s.db().queryInt("SELECT COUNT(*) FROM child WHERE child_no IS NULL OR child_no = ''"), 0);
    EXPECT_EQ(s.get("/api/classes", admin).status, 200);

    fs::remove(mountPoint + "/filler");
    json body = validChild(classID);
    body["name"] = "腾出空间";
    const Reply after = s.post("/api/children", body, admin);
    EXPECT_EQ(after.status, 200) << after.text;
    EXPECT_EQ(s.db().queryInt("SELECT COUNT(*) FROM child WHERE name = '腾出空间' AND child_no <> ''"), 1);
    EXPECT_EQ(s.db().queryOne("PRAGMA integrity_check")->text(0), "ok");
}

}  // namespace
}  // namespace sd::test
