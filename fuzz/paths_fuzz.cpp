// Path matching on any path: the router's segments, its ":name" parameters
// and their reading as ids. The first byte picks the method.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "api/response.h"
#include "api/router.h"
#include "fuzz_context.h"

namespace {

using namespace sd::api;

// The shapes of the API's patterns: fixed, one or two parameters, a parameter between fixed segments.
const Router& router() {
    static const Router r = [] {
        Router out;
        const Handler none = [](Context&) {};
        for (const char* path :
             {"/api/health", "/api/auth/login", "/api/children", "/api/children/:id", "/api/classes/:id/children",
              "/api/backups/:id/restore", "/api/:subject/:id", "/api/options/classes", "/"}) {
            for (const char* method : {"GET", "POST", "PUT", "DELETE"})
                out.add(Route{method, path, Access::Public, none});
        }
        return out;
    }();
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const char* methods[] = {"GET", "POST", "PUT", "DELETE", "PATCH"};
    const std::string path(reinterpret_cast<const char*>(data) + 1, size - 1);

    // The segments put back together are the path.
    std::string joined;
    const auto segments = splitPath(path);
    for (std::size_t i = 0; i < segments.size(); ++i) joined += (i ? "/" : "") + std::string(segments[i]);
    FUZZ_CHECK(joined == path);

    std::map<std::string, std::string> params;
    const Route* route = router().match(methods[data[0] % 5], path, params).route;
    if (!route) return 0;
    FUZZ_CHECK(splitPath(route->path).size() == segments.size());
    httplib::Request req;
    httplib::Response res;
    Context c{.req = req, .res = res, .svc = sd::fuzz::services(), .pathParams = params};
    for (const auto& [name, value] : params) {
        FUZZ_CHECK(!value.empty() && value.find('/') == std::string::npos);
        (void)paramInt(c, name);
    }
    return 0;
}
