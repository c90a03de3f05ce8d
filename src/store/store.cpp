#include "store/store.h"

#include <regex>
#include <utility>

#include "resources/bundle.h"
#include "store/private_file.h"
#include "util/clock.h"
#include "util/crypto.h"
#include "util/os.h"
#include "util/text.h"

#ifndef SPROUTDESK_ADMIN_PASSWORD
#define SPROUTDESK_ADMIN_PASSWORD "tulip947"
#endif

namespace sd::store {

const char* initialAdminPassword() { return SPROUTDESK_ADMIN_PASSWORD; }

std::string_view schemaScript() {
    const resources::File* f = resources::sql().find("schema.sql");
    return f ? f->data : std::string_view();
}

namespace {

// A new database file is made owner-only before SQLite opens it (its -wal and
// -shm then get the same mode); an older one, and the companions an earlier
// run left, are made so here.
void keepDatabasePrivate(const std::string& path) {
    if (!os::exists(path)) createPrivateFile(path);
    for (const char* suffix : {"", "-wal", "-shm"}) makePrivate(path + suffix);
}

}  // namespace

std::unique_ptr<Database> Open(const std::string& path, std::string_view script) {
    keepDatabasePrivate(path);
    auto db = Database::openURI(fileURI(path));
    db->exec("PRAGMA busy_timeout = 5000");
    db->query("PRAGMA journal_mode = WAL");
    // The log is flushed at every commit: a write the user was told is saved
    // stays saved through a power cut, not only through a crash.
    db->exec("PRAGMA synchronous = FULL");
    db->exec("PRAGMA foreign_keys = 1");
    db->query("SELECT 1");  // ping: fails here on a file that is not a database
    bringUpToDate(*db, script);
    return db;
}

void bringUpToDate(Database& db, std::string_view script) {
    runScript(db, script);
    ensureAdmin(db);
}

namespace {

bool isTrigger(const std::string& statement) {
    const std::string t = util::trim(statement);
    return t.size() >= 14 && sqlite3_strnicmp(t.data(), "CREATE TRIGGER", 14) == 0;
}

// "ALTER TABLE t ADD COLUMN c …" gives {t, c}; any other statement {}.
std::pair<std::string, std::string> addedColumn(const std::string& statement) {
    static const std::regex re(R"(^\s*ALTER\s+TABLE\s+(\w+)\s+ADD\s+COLUMN\s+(\w+))", std::regex::icase);
    std::smatch m;
    if (!std::regex_search(statement, m, re)) return {};
    return {m[1].str(), m[2].str()};
}

bool hasColumn(Database& db, const std::string& table, const std::string& column) {
    return db.queryInt("SELECT COUNT(*) FROM pragma_table_info(?) WHERE name = ?", {table, column}) > 0;
}

bool endsTrigger(const std::string& line) {
    // The character before END; must be a space or a semicolon, so a body line ending in WEEKEND;
    // does not close the trigger.
    return line.size() >= 4 && sqlite3_strnicmp(line.data() + line.size() - 4, "END;", 4) == 0 &&
           (line.size() == 4 || line[line.size() - 5] == ' ' || line[line.size() - 5] == ';');
}

}  // namespace

void runScript(Database& db, std::string_view script) {
    std::string statement;
    std::size_t pos = 0;
    while (pos <= script.size()) {
        std::size_t nl = script.find('\n', pos);
        if (nl == std::string_view::npos) nl = script.size();
        const std::string_view line = script.substr(pos, nl - pos);
        pos = nl + 1;

        const std::string t = util::trim(line);
        if (t.empty() || util::startsWith(t, "--")) continue;
        statement.append(line).append("\n");
        if (t.back() != ';') continue;
        // A trigger's body holds statements of its own: it ends at END;.
        if (isTrigger(statement) && !endsTrigger(t)) continue;

        std::string sql = util::trim(statement);
        statement.clear();
        if (!sql.empty() && sql.back() == ';') sql.pop_back();
        if (util::trim(sql).empty()) continue;
        // A column added in a later version: a file that has it already
        // (made with it, or upgraded at an earlier start) is left as it is.
        if (const auto [table, column] = addedColumn(sql); !table.empty() && hasColumn(db, table, column)) continue;
        try {
            db.exec(sql);
        } catch (const DatabaseError& e) {
            throw DatabaseError(std::string("执行初始化脚本失败: ") + e.what(), e.code);
        }
    }
}

void ensureAdmin(Database& db) {
    // One live account, whatever its name or role, is enough to skip the seeding, so a password
    // changed since is not overwritten.
    if (db.queryInt("SELECT COUNT(*) FROM sys_user WHERE is_deleted = 0") > 0) return;
    const std::string hash = util::bcryptHash(initialAdminPassword());
    const std::string now = util::nowText();
    db.exec(
        "INSERT INTO sys_user (username, password_hash, real_name, role, status, created_at, updated_at, is_deleted) "
        "VALUES ('admin', ?, '园长', 'principal', 1, ?, ?, 0)",
        {hash, now, now});
}

std::string GetConfig(Executor& db, const std::string& key) {
    auto row = db.queryOne("SELECT value FROM sys_config WHERE key = ?", {key});
    return row ? row->text(0) : "";
}

void SetConfig(Executor& db, const std::string& key, const std::string& value) {
    db.exec(
        "INSERT INTO sys_config (key, value, group_name, updated_at) VALUES (?, ?, 'system', ?) "
        "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
        {key, value, util::nowText()});
}

}  // namespace sd::store
