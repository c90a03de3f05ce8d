// The request chain shared by every route: envelope, CORS, Host check,
// unknown routes, recovery, and malformed requests.
#include "support/test_server.h"

namespace sd::test {
namespace {

TEST(ApiCore, HealthIsPublic) {
    TestServer s;
    Reply r = s.get("/api/health");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, (json{{"code", 0}, {"message", "ok"}, {"data", {{"status", "ok"}}}}));
    EXPECT_EQ(r.headers.find("Content-Type")->second, "application/json; charset=utf-8");
}

TEST(ApiCore, AboutGivesTheVersion) {
    TestServer s;
    Reply r = s.get("/api/about");
    EXPECT_EQ(r.data()["version"], "V1.0.15");
    EXPECT_EQ(r.data()["product_name"], "芽园台 Sproutdesk");
    EXPECT_EQ(r.data()["product"], "sproutdesk");
    for (const char* key : {"developer", "phone", "tech_stack", "copyright"})
        EXPECT_FALSE(r.data()[key].get<std::string>().empty()) << key;
}

TEST(ApiCore, UnknownRouteIsPlainText404) {
    TestServer s;
    for (const char* path : {"/api/nothing", "/", "/api/health/x", "/api"}) {
        Reply r = s.get(path);
        EXPECT_EQ(r.status, 404) << path;
        EXPECT_TRUE(r.body.is_discarded()) << path;
    }
    EXPECT_EQ(s.postRaw("/api/health", "{}").status, 404);
}

}  // namespace
}  // namespace sd::test
