#pragma once
// The data file at a start, before the program relies on it: whether it can
// be used, and if not, what is wrong in words the user understands, which
// copies in backups/ could take its place, and putting one in its place.
// A missing or empty file is a new installation only while backups/ holds
// no copy: beside copies it is a lost database, never silently replaced by
// an empty one with the initial password.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/database.h"

namespace sd::store {

enum class FileProblem {
    None,
    Missing,       // no file, copies in backups/
    Empty,         // 0 bytes, copies in backups/
    NotADatabase,  // its header is not SQLite's (zeroed, overwritten)
    Truncated,     // shorter than its header says
    Damaged,       // SQLite found damage while starting
    ReadOnly,      // the data folder or file cannot be written
    NoSpace,       // the disk is full
    Unopenable,    // any other failure to open it
};

struct FileCheck {
    FileProblem problem = FileProblem::None;
    std::string detail;  // the system's or SQLite's own words, for the log
};

// The plain Chinese sentence for a problem ("" for None).
std::string describe(FileProblem problem);
// True for the problems a copy from backups/ mends (the file itself is
// lost or damaged); a read-only folder or a full disk is mended by the
// user, and the file then starts as it is.
bool copyMends(FileProblem problem);

// The data file opened as a start opens it, or what is wrong.
struct OpenedFile {
    std::unique_ptr<Database> db;  // set when check.problem is None
    FileCheck check;
};
// The cheap checks first (the folder takes files, the file is there, its
// header and size), then Open; an Open that fails is classified by
// SQLite's result code. Never throws.
OpenedFile openDataFile(const std::string& dbPath, const std::string& backupDir, std::string_view script);

// A copy in backups/ that passes its check: its SHA-256 matches the one
// recorded (in the data file's backup_index or in a later copy's) and
// SQLite's integrity check passes. A copy recorded nowhere (the newest
// one, when the data file cannot be read) is judged by the integrity check
// alone; a copy whose digest differs from its record is never listed.
struct SoundCopy {
    std::string path;
    std::string name;
    std::int64_t size = 0;
    std::string createdAt;  // as recorded, else the file's time
    std::string sha256;     // the recorded digest; "" when none is recorded
};
// Newest first (by name, as the copies are kept).
// Setting *cancel stops it at the next file (what was found so far).
std::vector<SoundCopy> soundCopies(const std::string& dbPath, const std::string& backupDir,
                                   const std::atomic<bool>* cancel = nullptr);

// Puts copy in place of the data file: copied beside it under a hidden
// name and checked there again (its recorded digest, the integrity check),
// then the data file and its -wal/-shm are renamed aside to
// "<name>.damaged-<time>" (kept, never removed) and the copy renamed into
// place. Returns the aside name ("" when there was no file). Throws
// RestoreRefused when the copy fails its check, DatabaseError otherwise;
// the data file is as it was then.
std::string putCopyInPlace(const SoundCopy& copy, const std::string& dbPath);

}  // namespace sd::store
