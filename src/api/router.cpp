/*
 * Splits patterns and request paths by the same rule and compares them segment by segment, taking
 * the first route in insertion order that fits.
 */
#include "api/router.h"

namespace sd::api {

std::vector<std::string_view> splitPath(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    // The <= yields a last empty segment after a trailing slash, so "/a/" has three segments and
    // does not match "/a". The views point into path and must not outlive it.
    while (pos <= path.size()) {
        std::size_t slash = path.find('/', pos);
        if (slash == std::string_view::npos) slash = path.size();
        out.push_back(path.substr(pos, slash - pos));
        pos = slash + 1;
    }
    return out;
}

void Router::add(const Route& route) {
    Compiled c{route, {}};
    for (std::string_view s : splitPath(route.path)) c.segments.emplace_back(s);
    routes_.push_back(std::move(c));
}

const Route* Router::match(std::string_view method, std::string_view path,
                           std::map<std::string, std::string>& params) const {
    const auto actual = splitPath(path);
    for (const Compiled& c : routes_) {
        if (method != c.route.method || c.segments.size() != actual.size()) continue;
        // Fresh for each route, so captures from a failed attempt never reach params.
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
            // Points into routes_; a later add may reallocate the vector and leave it dangling.
            return &c.route;
        }
    }
    return nullptr;
}

}  // namespace sd::api
