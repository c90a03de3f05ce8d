#pragma once
// Matches a request's method and path against route patterns split into
// segments once, when the router is built. No regular expression ever sees
// the (possibly long) path.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "api/route.h"

namespace sd::api {

class Router {
public:
    // Later routes match only where no earlier one does.
    void add(const Route& route);
    void add(const std::vector<Route>& routes) {
        for (const Route& r : routes) add(r);
    }

    // The first route of method whose pattern matches path, with its ":name"
    // parameters; nullptr when none does.
    const Route* match(std::string_view method, std::string_view path,
                       std::map<std::string, std::string>& params) const;

private:
    struct Compiled {
        Route route;
        std::vector<std::string> segments;
    };
    std::vector<Compiled> routes_;
};

// "/a/b" → {"", "a", "b"}.
std::vector<std::string_view> splitPath(std::string_view path);

}  // namespace sd::api
