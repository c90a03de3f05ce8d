#pragma once
// Matches a request's method and path against route patterns split into
// segments once, when the router is built. No regular expression ever sees
// the (possibly long) path.
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "api/route.h"

namespace sd::api {

// How long a route's recent requests took, so that the HTTP layer can run
// the next one off its event loop from the start when it will take long (a
// list read with a keyword, a login's password hash) instead of holding the
// loop's other connections until it notices.
class RunHistory {
public:
    static constexpr auto kLong = std::chrono::milliseconds(1);
    bool expectLong() const { return recentLong_.load(std::memory_order_relaxed) > 0; }
    void record(std::chrono::steady_clock::duration took);

private:
    // Set high by a long run, one less for each short one: a route with long
    // and short requests mixed counts as long.
    std::atomic<int> recentLong_{0};
};

class Router {
public:
    // Later routes match only where no earlier one does.
    void add(const Route& route);
    void add(const std::vector<Route>& routes) {
        for (const Route& r : routes) add(r);
    }

    struct Match {
        const Route* route = nullptr;
        RunHistory* history = nullptr;
    };
    // The first route of method whose pattern matches path, with its ":name"
    // parameters and its history; a null route when none does.
    Match match(std::string_view method, std::string_view path, std::map<std::string, std::string>& params) const;

private:
    struct Compiled {
        Route route;
        std::vector<std::string> segments;
        mutable RunHistory history;
    };
    std::deque<Compiled> routes_;  // a deque: added routes never move a history
};

// "/a/b" → {"", "a", "b"}.
std::vector<std::string_view> splitPath(std::string_view path);

}  // namespace sd::api
