#include "support/power_cut_vfs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace sd::test {

struct PowerCutVfs::File {
    sqlite3_file base;
    PowerCutVfs* owner;
    Tracked* tracked;  // null for a file this process only reads, or a temporary one
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

namespace {

constexpr off_t kBlock = 4096;

using File = PowerCutVfs::File;
File* asFile(sqlite3_file* f) { return reinterpret_cast<File*>(f); }
const sqlite3_io_methods& realMethods(File* f) { return *f->real()->pMethods; }

int fileClose(sqlite3_file* p) {
    File* f = asFile(p);
    return realMethods(f).xClose(f->real());
}
int fileRead(sqlite3_file* p, void* buf, int n, sqlite3_int64 offset) {
    File* f = asFile(p);
    return realMethods(f).xRead(f->real(), buf, n, offset);
}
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
    2,           fileClose,  fileRead,       fileWrite,      fileTruncate,   fileSync,
    fileSize,    fileLock,   fileUnlock,     fileCheckReservedLock,          fileControl,
    fileSectorSize,          fileDeviceCharacteristics,      fileShmMap,     fileShmLock,
    fileShmBarrier,          fileShmUnmap,   nullptr,        nullptr,
};

PowerCutVfs* ownerOf(sqlite3_vfs* vfs) { return static_cast<PowerCutVfs*>(vfs->pAppData); }

int vfsOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* p, int flags, int* outFlags) {
    File* f = asFile(p);
    f->base.pMethods = nullptr;
    f->owner = ownerOf(vfs);
    f->tracked = nullptr;
    sqlite3_vfs* real = f->owner->realVfs();
    const int rc = real->xOpen(real, name, f->real(), flags, outFlags);
    if (rc != SQLITE_OK) {
        if (f->real()->pMethods) f->real()->pMethods->xClose(f->real());
        return rc;
    }
    f->base.pMethods = &kMethods;
    const bool temporary = !name || (flags & SQLITE_OPEN_DELETEONCLOSE);
    if (!temporary && (flags & SQLITE_OPEN_READWRITE) && !f->owner->track(f, name)) {
        fileClose(p);
        f->base.pMethods = nullptr;
        return SQLITE_CANTOPEN;
    }
    return SQLITE_OK;
}

int vfsDelete(sqlite3_vfs* vfs, const char* name, int dirSync) { return ownerOf(vfs)->remove(name, dirSync); }

}  // namespace

PowerCutVfs::PowerCutVfs() {
    real_ = sqlite3_vfs_find(nullptr);
    if (!real_) throw std::runtime_error("no default VFS");
    vfs_ = *real_;  // its other calls (paths, time, randomness) take no state from the VFS object
    vfs_.pNext = nullptr;
    vfs_.zName = "powercut";
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
    vfs_.pAppData = this;
    vfs_.xOpen = vfsOpen;
    vfs_.xDelete = vfsDelete;
    sqlite3_vfs_register(&vfs_, 1);
}

PowerCutVfs::~PowerCutVfs() {
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(real_, 1);
    restore();
}

bool PowerCutVfs::track(File* f, const char* path) {
    struct stat st {};
    if (::stat(path, &st) != 0) return false;
    std::lock_guard lock(mu_);
    auto [it, added] = files_.try_emplace({st.st_dev, st.st_ino});
    Tracked& t = it->second;
    if (added) {
        t.path = path;
        t.fd = ::open(path, O_RDWR | O_CLOEXEC);
        if (t.fd < 0) {
            files_.erase(it);
            return false;
        }
        // What a file holds when first opened is taken as on the disk.
        t.syncedSize = st.st_size;
    }
    f->tracked = &t;
    return true;
}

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
void PowerCutVfs::save(Tracked& t, off_t from, off_t to) {
    to = std::min(to, t.syncedSize);
    for (off_t b = from / kBlock; b * kBlock < to; ++b) {
        if (t.saved.count(b)) continue;
        const off_t at = b * kBlock;
        std::string old(static_cast<std::size_t>(std::min(kBlock, t.syncedSize - at)), '\0');
        const ssize_t n = ::pread(t.fd, old.data(), old.size(), at);
        old.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        t.saved.emplace(b, std::move(old));
    }
}

int PowerCutVfs::write(File* f, const void* data, int n, sqlite3_int64 offset) {
    std::lock_guard lock(mu_);
    if (!countOperation()) return SQLITE_IOERR_WRITE;
    if (f->tracked) save(*f->tracked, offset, offset + n);
    return f->real()->pMethods->xWrite(f->real(), data, n, offset);
}

int PowerCutVfs::truncate(File* f, sqlite3_int64 size) {
    std::lock_guard lock(mu_);
    if (!countOperation()) return SQLITE_IOERR_TRUNCATE;
    if (f->tracked) save(*f->tracked, size, f->tracked->syncedSize);
    return f->real()->pMethods->xTruncate(f->real(), size);
}

int PowerCutVfs::sync(File* f, int) {
    std::lock_guard lock(mu_);
    if (!countOperation()) return SQLITE_IOERR_FSYNC;
    // The model's disk is what counts here, not the real one: the real
    // flush is left out to keep the test fast.
    if (Tracked* t = f->tracked) {
        struct stat st {};
        if (::fstat(t->fd, &st) != 0) return SQLITE_IOERR_FSYNC;
        t->saved.clear();
        t->syncedSize = st.st_size;
    }
    return SQLITE_OK;
}

int PowerCutVfs::remove(const char* path, int dirSync) {
    {
        std::lock_guard lock(mu_);
        if (cut_) return SQLITE_IOERR_DELETE;
    }
    return real_->xDelete(real_, path, dirSync);
}

void PowerCutVfs::cutLocked() {
    for (auto& [key, t] : files_) {
        for (const auto& [block, content] : t.saved)
            if (::pwrite(t.fd, content.data(), content.size(), block * kBlock) != static_cast<ssize_t>(content.size()))
                throw std::runtime_error("cannot put back " + t.path);
        if (::ftruncate(t.fd, t.syncedSize) != 0) throw std::runtime_error("cannot truncate " + t.path);
        t.saved.clear();
    }
    cut_ = true;
}

void PowerCutVfs::cutAt(std::int64_t n) {
    std::lock_guard lock(mu_);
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

void PowerCutVfs::restore() {
    std::lock_guard lock(mu_);
    for (auto& [key, t] : files_)
        if (t.fd >= 0) ::close(t.fd);
    files_.clear();
    cut_ = false;
    cutAt_ = 0;
}

}  // namespace sd::test
