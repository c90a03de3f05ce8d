#pragma once
// A disk that can lose power, for SQLite: a VFS wrapping the default one
// that writes through to the real files but keeps, for every file written
// since its last sync, the content it had at that sync. The cut puts that
// content back, so each file is what the last sync made durable, and every
// later write, sync or delete fails as on a machine without power. Files
// are told apart by inode, so a copy linked under a second name is one file.
// Names (creating, linking, removing) are taken as durable at once.
//
// While an object lives it is the default VFS of the process: the program's
// own Database opens through it unchanged.
#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace sd::test {

class PowerCutVfs {
public:
    PowerCutVfs();
    ~PowerCutVfs();
    PowerCutVfs(const PowerCutVfs&) = delete;
    PowerCutVfs& operator=(const PowerCutVfs&) = delete;

    // The cut comes with the n-th write, truncation or sync from now (n >= 1),
    // which then fails; 0 disarms.
    void cutAt(std::int64_t n);
    void cutNow();
    bool isCut();
    // Writes, truncations and syncs so far (to measure where a cut may fall).
    std::int64_t operations();
    // Power again: forgets every file and the cut, keeps the files as they are.
    void restore();

    // For the VFS callbacks only.
    struct File;
    struct Tracked {
        std::string path;
        std::intptr_t fd = -1;  // ours, to put the synced content back
        std::int64_t syncedSize = 0;
        std::map<std::int64_t, std::string> saved;  // block -> its content at the last sync
    };
    int write(File* f, const void* data, int n, sqlite3_int64 offset);
    int truncate(File* f, sqlite3_int64 size);
    int sync(File* f, int flags);
    bool track(File* f, const char* path);
    int remove(const char* path, int dirSync);
    sqlite3_vfs* realVfs() const { return real_; }

private:
    bool countOperation();  // false once the power is off
    void cutLocked();
    void save(Tracked& t, std::int64_t from, std::int64_t to);

    sqlite3_vfs vfs_{};
    sqlite3_vfs* real_ = nullptr;
    std::mutex mu_;
    std::map<std::pair<std::uint64_t, std::uint64_t>, Tracked> files_;  // by device and inode
    std::int64_t operations_ = 0;
    std::int64_t cutAt_ = 0;
    bool cut_ = false;
};

}  // namespace sd::test
