#include "api/logs.h"

#include <iostream>

#include "api/conditions.h"
#include "api/day_range.h"

namespace sd::api {

void writeLogAs(store::Executor& db, std::int64_t userID, const std::string& username, const std::string& module,
                const std::string& action, const std::string& target, const std::string& detail) {
    const std::string now = nowText();
    try {
        db.exec(
            "INSERT INTO sys_log (user_id, username, module, action, target, detail, created_at, updated_at, is_deleted) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0)",
            {userID, username, module, action, target, detail, now, now});
    } catch (const store::DatabaseError& e) {
        // The change itself is done; the reply must not change.
        std::cerr << "operation log write failed: " << e.what() << std::endl;
    }
}

void writeLog(const Context& c, const std::string& module, const std::string& action, const std::string& target,
              const std::string& detail) {
    const currentUser* u = getUser(c);
    writeLogAs(c.db(), u ? u->ID : 0, u ? u->Username : "", module, action, target, detail);
}

LogFilter logFilters(const Context& c) {
    return {queryDate(c, "date_from"), queryDate(c, "date_to"), queryStr(c, "username"), queryStr(c, "module"),
            queryStr(c, "keyword")};
}

namespace {

// The trigram index finds every entry whose target or detail holds the
// keyword (it folds case at least as widely as LIKE does), so with the LIKE
// condition kept beside it the rows are exactly LIKE's. It cannot serve fewer
// than three characters, and LIKE reads "%" and "_" as wildcards.
bool textIndexServes(const std::string& keyword) {
    if (keyword.find_first_of("%_") != std::string::npos) return false;
    std::size_t chars = 0;
    for (unsigned char ch : keyword)
        if ((ch & 0xC0) != 0x80) ++chars;
    return chars >= 3;
}

// The keyword as one FTS5 phrase: quoted, inner quotes doubled.
std::string phrase(const std::string& keyword) {
    std::string out = "\"";
    for (char ch : keyword) out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    return out + "\"";
}

}  // namespace

ListPage queryLogs(store::Executor& db, const LogFilter& f, std::int64_t page, std::int64_t pageSize) {
    Conditions where("is_deleted = 0");
    addDayRange(where, "created_at", f.dateFrom, f.dateTo);
    // With a date bound the day index is the narrower one; "+" keeps the
    // planner from picking the module index over it.
    const bool dated = !f.dateFrom.empty() || !f.dateTo.empty();
    where.addIf(!f.username.empty(), "username LIKE ?", {likeValue(f.username)})
        .addIf(!f.module.empty(), dated ? "+module = ?" : "module = ?", {f.module});
    if (!f.keyword.empty() && textIndexServes(f.keyword))
        where.add("id IN (SELECT rowid FROM sys_log_text WHERE sys_log_text MATCH ?)", {phrase(f.keyword)});
    where.addIf(!f.keyword.empty(), "(target LIKE ? OR detail LIKE ?)", {likeValue(f.keyword), likeValue(f.keyword)});
    static const PageQuery q{"sys_log", "SELECT id, username, module, action, target, detail, created_at FROM sys_log",
                             {}, "id DESC"};
    // logRow: one entry as the list and the export show it.
    const RowReader read = [](const store::Row& r) {
        return json{{"id", r.integer("id")},         {"username", r.text("username")}, {"module", r.text("module")},
                    {"action", r.text("action")},    {"target", r.text("target")},     {"detail", r.text("detail")},
                    {"created_at", r.text("created_at")}};
    };
    const bool unfiltered = f.dateFrom.empty() && f.dateTo.empty() && f.username.empty() && f.module.empty() &&
                            f.keyword.empty();
    // Every entry: the total is the count the triggers keep, not a count of
    // millions of rows.
    if (unfiltered) return queryPage(db, q, where, page, pageSize, read, "SELECT live FROM sys_log_count WHERE id = 1");
    return queryPage(db, q, where, page, pageSize, read);
}

namespace {

void handleLogList(Context& c) {
    const PageParams p = pageParams(c);
    paged(c, queryLogs(c.db(), logFilters(c), p.page, p.pageSize), p);
}

}  // namespace

std::vector<Route> logRoutes() {
    return {
        {"GET", "/api/logs", Access::Principal, handleLogList},
    };
}

}  // namespace sd::api
