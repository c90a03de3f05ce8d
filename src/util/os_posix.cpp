/*
 * The POSIX side of the system layer, built on system calls and, for digests and random bytes, on
 * OpenSSL. File and FileLock own a descriptor from open() or take() until their destructor closes
 * it, and their factories return nullptr on failure. Failures leave their reason in errno, which a
 * caller reads through lastError(), unless the function has an error string to fill. Stopping
 * depends on order: blockStopRequests has to run before other threads start, so that
 * waitForStopRequest can collect the signal.
 */
#ifndef _WIN32
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "util/os.h"

extern char** environ;

namespace sd::os {

// POSIX paths are plain bytes, so UTF-8 text passes through both ways unconverted.
std::filesystem::path fsPath(const std::string& utf8) { return utf8; }
std::string pathText(const std::filesystem::path& p) { return p.string(); }

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

std::string lastError() { return std::strerror(errno); }

long processId() { return static_cast<long>(::getpid()); }

// Signal 0 delivers nothing and only checks the target. EPERM means that the process runs under
// another user, so ESRCH alone counts as gone.
bool processAlive(long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH; }

bool startDetached(const std::string& program, const std::vector<std::string>& args, std::string& error) {
    std::vector<std::string> argText{program};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of argText, which must therefore neither change nor go away
    // before the spawn call.
    for (auto& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The HTTP library's sockets are not close-on-exec: a file manager that
    // outlives us must not keep the port or client connections open.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns its error code instead of setting errno, so lastError() would not tell
    // the reason here.
    if (rc != 0) {
        error = program + ": " + std::strerror(rc);
        return false;
    }
    // An ended child stays in the process table until its parent waits for it. This thread does
    // that waiting, so the caller returns at once.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }).detach();
    return true;
}

bool exists(const std::string& path) {
    struct stat st {};
    // lstat looks at the link itself, so a dangling link exists here, while isRegularFile and
    // isDirectory, which follow links, both say false for it.
    return ::lstat(path.c_str(), &st) == 0;
}

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool hardLink(const std::string& from, const std::string& to, std::string& error) {
    if (::link(from.c_str(), to.c_str()) == 0) return true;
    error = std::strerror(errno);
    return false;
}

bool makeDirectory(const std::string& path, std::string& error) {
    if (::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
    error = std::strerror(errno);
    return false;
}

namespace {
constexpr mode_t kOwnerOnly = 0600;
}

bool makeOwnerOnly(const std::string& path, std::string& error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // A file that is not there has nothing to restrict and counts as success.
        if (errno == ENOENT) return true;
        error = "stat " + path + ": " + std::strerror(errno);
        return false;
    }
    // The mask takes in the set-id and sticky bits: 04600 is not equal to 0600 and gets the chmod.
    // A file already right is left alone, so it passes even on a read-only file system, where
    // chmod would fail.
    if ((st.st_mode & 07777) == kOwnerOnly) return true;
    if (::chmod(path.c_str(), kOwnerOnly) == 0) return true;
    error = "chmod " + path + ": " + std::strerror(errno);
    return false;
}

bool isOwnerOnly(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 0777) == kOwnerOnly;
}

bool protectFolder(const std::string&, std::string&) { return true; }

std::unique_ptr<File> File::open(const std::string& path, Mode mode) {
    int fd = -1;
    switch (mode) {
        case Mode::Read: fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC); break;
        case Mode::Write: fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC); break;
        case Mode::CreateNew:
            // O_EXCL: never adopts a file someone else made, nor one behind a link.
            fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kOwnerOnly);
            // The umask can only take bits away, but say so rather than rely on it.
            if (fd >= 0 && ::fchmod(fd, kOwnerOnly) != 0) {
                // close() may overwrite errno, and the caller still has to find the fchmod error
                // in lastError().
                const int err = errno;
                ::close(fd);
                errno = err;
                return nullptr;
            }
            break;
    }
    if (fd < 0) return nullptr;
    return std::unique_ptr<File>(new File(fd));
}

File::~File() { ::close(static_cast<int>(h_)); }

// May give fewer bytes than asked for. A call interrupted by a signal before it read anything is
// repeated, not reported as a failure.
long long File::read(char* buf, std::size_t n) {
    for (;;) {
        const ssize_t got = ::read(static_cast<int>(h_), buf, n);
        if (got < 0 && errno == EINTR) continue;
        return got;
    }
}

// write() may take only a part. With n = 10 and 4 bytes taken, the next round writes 6 from buf +
// 4. On failure the bytes written so far stay in the file.
bool File::writeAll(const char* buf, std::size_t n) {
    for (std::size_t done = 0; done < n;) {
        const ssize_t w = ::write(static_cast<int>(h_), buf + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return false;
        done += static_cast<std::size_t>(w);
    }
    return true;
}

bool File::sync() { return ::fsync(static_cast<int>(h_)) == 0; }

long long File::size() {
    struct stat st {};
    if (::fstat(static_cast<int>(h_), &st) != 0) return -1;
    return st.st_size;
}

std::unique_ptr<FileLock> FileLock::take(const std::string& path, bool wait) {
    // flock needs no write access, so opening for reading is enough. There is no O_CREAT, so a
    // missing file gives nullptr, and O_NOFOLLOW refuses a path whose last part is a link.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return nullptr;
    int rc;
    do rc = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    while (rc != 0 && errno == EINTR);
    // Waited for a file that another program's clean-up removed meanwhile:
    // the lock would mark nothing.
    struct stat held {
    }, named{};
    // An inode number is unique only within its device, so both must match for path to still name
    // the locked file.
    if (rc == 0 && wait &&
        (::fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0 || held.st_ino != named.st_ino ||
         held.st_dev != named.st_dev))
        rc = -1;
    if (rc != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<FileLock>(new FileLock(fd));
}

// The lock belongs to the open file, so closing its descriptor releases it without an unlock call.
FileLock::~FileLock() { ::close(static_cast<int>(h_)); }

WriteCheck checkWritable(const std::string& dir, std::string& error) {
    // One name for every run: a run killed before removing it leaves no second file.
    const std::string path = dir + "/.sproutdesk_probe";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int err = fd < 0 ? errno : 0;
    if (fd >= 0) {
        // More than SQLite's shared-memory file takes at its first open.
        const std::string block(64 * 1024, '\0');
        // A write that takes only part of the block sets no errno. It is counted as a full disk,
        // so 4096 of 65536 bytes gives NoSpace.
        const ssize_t n = ::write(fd, block.data(), block.size());
        if (n < 0) err = errno;
        else if (n < static_cast<ssize_t>(block.size())) err = ENOSPC;
        ::close(fd);
        ::unlink(path.c_str());
    }
    if (err == 0) return WriteCheck::Ok;
    error = std::strerror(err);
    // The error text is filled for each result but Ok. An error outside both groups, such as EIO,
    // gives Failed.
    if (err == EROFS || err == EACCES || err == EPERM) return WriteCheck::ReadOnly;
    if (err == ENOSPC || err == EDQUOT) return WriteCheck::NoSpace;
    return WriteCheck::Failed;
}

void lowerThreadPriority() {
#ifdef __linux__
    // On Linux both apply to the calling thread alone.
    static_cast<void>(::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 19));
    // The C library has no wrapper for this call. The class sits above 13 bits of level, so idle
    // is 3 << 13 = 24576; an idle thread gets the disk when no other wants it. Both results are
    // ignored, as a refusal only leaves the usual priority.
    constexpr int kWhoThread = 1, kClassIdle = 3, kClassShift = 13;
    static_cast<void>(::syscall(SYS_ioprio_set, kWhoThread, 0, kClassIdle << kClassShift));
#endif
}

bool syncDirectory(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

ScratchFile::ScratchFile() {
    // An anonymous in-memory file reached by its /proc path leaves nothing on
    // disk.
    fd_ = memfd_create("sproutdesk-workbook", MFD_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error(std::string("memfd_create: ") + std::strerror(errno));
    // The path resolves through the descriptor table of whichever process opens it, so it works
    // only inside this one and only while fd_ is open.
    path_ = "/proc/self/fd/" + std::to_string(fd_);
}

ScratchFile::~ScratchFile() {
    if (fd_ >= 0) ::close(fd_);
}

// Reads by explicit offset with pread, so the position of fd_ does not matter or move. The size is
// taken once at the start; if the file turns out shorter, pread gives 0 and this throws.
std::string ScratchFile::contents() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) throw std::runtime_error(std::string("fstat: ") + std::strerror(errno));
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error(std::string("reading the file back: ") + std::strerror(errno));
        done += static_cast<std::size_t>(n);
    }
    return bytes;
}

std::tm localTime(std::time_t t) {
    std::tm tm{};
    // The _r form writes into our own struct; plain localtime shares one static buffer between
    // threads.
    localtime_r(&t, &tm);
    return tm;
}

// mktime normalizes the struct it is given. tm is a copy, so the caller's stays as it was.
std::time_t fromLocalTime(std::tm tm) { return std::mktime(&tm); }

namespace {
// Blocking and waiting both use this set, so they cannot come to differ.
sigset_t stopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}
}  // namespace

void blockStopRequests() {
    // Blocked in every thread started after this, so that only sigwait sees them.
    const sigset_t signals = stopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void waitForStopRequest() {
    const sigset_t signals = stopSignals();
    int received = 0;
    // A signal that arrives after blockStopRequests but before this call stays pending and is
    // taken here at once.
    sigwait(&signals, &received);
}

// Nothing waits for the end of the shutdown here: the signal was consumed by sigwait and the
// process ends by itself.
void stopFinished() {}

bool randomBytes(unsigned char* out, std::size_t n) { return RAND_bytes(out, static_cast<int>(n)) == 1; }

Sha256::Sha256() {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) {
        // EVP_MD_CTX_free accepts null, so one branch serves a failed allocation and a failed
        // init. The destructor does not run when a constructor throws, hence the free here.
        EVP_MD_CTX_free(ctx);
        throw std::runtime_error("sha256 init failed");
    }
    state_ = ctx;
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(state_)); }

bool Sha256::update(const void* data, std::size_t n) {
    return EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(state_), data, n) == 1;
}

// Closes the digest: the context takes no more data after this, as nothing here initializes it
// again.
bool Sha256::finish(unsigned char out[32]) {
    unsigned int len = 0;
    return EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(state_), out, &len) == 1 && len == 32;
}

}  // namespace sd::os
#endif
