#include <iostream>

#include "api/conditions.h"
#include "api/day_range.h"
#include "api/list_page.h"
#include "api/server.h"

namespace sd::api {

void Server::writeLog(std::int64_t userID, const std::string& username, const std::string& module,
                      const std::string& action, const std::string& target, const std::string& detail) {
    const std::string now = nowText();
    try {
        db_.exec(
            "INSERT INTO sys_log (user_id, username, module, action, target, detail, created_at, updated_at, is_deleted) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0)",
            {userID, username, module, action, target, detail, now, now});
    } catch (const store::DatabaseError& e) {
        // The change itself is done; the reply must not change.
        std::cerr << "operation log write failed: " << e.what() << std::endl;
    }
}

ListPage Server::queryLogs(const LogFilter& f, std::int64_t page, std::int64_t pageSize) {
    Conditions where("is_deleted = 0");
    addDayRange(where, "created_at", f.dateFrom, f.dateTo);
    where.addIf(!f.username.empty(), "username LIKE ?", {likeValue(f.username)})
        .addIf(!f.module.empty(), "module = ?", {f.module})
        .addIf(!f.keyword.empty(), "(target LIKE ? OR detail LIKE ?)", {likeValue(f.keyword), likeValue(f.keyword)});
    const PageQuery q{"sys_log", "SELECT id, username, module, action, target, detail, created_at FROM sys_log", {},
                      "id DESC"};
    // logRow: one entry as the list and the export show it.
    return queryPage(db_, q, where, page, pageSize, [](const store::Row& r) {
        return json{{"id", r.integer(0)},     {"username", r.text(1)}, {"module", r.text(2)},
                    {"action", r.text(3)},    {"target", r.text(4)},   {"detail", r.text(5)},
                    {"created_at", r.text(6)}};
    });
}

void Server::handleLogList(Context& c) {
    const PageParams p = pageParams(c);
    const LogFilter filter{queryDate(c, "date_from"), queryDate(c, "date_to"), queryStr(c, "username"),
                           queryStr(c, "module"), queryStr(c, "keyword")};
    ListPage result = queryLogs(filter, p.page, p.pageSize);
    paged(c, std::move(result.list), result.total, p.page, p.pageSize);
}

}  // namespace sd::api
