/*
 * Decides at a start whether the data file can be opened, and swaps in a backup copy when it
 * can't. openDataFile goes from a test of the folder, to the file's presence and header, to Open,
 * and the first problem found ends the run as a FileCheck value rather than an exception.
 * copyMends tells whether a copy would help; soundCopies then lists the candidates and
 * putCopyInPlace installs one of them. No state is kept between calls, so the copy is verified
 * again when it is installed.
 */
#include "store/file_check.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>

#include "config/config.h"
#include "store/backup_restore.h"
#include "store/flush.h"
#include "store/private_file.h"
#include "store/store.h"
#include "util/clock.h"
#include "util/crypto.h"
#include "util/os.h"

namespace fs = std::filesystem;

namespace sd::store {
namespace {

constexpr char kMagic[] = "SQLite format 3";  // with its NUL: 16 bytes
constexpr std::size_t kHeaderSize = 100;

// Returns -1 when the size can't be read, which keeps a missing file apart from one of 0 bytes.
std::int64_t fileSize(const std::string& path) {
    std::error_code ec;
    const auto n = fs::file_size(os::fsPath(path), ec);
    return ec ? -1 : static_cast<std::int64_t>(n);
}

bool isCopyName(const std::string& name) {
    // The prefix has 11 characters and the suffix 3, so a length above 14 demands at least one
    // character between them.
    return name.size() > 14 && name.starts_with("sproutdesk_") && name.ends_with(".db");
}

// The copy files in backups/, newest name first.
std::vector<std::string> copyNames(const std::string& backupDir) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code overloads make a missing or unreadable folder end the loop instead of
    // throwing, so it yields no copies.
    for (fs::directory_iterator it(os::fsPath(backupDir), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = os::pathText(it->path().filename());
        if (isCopyName(name) && os::isRegularFile(config::joinPath(backupDir, name))) names.push_back(name);
    }
    // Descending name order is the order soundCopies reports, and it also decides which copy's
    // records are read first.
    std::sort(names.begin(), names.end(), std::greater<>());
    return names;
}

// Reads n bytes, most significant first: 0x10 0x00 gives 4096. n may be at most 4, the width of
// the result.
unsigned bigEndian(const unsigned char* p, int n) {
    unsigned v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// The header's own account of the file: the magic text, and a size that the
// file reaches. A log file beside it may hold pages not yet written back,
// so the size is only held against the header without one.
FileCheck checkHeader(const std::string& dbPath, std::int64_t size) {
    const auto f = os::File::open(dbPath, os::File::Mode::Read);
    if (!f) return {FileProblem::Unopenable, "open " + dbPath + ": " + os::lastError()};
    unsigned char h[kHeaderSize] = {};
    std::size_t got = 0;
    // One read may return fewer bytes than asked for, so reading goes on until the header is full
    // or the file ends. Bytes never reached stay zero.
    while (got < kHeaderSize) {
        const long long n = f->read(reinterpret_cast<char*>(h) + got, kHeaderSize - got);
        if (n < 0) return {FileProblem::Unopenable, "read " + dbPath + ": " + os::lastError()};
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    const bool magic = std::equal(kMagic, kMagic + sizeof kMagic, h);
    if (!magic) {
        // A start of the header that breaks off is a cut-short file.
        const bool prefix = got < sizeof kMagic && std::equal(h, h + got, kMagic);
        return {prefix ? FileProblem::Truncated : FileProblem::NotADatabase, "header of " + dbPath};
    }
    if (got < kHeaderSize) return {FileProblem::Truncated, dbPath + ": " + std::to_string(size) + " bytes"};
    unsigned pageSize = bigEndian(h + 16, 2);
    // Two bytes can't hold 65536, so the format stores that page size as 1.
    if (pageSize == 1) pageSize = 65536;
    // A power of two shares no bit with the number below it: 4096 & 4095 is 0, while 1000 & 999 is
    // not, so 1000 is refused.
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0)
        return {FileProblem::NotADatabase, "page size of " + dbPath};
    // The page count at offset 28 can be stale if an older SQLite wrote the file last. It counts
    // only when the change counter at 24 equals the value stored at 92 along with it.
    const bool sizeValid = bigEndian(h + 24, 4) == bigEndian(h + 92, 4);
    const std::int64_t pages = bigEndian(h + 28, 4);
    // No log (-1) and an empty log (0) both go on to the size check; only a log with content skips
    // it.
    if (fileSize(dbPath + "-wal") > 0) return {};
    // With 4096-byte pages and a count of 10, the file needs 40960 bytes: 40000 fails as a broken
    // page, 36864 as one page short. A file longer than its count passes if it ends on a page
    // boundary.
    if (size % pageSize != 0 || (sizeValid && pages > 0 && size < pages * static_cast<std::int64_t>(pageSize)))
        return {FileProblem::Truncated, dbPath + ": " + std::to_string(size) + " bytes of " +
                                            std::to_string(pages * static_cast<std::int64_t>(pageSize))};
    return {};
}

// A DatabaseError that didn't come from SQLite carries code 0 and falls to the default,
// Unopenable.
FileCheck classifyOpenFailure(const DatabaseError& e) {
    switch (e.code) {
        case SQLITE_CORRUPT: return {FileProblem::Damaged, e.what()};
        case SQLITE_NOTADB: return {FileProblem::NotADatabase, e.what()};
        case SQLITE_FULL: return {FileProblem::NoSpace, e.what()};
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH: return {FileProblem::ReadOnly, e.what()};
        default: return {FileProblem::Unopenable, e.what()};
    }
}

FileCheck checkBeforeOpen(const std::string& dbPath, const std::string& backupDir) {
    const std::string dataDir = os::pathText(os::fsPath(dbPath).parent_path());
    std::string why;
    // The folder is tested before the file, so a full disk or read-only folder is reported as such
    // and not as a problem that calls for a copy.
    switch (os::checkWritable(dataDir, why)) {
        case os::WriteCheck::ReadOnly: return {FileProblem::ReadOnly, dataDir + ": " + why};
        case os::WriteCheck::NoSpace: return {FileProblem::NoSpace, dataDir + ": " + why};
        case os::WriteCheck::Failed: return {FileProblem::Unopenable, dataDir + ": " + why};
        case os::WriteCheck::Ok: break;
    }
    const std::int64_t size = os::exists(dbPath) ? fileSize(dbPath) : -1;
    if (size <= 0) {
        // Without copies the result is None, so openDataFile goes on to Open.
        if (copyNames(backupDir).empty()) return {};  // a new installation
        return {size < 0 ? FileProblem::Missing : FileProblem::Empty, dbPath};
    }
    return checkHeader(dbPath, size);
}

// Digests by file name as recorded in one database's backup_index.
void collectRecords(const std::string& path, std::map<std::string, std::pair<std::string, std::string>>& out) {
    // The query collects its rows before the loop starts, so a database that fails while being
    // read adds nothing to out.
    try {
        auto db = Database::openReadOnly(fileURI(path));
        for (const Row& r : db->query("SELECT file_path, sha256, created_at FROM backup_index WHERE is_deleted = 0")) {
            const std::string name = os::pathText(os::fsPath(r.text(0)).filename());
            out.try_emplace(name, r.text(1), r.text(2));  // the first source read wins: the newest
        }
    } catch (const DatabaseError&) {
        // unreadable: it records nothing
    }
}

std::string fileTime(const std::string& path) {
    std::error_code ec;
    const auto t = fs::last_write_time(os::fsPath(path), ec);
    if (ec) return "";
    return util::formatDateTime(std::chrono::floor<std::chrono::seconds>(std::chrono::file_clock::to_sys(t)));
}

std::string asideName(const std::string& dbPath) {
    const std::string base = dbPath + ".damaged-" + util::formatLocal(util::now(), "%Y%m%d_%H%M%S");
    std::string name = base;
    // The log is tested too, because an earlier run may have set aside a log without a database
    // file. When the plain name is taken, -2 is tried, then -3, until both names are free.
    for (int i = 2; os::exists(name) || os::exists(name + "-wal"); ++i) name = base + "-" + std::to_string(i);
    return name;
}

void renameFile(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::rename(os::fsPath(from), os::fsPath(to), ec);
    if (ec) throw DatabaseError("rename " + from + ": " + ec.message());
}

}  // namespace

std::string describe(FileProblem problem) {
    switch (problem) {
        case FileProblem::None: return "";
        case FileProblem::Missing: return "找不到数据库文件，但备份目录中有备份";
        case FileProblem::Empty: return "数据库文件是空的（0 字节），但备份目录中有备份";
        case FileProblem::NotADatabase: return "数据库文件的文件头已损坏，无法识别";
        case FileProblem::Truncated: return "数据库文件不完整，比应有的长度短";
        case FileProblem::Damaged: return "数据库文件已损坏";
        case FileProblem::ReadOnly: return "数据目录只读，无法写入数据";
        case FileProblem::NoSpace: return "磁盘空间已满，无法写入数据";
        case FileProblem::Unopenable: return "无法打开数据库文件";
    }
    return "";
}

// Works by exclusion: a newly added FileProblem counts as mendable until it is excluded here.
// Unopenable counts as mendable.
bool copyMends(FileProblem problem) {
    return problem != FileProblem::None && problem != FileProblem::ReadOnly && problem != FileProblem::NoSpace;
}

OpenedFile openDataFile(const std::string& dbPath, const std::string& backupDir, std::string_view script) {
    OpenedFile out;
    out.check = checkBeforeOpen(dbPath, backupDir);
    if (out.check.problem != FileProblem::None) return out;
    try {
        // out.db is assigned only once Open has returned, so after an exception it stays null and
        // check holds the reason.
        out.db = Open(dbPath, script);
    } catch (const DatabaseError& e) {
        out.check = classifyOpenFailure(e);
    } catch (const std::exception& e) {
        out.check = {FileProblem::Unopenable, e.what()};
    }
    return out;
}

std::vector<SoundCopy> soundCopies(const std::string& dbPath, const std::string& backupDir,
                                   const std::atomic<bool>* cancel) {
    const std::vector<std::string> names = copyNames(backupDir);
    std::map<std::string, std::pair<std::string, std::string>> records;
    // The data file is read before the copies and the copies newest first; since collectRecords
    // keeps the first entry for a name, this order decides which digest counts.
    collectRecords(dbPath, records);
    for (const auto& name : names) collectRecords(config::joinPath(backupDir, name), records);
    std::vector<SoundCopy> out;
    for (const auto& name : names) {
        if (cancel && cancel->load()) break;
        SoundCopy c;
        c.name = name;
        c.path = config::joinPath(backupDir, name);
        c.size = fileSize(c.path);
        const auto rec = records.find(name);
        if (rec != records.end()) {
            c.sha256 = rec->second.first;
            c.createdAt = rec->second.second;
            try {
                // A mismatch or a failed read drops this copy only, and the search goes on. The
                // digest comes before the integrity check, so a file that differs from its record
                // is never opened by that check.
                if (util::fileSHA256(c.path, cancel) != c.sha256) continue;
            } catch (const util::CryptoError&) {
                continue;
            }
        } else {
            c.createdAt = fileTime(c.path);
        }
        if (passesIntegrityCheck(c.path)) out.push_back(std::move(c));
    }
    return out;
}

// Call this with no connection open on dbPath: one left open could go on using the file set aside,
// or block the rename on Windows.
std::string putCopyInPlace(const SoundCopy& copy, const std::string& dbPath) {
    // Staged in the data file's own folder, so the last step is a rename within one folder and not
    // a copy that could stop half-way. The process id keeps two processes from sharing a staging
    // file.
    const std::string staging =
        config::joinPath(os::pathText(os::fsPath(dbPath).parent_path()),
                         ".sproutdesk_recovery." + std::to_string(os::processId()) + ".partial");
    // Clears what an interrupted run with the same process id may have left.
    os::removeFile(staging);
    createPrivateFile(staging);
    // Declared once the file exists, so every throw below removes the staging file.
    struct Cleanup {
        std::string path;
        ~Cleanup() { os::removeFile(path); }  // nothing once it is renamed
    } cleanup{staging};
    copyFileBytes(copy.path, staging);
    std::string digest;
    try {
        // Hashes the staged bytes, not the source, so an error made while copying is caught as
        // well.
        digest = util::fileSHA256(staging);
    } catch (const util::CryptoError& e) {
        throw DatabaseError(e.what());
    }
    if (!copy.sha256.empty() && digest != copy.sha256)
        throw RestoreRefused(RestoreRefused::Why::Unsound, "digest differs: " + copy.path);
    if (!passesIntegrityCheck(staging))
        throw RestoreRefused(RestoreRefused::Why::Unsound, "integrity check failed: " + copy.path);
    // The check opened it: nothing of SQLite's may stay beside it.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) os::removeFile(staging + suffix);

    std::string aside;
    // A log alone is enough to set aside: left there, it would sit beside the new file under the
    // name SQLite looks for.
    if (os::exists(dbPath) || os::exists(dbPath + "-wal")) {
        aside = asideName(dbPath);
        // The log belongs to the damaged file: beside the copy SQLite would
        // write its pages into it.
        for (const char* suffix : {"-wal", "-shm"})
            if (os::exists(dbPath + suffix)) renameFile(dbPath + suffix, aside + suffix);
        if (os::exists(dbPath)) renameFile(dbPath, aside);
    }
    // Comes after both checks and after the old file has left the name, so it overwrites nothing.
    renameFile(staging, dbPath);
    const std::string dataDir = os::pathText(os::fsPath(dbPath).parent_path());
    // Makes the new names last through a power cut before success is reported.
    flushFolder(dataDir);
    // Hands back the bare file name, without the folder.
    return os::pathText(os::fsPath(aside).filename());
}

}  // namespace sd::store
