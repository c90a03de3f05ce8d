/*
 * Finds the route for a request and remembers which routes ran long lately. Patterns are split
 * when added, the path once per match, and the two are compared segment by segment in the order of
 * adding.
 */
#include "api/router.h"

namespace sd::api {

// The views point into path, so its text must outlive them. A trailing slash counts: "/a/" gives
// {"", "a", ""} and does not match "/a".
std::vector<std::string_view> splitPath(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t slash = path.find('/', pos);
        if (slash == std::string_view::npos) slash = path.size();
        out.push_back(path.substr(pos, slash - pos));
        pos = slash + 1;
    }
    return out;
}

void RunHistory::record(std::chrono::steady_clock::duration took) {
    constexpr int kRemembered = 8;  // short runs before a route counts as short again
    if (took >= kLong) {
        recentLong_.store(kRemembered, std::memory_order_relaxed);
        return;
    }
    int n = recentLong_.load(std::memory_order_relaxed);
    // Takes one off without going below 0, even when several requests finish together; a failed
    // exchange reloads n.
    while (n > 0 && !recentLong_.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) {}
}

void Router::add(const Route& route) {
    Compiled& c = routes_.emplace_back();
    c.route = route;
    for (std::string_view s : splitPath(route.path)) c.segments.emplace_back(s);
}

Router::Match Router::match(std::string_view method, std::string_view path,
                            std::map<std::string, std::string>& params) const {
    const auto actual = splitPath(path);
    for (const Compiled& c : routes_) {
        if (method != c.route.method || c.segments.size() != actual.size()) continue;
        // Collected apart from params, so a pattern that fails halfway leaves nothing behind.
        std::map<std::string, std::string> found;
        bool matched = true;
        for (std::size_t i = 0; i < actual.size() && matched; ++i) {
            const std::string& want = c.segments[i];
            if (!want.empty() && want[0] == ':') {
                matched = !actual[i].empty();
                if (matched) found.emplace(want.substr(1), std::string(actual[i]));
            } else {
                matched = want == actual[i];
            }
        }
        if (matched) {
            params = std::move(found);
            return {&c.route, &c.history};
        }
    }
    return {};
}

}  // namespace sd::api
