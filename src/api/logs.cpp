#include <iostream>

#include "api/conditions.h"
#include "api/day_range.h"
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

LogPage Server::queryLogs(const LogFilter& f, std::int64_t page, std::int64_t pageSize) {
    Conditions where("is_deleted = 0");
    addDayRange(where, "created_at", f.dateFrom, f.dateTo);
    where.addIf(!f.username.empty(), "username LIKE ?", {likeValue(f.username)})
        .addIf(!f.module.empty(), "module = ?", {f.module})
        .addIf(!f.keyword.empty(), "(target LIKE ? OR detail LIKE ?)", {likeValue(f.keyword), likeValue(f.keyword)});

    LogPage out;
    out.total = db_.queryInt("SELECT COUNT(*) FROM sys_log WHERE " + where.sql(), where.params());
    const auto rows = db_.query(
        "SELECT id, username, module, action, target, detail, created_at FROM sys_log WHERE " + where.sql() +
            " ORDER BY id DESC LIMIT ? OFFSET ?",
        where.paramsWith({pageSize, PageParams{page, pageSize}.offset()}));
    out.rows.reserve(rows.size());
    for (const auto& r : rows)
        out.rows.push_back({r.integer(0), r.text(1), r.text(2), r.text(3), r.text(4), r.text(5), r.text(6)});
    return out;
}

void Server::handleLogList(Context& c) {
    const PageParams p = pageParams(c);
    const LogFilter filter{queryDate(c, "date_from"), queryDate(c, "date_to"), queryStr(c, "username"),
                           queryStr(c, "module"), queryStr(c, "keyword")};
    const LogPage result = queryLogs(filter, p.page, p.pageSize);
    json list = json::array();
    for (const logRow& r : result.rows)
        list.push_back({{"id", r.id},         {"username", r.username}, {"module", r.module}, {"action", r.action},
                        {"target", r.target}, {"detail", r.detail},     {"created_at", r.createdAt}});
    paged(c, std::move(list), result.total, p.page, p.pageSize);
}

}  // namespace sd::api
