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

ListPage queryLogs(store::Executor& db, const LogFilter& f, std::int64_t page, std::int64_t pageSize) {
    Conditions where("is_deleted = 0");
    addDayRange(where, "created_at", f.dateFrom, f.dateTo);
    where.addIf(!f.username.empty(), "username LIKE ?", {likeValue(f.username)})
        .addIf(!f.module.empty(), "module = ?", {f.module})
        .addIf(!f.keyword.empty(), "(target LIKE ? OR detail LIKE ?)", {likeValue(f.keyword), likeValue(f.keyword)});
    static const PageQuery q{"sys_log", "SELECT id, username, module, action, target, detail, created_at FROM sys_log",
                             {}, "id DESC"};
    // logRow: one entry as the list and the export show it.
    return queryPage(db, q, where, page, pageSize, [](const store::Row& r) {
        return json{{"id", r.integer("id")},         {"username", r.text("username")}, {"module", r.text("module")},
                    {"action", r.text("action")},    {"target", r.text("target")},     {"detail", r.text("detail")},
                    {"created_at", r.text("created_at")}};
    });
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
