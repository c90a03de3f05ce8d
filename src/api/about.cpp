#include "api/product.h"
#include "api/server.h"

namespace sd::api {

void Server::handleHealth(Context& c) { ok(c, json{{"status", "ok"}}); }

void Server::handleAbout(Context& c) {
    ok(c, json{{"product_name", product::kName},
               {"product", product::kCode},
               {"version", product::kVersion},
               {"developer", product::kDeveloper},
               {"phone", product::kPhone},
               {"tech_stack", product::kTechStack},
               {"copyright", product::kCopyright}});
}

}  // namespace sd::api
