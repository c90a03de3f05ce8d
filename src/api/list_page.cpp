/*
 * Builds a list's SQL from a PageQuery and its conditions, settles the total, then reads the rows
 * through readRows. The overload with totalSql only turns its choice of count into a callback for
 * the other one.
 */
#include "api/list_page.h"

namespace sd::api {

ListPage queryPage(store::Executor& db, const PageQuery& q, const Conditions& where, std::int64_t page,
                   std::int64_t pageSize, RowSink* sink, const RowReader& read, const std::string& totalSql,
                   const store::Params& totalParams) {
    // The callback holds the arguments by reference, which works because it runs before this call
    // returns.
    return queryPage(db, q, where, page, pageSize, sink, read, [&] {
        return totalSql.empty()
                   ? db.queryInt("SELECT COUNT(*) FROM " + q.countFrom + " WHERE " + where.sql(), where.params())
                   : db.queryInt(totalSql, totalParams);
    });
}

ListPage queryPage(store::Executor& db, const PageQuery& q, const Conditions& where, std::int64_t page,
                   std::int64_t pageSize, RowSink* sink, const RowReader& read,
                   const std::function<std::int64_t()>& total) {
    ListPage out;
    store::Params params = q.selectParams;
    // Placeholders bind by position: the select's values, the conditions', then LIMIT and OFFSET.
    // Page 3 of 20 rows binds 20 and 40.
    const store::Params more = where.paramsWith({pageSize, PageParams{page, pageSize}.offset()});
    params.insert(params.end(), more.begin(), more.end());
    const std::string select = q.select + " WHERE " + where.sql() + " ORDER BY " + q.orderBy + " LIMIT ? OFFSET ?";
    if (!sink) out.total = total();
    readRows(db, select, params, sink, read, out);
    return out;
}

void readRows(store::Executor& db, const std::string& sql, const store::Params& params, RowSink* sink,
              const RowReader& read, ListPage& page) {
    if (sink) {
        // Each row's JSON is a temporary, so a sink has to copy what it wants to keep.
        db.each(sql, params, [&](const store::Row& row) { sink->take(read(row)); });
        return;
    }
    for (const store::Row& row : db.query(sql, params)) page.list.push_back(read(row));
}

}  // namespace sd::api
