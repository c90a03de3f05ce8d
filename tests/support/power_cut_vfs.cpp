/*
 * Models a disk that loses power by placing a VFS between SQLite and its default one. Writes reach
 * the real file at once, but the synced content they replace is kept in memory until the next
 * sync; a cut puts it back, so that a tracked file holds only what was synced. SQLite's calls
 * enter through the C functions here, which pass most of them to the real file and send writes,
 * truncations, syncs and deletions to the PowerCutVfs object. That object keeps the tracked files,
 * the operation count and the cut flag under one mutex, and has to outlive the databases opened
 * through it.
 */
#include "support/power_cut_vfs.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <stdexcept>

namespace sd::test {

// SQLite allocates szOsFile bytes per open file: this struct first, the real VFS's own file object
// directly behind it. The base member has to stay first, because SQLite knows the object only as a
// sqlite3_file.
struct PowerCutVfs::File {
    sqlite3_file base;
    PowerCutVfs* owner;
    Tracked* tracked;  // null for a file this process only reads, or a temporary one
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

namespace {

// Old content is kept in units of this size. A write of 100 bytes at offset 5000 touches block 1
// and so saves bytes 4096 to 8191.
constexpr std::int64_t kBlock = 4096;

// The few raw file operations the model needs, on either system. A file is
// known by its device and inode (volume and file index on Windows), so that
// a hard link is the same file.
#ifdef _WIN32
std::wstring wide(const char* utf8) {
    // The count includes the closing zero, hence a string of n - 1 characters. A failed conversion
    // gives 0 and so an empty string.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n > 0 ? n - 1 : 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, w.data(), n);
    return w;
}
// Shares reading, writing and deletion, so that this extra handle does not keep SQLite from using
// or removing the file. Failure is -1, as on the other systems.
std::intptr_t openRaw(const char* path) {
    HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    return h == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<std::intptr_t>(h);
}
HANDLE handle(std::intptr_t fd) { return reinterpret_cast<HANDLE>(fd); }
void closeRaw(std::intptr_t fd) { CloseHandle(handle(fd)); }
bool identify(std::intptr_t fd, std::pair<std::uint64_t, std::uint64_t>& key, std::int64_t& size) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle(fd), &info)) return false;
    key = {info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
    size = static_cast<std::int64_t>((std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
    return true;
}
// The offset travels in the OVERLAPPED structure, so no separate seek is needed.
long long readAt(std::intptr_t fd, char* buf, std::size_t n, std::int64_t at) {
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(at);
    o.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD got = 0;
    return ReadFile(handle(fd), buf, static_cast<DWORD>(n), &got, &o) ? got : -1;
}
// A short write counts as a failure, since a block put back in part would spoil the model.
bool writeAt(std::intptr_t fd, const std::string& data, std::int64_t at) {
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(at);
    o.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD put = 0;
    return WriteFile(handle(fd), data.data(), static_cast<DWORD>(data.size()), &put, &o) && put == data.size();
}
bool truncateTo(std::intptr_t fd, std::int64_t size) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = size;
    return SetFileInformationByHandle(handle(fd), FileEndOfFileInfo, &end, sizeof end);
}
#else
std::intptr_t openRaw(const char* path) { return ::open(path, O_RDWR | O_CLOEXEC); }
void closeRaw(std::intptr_t fd) { ::close(static_cast<int>(fd)); }
bool identify(std::intptr_t fd, std::pair<std::uint64_t, std::uint64_t>& key, std::int64_t& size) {
    struct stat st {};
    if (::fstat(static_cast<int>(fd), &st) != 0) return false;
    key = {st.st_dev, st.st_ino};
    size = st.st_size;
    return true;
}
long long readAt(std::intptr_t fd, char* buf, std::size_t n, std::int64_t at) {
    return ::pread(static_cast<int>(fd), buf, n, at);
}
bool writeAt(std::intptr_t fd, const std::string& data, std::int64_t at) {
    return ::pwrite(static_cast<int>(fd), data.data(), data.size(), at) == static_cast<ssize_t>(data.size());
}
bool truncateTo(std::intptr_t fd, std::int64_t size) { return ::ftruncate(static_cast<int>(fd), size) == 0; }
#endif

using File = PowerCutVfs::File;
// Valid because base is the first member and SQLite hands back the same pointer it gave to
// vfsOpen.
File* asFile(sqlite3_file* f) { return reinterpret_cast<File*>(f); }
const sqlite3_io_methods& realMethods(File* f) { return *f->real()->pMethods; }

// Closes the real file only. The tracked entry and its raw descriptor stay, so a later cut can
// still undo what was written before the close and never synced.
int fileClose(sqlite3_file* p) {
    File* f = asFile(p);
    return realMethods(f).xClose(f->real());
}
int fileRead(sqlite3_file* p, void* buf, int n, sqlite3_int64 offset) {
    File* f = asFile(p);
    return realMethods(f).xRead(f->real(), buf, n, offset);
}
// Writes, truncations and syncs change what a cut would leave behind, so they go to the owner,
// which counts them and may refuse them.
int fileWrite(sqlite3_file* p, const void* buf, int n, sqlite3_int64 offset) {
    File* f = asFile(p);
    return f->owner->write(f, buf, n, offset);
}
int fileTruncate(sqlite3_file* p, sqlite3_int64 size) {
    File* f = asFile(p);
    return f->owner->truncate(f, size);
}
int fileSync(sqlite3_file* p, int flags) {
    File* f = asFile(p);
    return f->owner->sync(f, flags);
}
int fileSize(sqlite3_file* p, sqlite3_int64* size) {
    File* f = asFile(p);
    return realMethods(f).xFileSize(f->real(), size);
}
int fileLock(sqlite3_file* p, int level) {
    File* f = asFile(p);
    return realMethods(f).xLock(f->real(), level);
}
int fileUnlock(sqlite3_file* p, int level) {
    File* f = asFile(p);
    return realMethods(f).xUnlock(f->real(), level);
}
int fileCheckReservedLock(sqlite3_file* p, int* out) {
    File* f = asFile(p);
    return realMethods(f).xCheckReservedLock(f->real(), out);
}
int fileControl(sqlite3_file* p, int op, void* arg) {
    File* f = asFile(p);
    return realMethods(f).xFileControl(f->real(), op, arg);
}
int fileSectorSize(sqlite3_file* p) {
    File* f = asFile(p);
    return realMethods(f).xSectorSize(f->real());
}
int fileDeviceCharacteristics(sqlite3_file* p) {
    File* f = asFile(p);
    // Never "atomic": a cut may fall between any two writes.
    return realMethods(f).xDeviceCharacteristics(f->real()) & ~(SQLITE_IOCAP_BATCH_ATOMIC | SQLITE_IOCAP_ATOMIC);
}
int fileShmMap(sqlite3_file* p, int page, int size, int extend, void volatile** out) {
    File* f = asFile(p);
    return realMethods(f).xShmMap(f->real(), page, size, extend, out);
}
int fileShmLock(sqlite3_file* p, int offset, int n, int flags) {
    File* f = asFile(p);
    return realMethods(f).xShmLock(f->real(), offset, n, flags);
}
void fileShmBarrier(sqlite3_file* p) {
    File* f = asFile(p);
    realMethods(f).xShmBarrier(f->real());
}
int fileShmUnmap(sqlite3_file* p, int deleteFlag) {
    File* f = asFile(p);
    return realMethods(f).xShmUnmap(f->real(), deleteFlag);
}

// Version 2: no memory-mapped reads, which would pass by the file's methods.
// The shared-memory index is no durable content (SQLite rebuilds it from the
// log when the file is opened again), so it goes to the real VFS.
const sqlite3_io_methods kMethods = {
    2,
    fileClose,
    fileRead,
    fileWrite,
    fileTruncate,
    fileSync,
    fileSize,
    fileLock,
    fileUnlock,
    fileCheckReservedLock,
    fileControl,
    fileSectorSize,
    fileDeviceCharacteristics,
    fileShmMap,
    fileShmLock,
    fileShmBarrier,
    fileShmUnmap,
    nullptr,
    nullptr,
};

// The constructor stores the object in pAppData, the one link from SQLite's C callbacks back to
// it.
PowerCutVfs* ownerOf(sqlite3_vfs* vfs) { return static_cast<PowerCutVfs*>(vfs->pAppData); }

int vfsOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* p, int flags, int* outFlags) {
    File* f = asFile(p);
    // SQLite calls xClose after a failed open if the methods are set, so they stay null until the
    // real file is open.
    f->base.pMethods = nullptr;
    f->owner = ownerOf(vfs);
    f->tracked = nullptr;
    sqlite3_vfs* real = f->owner->realVfs();
    const int rc = real->xOpen(real, name, f->real(), flags, outFlags);
    if (rc != SQLITE_OK) {
        // The real VFS may set its methods even when it fails. SQLite sees only our null ones and
        // would not close that inner file.
        if (f->real()->pMethods) f->real()->pMethods->xClose(f->real());
        return rc;
    }
    f->base.pMethods = &kMethods;
    const bool temporary = !name || (flags & SQLITE_OPEN_DELETEONCLOSE);
    // A file opened only for reading gets no entry, as does a temporary one. Writes to a temporary
    // file still count as operations, but a cut does not restore it.
    if (!temporary && (flags & SQLITE_OPEN_READWRITE) && !f->owner->track(f, name)) {
        fileClose(p);
        // The file has just been closed; cleared methods keep SQLite from closing it a second
        // time.
        f->base.pMethods = nullptr;
        return SQLITE_CANTOPEN;
    }
    return SQLITE_OK;
}

int vfsDelete(sqlite3_vfs* vfs, const char* name, int dirSync) { return ownerOf(vfs)->remove(name, dirSync); }

}  // namespace

PowerCutVfs::PowerCutVfs() {
    // Looked up before our own VFS is registered as the default, or the search could find that
    // one.
    real_ = sqlite3_vfs_find(nullptr);
    if (!real_) throw std::runtime_error("no default VFS");
    vfs_ = *real_;  // its other calls (paths, time, randomness) take no state from the VFS object
    vfs_.pNext = nullptr;
    vfs_.zName = "powercut";
    // Room for both objects, ours and the real one, which File::real() expects right behind ours.
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
    vfs_.pAppData = this;
    vfs_.xOpen = vfsOpen;
    vfs_.xDelete = vfsDelete;
    // The 1 makes it the default, so databases opened without naming a VFS go through it.
    sqlite3_vfs_register(&vfs_, 1);
}

// Databases opened through this VFS must be closed by now: their files point to this object and to
// the entries that restore() drops.
PowerCutVfs::~PowerCutVfs() {
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(real_, 1);
    restore();
}

bool PowerCutVfs::track(File* f, const char* path) {
    const std::intptr_t fd = openRaw(path);
    if (fd < 0) return false;
    std::pair<std::uint64_t, std::uint64_t> key;
    std::int64_t size = 0;
    if (!identify(fd, key, size)) {
        closeRaw(fd);
        return false;
    }
    std::lock_guard lock(mu_);
    // Keyed by identity and not by path, so two connections to one file share an entry, and a sync
    // through either settles the writes of both.
    auto [it, added] = files_.try_emplace(key);
    Tracked& t = it->second;
    if (added) {
        t.path = path;
        t.fd = fd;
        // What a file holds when first opened is taken as on the disk.
        t.syncedSize = size;
    } else {
        closeRaw(fd);
    }
    f->tracked = &t;
    return true;
}

// Called with the mutex held; false means the operation must not be carried out. The operation
// that reaches cutAt_ triggers the cut and is itself lost. Once cut, further attempts are refused
// and not counted.
bool PowerCutVfs::countOperation() {
    if (cut_) return false;
    ++operations_;
    if (cutAt_ > 0 && operations_ >= cutAt_) {
        cutLocked();
        return false;
    }
    return true;
}

// Keeps the synced content of the blocks in [from, to) before it changes.
void PowerCutVfs::save(Tracked& t, std::int64_t from, std::int64_t to) {
    // Nothing needs saving past the synced size: a cut truncates that part away.
    to = std::min(to, t.syncedSize);
    for (std::int64_t b = from / kBlock; b * kBlock < to; ++b) {
        // The first copy is the synced one. A later one would already contain unsynced bytes.
        if (t.saved.count(b)) continue;
        const std::int64_t at = b * kBlock;
        // The last block may be short: with 10000 synced bytes, block 2 starts at 8192 and holds
        // 1808.
        std::string old(static_cast<std::size_t>(std::min(kBlock, t.syncedSize - at)), '\0');
        const long long n = readAt(t.fd, old.data(), old.size(), at);
        old.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        t.saved.emplace(b, std::move(old));
    }
}

int PowerCutVfs::write(File* f, const void* data, int n, sqlite3_int64 offset) {
    std::lock_guard lock(mu_);
    if (!countOperation()) return SQLITE_IOERR_WRITE;
    // Has to come before the real write, which destroys the old bytes. The mutex is held over
    // both, so no cut can fall between them.
    if (f->tracked) save(*f->tracked, offset, offset + n);
    return f->real()->pMethods->xWrite(f->real(), data, n, offset);
}

int PowerCutVfs::truncate(File* f, sqlite3_int64 size) {
    std::lock_guard lock(mu_);
    if (!countOperation()) return SQLITE_IOERR_TRUNCATE;
    // Everything from the new end to the synced end is about to vanish, so it is saved as if
    // overwritten.
    if (f->tracked) save(*f->tracked, size, f->tracked->syncedSize);
    return f->real()->pMethods->xTruncate(f->real(), size);
}

int PowerCutVfs::sync(File* f, int) {
    std::lock_guard lock(mu_);
    if (!countOperation()) return SQLITE_IOERR_FSYNC;
    // The model's disk is what counts here, not the real one: the real
    // flush is left out to keep the test fast.
    if (Tracked* t = f->tracked) {
        std::pair<std::uint64_t, std::uint64_t> key;
        std::int64_t size = 0;
        // The size is asked of the file itself, since writes and truncations since the last sync
        // may have changed it. On failure the saved blocks are left as they were.
        if (!identify(t->fd, key, size)) return SQLITE_IOERR_FSYNC;
        // Forgetting the old blocks is what makes the new content durable in the model: a cut has
        // nothing left to put back.
        t->saved.clear();
        t->syncedSize = size;
    }
    return SQLITE_OK;
}

// A deletion takes effect at once and is not undone by a cut; it is not counted as an operation
// either, only refused after the cut.
int PowerCutVfs::remove(const char* path, int dirSync) {
    {
        std::lock_guard lock(mu_);
        if (cut_) return SQLITE_IOERR_DELETE;
#ifdef _WIN32
        // Our handle would keep the name taken until it closes, and SQLite
        // makes a journal of the same name again: a removed file is gone.
        for (auto it = files_.begin(); it != files_.end();) {
            if (it->second.path == path) {
                closeRaw(it->second.fd);
                it = files_.erase(it);
            } else {
                ++it;
            }
        }
#endif
    }
    return real_->xDelete(real_, path, dirSync);
}

// Called with the mutex held. Blocks go back first, which also regrows a file that was truncated;
// then the size is set, which drops unsynced additions. A file synced at 8192 bytes and since
// grown to 12288 ends at 8192 again.
void PowerCutVfs::cutLocked() {
    for (auto& [key, t] : files_) {
        for (const auto& [block, content] : t.saved)
            if (!writeAt(t.fd, content, block * kBlock)) throw std::runtime_error("cannot put back " + t.path);
        if (!truncateTo(t.fd, t.syncedSize)) throw std::runtime_error("cannot truncate " + t.path);
        t.saved.clear();
    }
    // From here on writes, truncations, syncs and deletions fail until restore(), while reads
    // still go through.
    cut_ = true;
}

void PowerCutVfs::cutAt(std::int64_t n) {
    std::lock_guard lock(mu_);
    // Counts from now: after 10 operations cutAt(3) sets 13, so two more succeed and the third is
    // lost. Zero or less cancels a planned cut.
    cutAt_ = n > 0 ? operations_ + n : 0;
}

void PowerCutVfs::cutNow() {
    std::lock_guard lock(mu_);
    if (!cut_) cutLocked();
}

bool PowerCutVfs::isCut() {
    std::lock_guard lock(mu_);
    return cut_;
}

std::int64_t PowerCutVfs::operations() {
    std::lock_guard lock(mu_);
    return operations_;
}

// Brings the power back: the files keep the content the cut left them, and only the model forgets
// them. Databases must be closed first, as their files still point into the entries cleared here.
// The operation count runs on, which does no harm because cutAt counts from its current value.
void PowerCutVfs::restore() {
    std::lock_guard lock(mu_);
    for (auto& [key, t] : files_)
        if (t.fd >= 0) closeRaw(t.fd);
    files_.clear();
    cut_ = false;
    cutAt_ = 0;
}

}  // namespace sd::test
