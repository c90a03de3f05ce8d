#pragma once
// Notices for the whole kindergarten or one class: the list (and its export),
// which every account reads within its visibility, and the principal's
// publishing, pinning and voiding.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/context.h"
#include "api/list_page.h"
#include "api/route.h"

namespace sd::api {

struct NoticeFilter {
    currentUser viewer;   // the principal sees every notice, a teacher "all" and its class's
    std::string scope;    // empty: any; "all"; else the stored scope exactly (it only narrows)
    std::string keyword;  // part of the title or the content
};

// The caller and the scope and keyword of the query string.
NoticeFilter noticeFilters(const Context& c);

// Pinned first, then the latest published, then the highest id; voided
// notices included and marked.
ListPage queryNotices(store::Executor& db, const NoticeFilter& filter, std::int64_t page, std::int64_t pageSize,
                      RowSink* sink = nullptr);

// The stored form of a requested scope: "all" for empty or "all", else the
// decimal id of a live class ("007" gives "7"); nullopt when not acceptable.
std::optional<std::string> noticeScope(store::Executor& db, const std::string& requested);

std::vector<Route> noticeRoutes();

}  // namespace sd::api
