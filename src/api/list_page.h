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
    std::string countFrom = {};       // FROM of the count: "class cl"
    std::string select = {};          // "SELECT … FROM class cl LEFT JOIN …", without WHERE
    store::Params selectParams = {};  // values bound in select, ahead of the conditions'
    std::string orderBy = {};         // "cl.id ASC"
};

using RowReader = std::function<json(const store::Row&)>;

// Where an export's rows go: a list's query function given one hands it the
// rows one at a time, as they are read, and neither counts nor collects them,
// so an export of 100 000 rows never holds them as JSON.
class RowSink {
public:
    virtual ~RowSink() = default;
    // One row of the list, as its RowReader made it.
    virtual void take(const json& row) = 0;
};

// Answers the page as the paged list envelope.
inline void paged(Context& c, ListPage page, const PageParams& p) {
    paged(c, std::move(page.list), page.total, p.page, p.pageSize);
}

// Reads the rows of sql into page.list through read, or, given a sink, hands
// each to it.
void readRows(store::Executor& db, const std::string& sql, const store::Params& params, RowSink* sink,
              const RowReader& read, ListPage& page);

// Counts, then reads rows pageSize × (page − 1) onwards; page and pageSize
// are taken as they are (at least 1). totalSql, when given, reads the total
// instead of the count (a kept counter, with totalParams bound). Given a sink
// the rows go to it instead, nothing is counted and the result is empty.
ListPage queryPage(store::Executor& db, const PageQuery& q, const Conditions& where, std::int64_t page,
                   std::int64_t pageSize, RowSink* sink, const RowReader& read, const std::string& totalSql = "",
                   const store::Params& totalParams = {});
// The same with the total worked out by the caller (called only when counting).
ListPage queryPage(store::Executor& db, const PageQuery& q, const Conditions& where, std::int64_t page,
                   std::int64_t pageSize, RowSink* sink, const RowReader& read,
                   const std::function<std::int64_t()>& total);

}  // namespace sd::api
