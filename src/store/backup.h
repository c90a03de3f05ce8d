#pragma once
// Backup copies of the database file: one daily copy at the first start of a
// day, manual copies on request; each written by SQLite itself (VACUUM INTO),
// indexed with its size and SHA-256, and only the 30 newest names kept.
#include <cstdint>
#include <string>

#include "store/database.h"

namespace sd::store {

constexpr int kBackupsKept = 30;

// Takes today's daily copy unless a file of that name exists; returns its path.
std::string BackupDaily(Database& db, const std::string& backupDir);

struct BackupFile {
    std::string path;
    std::int64_t size = 0;
};
// Takes a manual copy named by the local date and time.
BackupFile CreateBackup(Database& db, const std::string& backupDir);

// Keeps the kBackupsKept highest file names; removes the others and their
// index rows. Reports nothing.
void pruneBackups(Database& db, const std::string& backupDir);

}  // namespace sd::store
