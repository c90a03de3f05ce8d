/*
 * Builds and runs the paged SELECT shared by lists and exports. The row-reading step looks at the
 * executor's real type: a RowSink gets each converted row at once, while with any other executor
 * the rows are collected in the page.
 */
#include "api/list_page.h"

namespace sd::api {

ListPage queryPage(store::Executor& db, const PageQuery& q, const Conditions& where, std::int64_t page,
                   std::int64_t pageSize, const RowReader& read, const std::string& totalSql,
                   const store::Params& totalParams) {
    return queryPage(db, q, where, page, pageSize, read, [&] {
        return totalSql.empty()
                   ? db.queryInt("SELECT COUNT(*) FROM " + q.countFrom + " WHERE " + where.sql(), where.params())
                   : db.queryInt(totalSql, totalParams);
    });
}

ListPage queryPage(store::Executor& db, const PageQuery& q, const Conditions& where, std::int64_t page,
                   std::int64_t pageSize, const RowReader& read, const std::function<std::int64_t()>& total) {
    ListPage out;
    store::Params params = q.selectParams;
    // Placeholders bind by position: the select's own values, then the conditions', then LIMIT and
    // OFFSET. Page 3 of 20 rows binds 20 and 40.
    const store::Params more = where.paramsWith({pageSize, PageParams{page, pageSize}.offset()});
    params.insert(params.end(), more.begin(), more.end());
    const std::string select = q.select + " WHERE " + where.sql() + " ORDER BY " + q.orderBy + " LIMIT ? OFFSET ?";
    // Skipped for a RowSink, whose total stays 0, which spares an export the count.
    if (!streaming(db)) out.total = total();
    readRows(db, select, params, read, out);
    return out;
}

void readRows(store::Executor& db, const std::string& sql, const store::Params& params, const RowReader& read,
              ListPage& page) {
    if (auto* sink = dynamic_cast<RowSink*>(&db)) {
        sink->each(sql, params, [&](const store::Row& row) { sink->take(read(row)); });
        return;
    }
    for (const store::Row& row : db.query(sql, params)) page.list.push_back(read(row));
}

}  // namespace sd::api
