/*
 * Builds the replies and reads the request values that handlers share. Replies to a Context end in
 * ok() or fail(), which write the body and set c.answered. The readers do not throw on bad text or
 * send a refusal: they fall back to 0, an empty string or a default, and the handler decides what
 * that means.
 */
#include "api/response.h"

#include <algorithm>

#include <limits>

#include "util/text.h"

namespace sd::api {

void writeJSON(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json; charset=utf-8");
}

void ok(Context& c, json data) {
    writeJSON(c.res, 200, json{{"code", 0}, {"message", "ok"}, {"data", std::move(data)}});
    // Server::dispatch() looks at this flag after the handler; left false, the reply would be
    // replaced by a 500.
    c.answered = true;
}

void fail(Context& c, int status, int code, const std::string& message) {
    writeJSON(c.res, status, json{{"code", code}, {"message", message}});
    c.answered = true;
}

void badRequest(Context& c, const std::string& message) { fail(c, 400, 40000, message); }
void forbidden(Context& c, const std::string& message) { fail(c, 403, 40300, message); }
void notFound(Context& c, const std::string& message) { fail(c, 404, 40400, message); }

void serverError(Context& c, const std::string& cause) {
    // The cause is kept in the context, while the client gets only the general message.
    c.errors.push_back(cause);
    fail(c, 500, 50000, "系统处理失败，请稍后重试");
}

void paged(Context& c, json list, std::int64_t total, std::int64_t page, std::int64_t pageSize) {
    // A list that was never filled is JSON null; clients get [] instead.
    if (!list.is_array()) list = json::array();
    ok(c, json{{"list", std::move(list)}, {"total", total}, {"page", page}, {"page_size", pageSize}});
}

std::int64_t parseInt64(std::string_view s) {
    if (s.empty()) return 0;
    bool negative = false;
    std::size_t i = 0;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        i = 1;
    }
    if (i == s.size()) return 0;
    constexpr auto maxV = std::numeric_limits<std::int64_t>::max();
    constexpr auto minV = std::numeric_limits<std::int64_t>::min();
    // Accumulate as a negative number so that the minimum fits.
    std::int64_t v = 0;
    bool overflow = false;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return 0;
        const int d = s[i] - '0';
        // The remaining characters are still checked after an overflow, so a long number ending in
        // "x" gives 0 and not a limit.
        if (overflow) continue;
        // Tests before multiplying, since signed overflow is undefined. With v at
        // -922337203685477580, digit 8 just reaches the minimum, while digit 9 makes the bound
        // -922337203685477579 and counts as overflow.
        if (v < (minV + d) / 10) {
            overflow = true;
            continue;
        }
        v = v * 10 - d;
    }
    if (overflow) return negative ? minV : maxV;
    // An unsigned "9223372036854775808" is held as the minimum, which cannot be negated, so the
    // maximum is returned.
    if (!negative) return v == minV ? maxV : -v;
    return v;
}

std::int64_t PageParams::offset() const {
    const std::int64_t pages = page - 1;
    if (pages <= 0) return 0;
    // Divides by pageSize, which must not be 0; pageParams() keeps it between 1 and 200. Page 3 of
    // 20 gives 40.
    if (pages > std::numeric_limits<std::int64_t>::max() / pageSize) return std::numeric_limits<std::int64_t>::max();
    return pages * pageSize;
}

PageParams pageParams(const Context& c) {
    PageParams p;
    p.page = c.req.has_param("page") ? parseInt64(c.req.get_param_value("page")) : 1;
    p.pageSize = c.req.has_param("page_size") ? parseInt64(c.req.get_param_value("page_size")) : kDefaultPageSize;
    if (p.page < 1) p.page = 1;
    if (p.pageSize < 1) p.pageSize = kDefaultPageSize;
    if (p.pageSize > kMaxPageSize) p.pageSize = kMaxPageSize;
    return p;
}

std::string queryStr(const Context& c, const std::string& name) {
    return c.req.has_param(name) ? util::trim(c.req.get_param_value(name)) : "";
}

std::int64_t queryInt(const Context& c, const std::string& name) {
    return c.req.has_param(name) ? parseInt64(c.req.get_param_value(name)) : 0;
}

std::int64_t paramInt(const Context& c, const std::string& name) {
    auto it = c.pathParams.find(name);
    if (it == c.pathParams.end()) return 0;
    // An id is written one way only: "+1" or "-0" must not name record 1 or 0.
    const std::string& text = it->second;
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
        return 0;
    return parseInt64(text);
}

std::string queryDate(const Context& c, const std::string& name) {
    std::string v = queryStr(c, name);
    return util::isValidDate(v) ? v : "";
}

const currentUser* getUser(const Context& c) { return c.user ? &*c.user : nullptr; }

std::int64_t nullInt64(const store::Value& v) { return v.isNull() ? 0 : v.asInt(); }

// Empty text gives "%%", which matches any text in LIKE.
std::string likeValue(std::string_view text) { return "%" + util::trim(text) + "%"; }

}  // namespace sd::api
