#include "api/list_page.h"

namespace sd::api {

ListPage queryPage(store::Executor& db, const PageQuery& q, const Conditions& where, std::int64_t page,
                   std::int64_t pageSize, const RowReader& read, const std::string& totalSql) {
    ListPage out;
    store::Params params = q.selectParams;
    const store::Params more = where.paramsWith({pageSize, PageParams{page, pageSize}.offset()});
    params.insert(params.end(), more.begin(), more.end());
    const std::string select = q.select + " WHERE " + where.sql() + " ORDER BY " + q.orderBy + " LIMIT ? OFFSET ?";
    if (auto* sink = dynamic_cast<RowSink*>(&db)) {
        sink->each(select, params, [&](const store::Row& row) { sink->take(read(row)); });
        return out;
    }
    out.total = totalSql.empty()
                    ? db.queryInt("SELECT COUNT(*) FROM " + q.countFrom + " WHERE " + where.sql(), where.params())
                    : db.queryInt(totalSql);
    for (const store::Row& row : db.query(select, params)) out.list.push_back(read(row));
    return out;
}

}  // namespace sd::api
