/*
 * Answers two public GET routes, a health check with a fixed status and the product details taken
 * from constants. Neither handler looks at the request or the database, so a healthy reply shows
 * only that requests are being answered.
 */
#include "api/about.h"

#include "api/product.h"
#include "api/response.h"

namespace sd::api {
namespace {

void handleHealth(Context& c) { ok(c, json{{"status", "ok"}}); }

void handleAbout(Context& c) {
    ok(c, json{{"product_name", product::kName},
               {"product", product::kCode},
               {"version", product::kVersion},
               {"developer", product::kDeveloper},
               {"phone", product::kPhone},
               {"tech_stack", product::kTechStack},
               {"copyright", product::kCopyright}});
}

}  // namespace

std::vector<Route> aboutRoutes() {
    return {
        {"GET", "/api/health", Access::Public, handleHealth},
        {"GET", "/api/about", Access::Public, handleAbout},
    };
}

}  // namespace sd::api
