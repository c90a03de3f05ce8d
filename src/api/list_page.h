#pragma once
// One page of a list and the number of rows behind it: what every paged list
// answers and what the exports read (page 1 of kExportPageSize rows). Counting
// and reading share one set of conditions so the total always matches the rows.
#include <cstdint>
#include <functional>
#include <string>

#include "api/conditions.h"
#include "api/response.h"

namespace sd::api {

struct ListPage {
    json list = json::array();
    std::int64_t total = 0;
};

struct PageQuery {
    std::string countFrom;       // FROM of the count: "class cl"
    std::string select;          // "SELECT … FROM class cl LEFT JOIN …", without WHERE
    store::Params selectParams;  // values bound in select, ahead of the conditions'
    std::string orderBy;         // "cl.id ASC"
};

using RowReader = std::function<json(const store::Row&)>;

// The executor an export hands to a list's own query function: queryPage
// then gives it the rows one at a time, as they are read, and neither counts
// nor collects them, so an export of 100 000 rows never holds them as JSON.
// Every other statement goes to the database as it would.
class RowSink : public store::Executor {
public:
    explicit RowSink(store::Executor& db) : db_(db) {}
    store::Rows query(std::string_view sql, const store::Params& params = {}) override { return db_.query(sql, params); }
    store::ExecResult exec(std::string_view sql, const store::Params& params = {}) override {
        return db_.exec(sql, params);
    }
    void each(std::string_view sql, const store::Params& params, const store::RowFn& fn) override {
        db_.each(sql, params, fn);
    }
    // One row of the list, as its RowReader made it.
    virtual void take(const json& row) = 0;

private:
    store::Executor& db_;
};

// Answers the page as the paged list envelope.
inline void paged(Context& c, ListPage page, const PageParams& p) {
    paged(c, std::move(page.list), page.total, p.page, p.pageSize);
}

// Whether the rows of a query are to go to a RowSink rather than a page.
inline bool streaming(store::Executor& db) { return dynamic_cast<RowSink*>(&db) != nullptr; }

// Reads the rows of sql into page.list through read, or hands each to the
// RowSink that db is.
void readRows(store::Executor& db, const std::string& sql, const store::Params& params, const RowReader& read,
              ListPage& page);

// Counts, then reads rows pageSize × (page − 1) onwards; page and pageSize
// are taken as they are (at least 1). totalSql, when given, reads the total
// instead of the count (a kept counter, with totalParams bound). On a RowSink
// the rows go to it instead and the result is empty.
ListPage queryPage(store::Executor& db, const PageQuery& q, const Conditions& where, std::int64_t page,
                   std::int64_t pageSize, const RowReader& read, const std::string& totalSql = "",
                   const store::Params& totalParams = {});
// The same with the total worked out by the caller (called only when counting).
ListPage queryPage(store::Executor& db, const PageQuery& q, const Conditions& where, std::int64_t page,
                   std::int64_t pageSize, const RowReader& read, const std::function<std::int64_t()>& total);

}  // namespace sd::api
