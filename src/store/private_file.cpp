#include "store/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "store/database.h"

namespace sd::store {

namespace {
constexpr mode_t kOwnerOnly = 0600;
}

void createPrivateFile(const std::string& path) {
    // O_EXCL: never adopts a file someone else made, nor one behind a link.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kOwnerOnly);
    if (fd < 0) throw DatabaseError("create " + path + ": " + std::strerror(errno));
    // The umask can only take bits away, but say so rather than rely on it.
    const int rc = ::fchmod(fd, kOwnerOnly);
    const int err = errno;
    ::close(fd);
    if (rc != 0) throw DatabaseError("chmod " + path + ": " + std::strerror(err));
}

void makePrivate(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return;
        throw DatabaseError("stat " + path + ": " + std::strerror(errno));
    }
    if ((st.st_mode & 07777) == kOwnerOnly) return;
    if (::chmod(path.c_str(), kOwnerOnly) != 0) throw DatabaseError("chmod " + path + ": " + std::strerror(errno));
}

void makeBackupsPrivate(const std::string& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return;
    for (const auto& entry : it) {
        std::error_code sec;
        if (!entry.is_regular_file(sec) || entry.is_symlink(sec)) continue;
        if (!entry.path().filename().string().starts_with("sproutdesk_")) continue;
        makePrivate(entry.path().string());
    }
}

}  // namespace sd::store
