#pragma once
// Opening the database file, its schema script and seed account, and the
// configuration table.
#include <memory>
#include <string>
#include <string_view>

#include "store/database.h"

namespace sd::store {

// Opens or creates the database at path with the fixed connection settings,
// pings it, runs the schema script and seeds the first account. Throws
// DatabaseError (or CryptoError from hashing) on any failure.
std::unique_ptr<Database> Open(const std::string& path, std::string_view script);

// What every start does to the content of a file: the schema script, then
// the first account. A restored copy gets the same before it goes live.
void bringUpToDate(Database& db, std::string_view script);

// The embedded schema script.
std::string_view schemaScript();

// Runs the script statement by statement: whole-line "--" comments and blank
// lines are skipped; a statement ends at a line whose trimmed text ends with
// ";". An "ALTER TABLE t ADD COLUMN c" runs only while t has no column c, so
// a column added later reaches older files once. Throws DatabaseError
// "执行初始化脚本失败: ..." at the first failure.
void runScript(Database& db, std::string_view script);

// Seeds the principal "admin" when no live account exists.
void ensureAdmin(Database& db);

// The initial password of the seeded account (a build setting).
const char* initialAdminPassword();

// sys_config accessors; a missing key reads as "".
std::string GetConfig(Executor& db, const std::string& key);
void SetConfig(Executor& db, const std::string& key, const std::string& value);

}  // namespace sd::store
