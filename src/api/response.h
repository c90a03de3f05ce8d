#pragma once
// The reply format every handler uses and the small request readers they
// share: the envelope {code, message, data}, the paged list, and query/path
// parameter parsing with its fixed defaults and bounds.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "api/context.h"
#include "store/database.h"
#include "util/clock.h"

namespace sd::api {

using json = nlohmann::json;

constexpr int kDefaultPageSize = 20;
constexpr int kMaxPageSize = 200;
// What exports ask of the list queries: everything on one page.
constexpr std::int64_t kExportPageSize = 100000;

void ok(Context& c, json data = nullptr);
void fail(Context& c, int status, int code, const std::string& message);
void badRequest(Context& c, const std::string& message);
void forbidden(Context& c, const std::string& message);
void notFound(Context& c, const std::string& message);
void serverError(Context& c, const std::string& cause);
void paged(Context& c, json list, std::int64_t total, std::int64_t page, std::int64_t pageSize);

// Writes a JSON body; invalid UTF-8 in stored text is replaced, never thrown on.
void writeJSON(httplib::Response& res, int status, const json& body);

struct PageParams {
    std::int64_t page = 1;
    std::int64_t pageSize = kDefaultPageSize;
    // pageSize × (page − 1), saturating instead of overflowing.
    std::int64_t offset() const;
};
PageParams pageParams(const Context& c);

std::string queryStr(const Context& c, const std::string& name);
std::int64_t queryInt(const Context& c, const std::string& name);
std::int64_t paramInt(const Context& c, const std::string& name);
std::string queryDate(const Context& c, const std::string& name);

// Signed decimal, untrimmed; 0 when not an integer; beyond 64 bits, the nearest limit.
std::int64_t parseInt64(std::string_view text);

using util::nowText;
using util::today;

const currentUser* getUser(const Context& c);
std::int64_t nullInt64(const store::Value& v);
// "%" + trimmed text + "%"; "%" and "_" typed by the user stay wildcards.
std::string likeValue(std::string_view text);

}  // namespace sd::api
