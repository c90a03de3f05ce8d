// The request chain shared by every route: envelope, paging, CORS, the Host
// check, unknown routes, recovery, and malformed requests.
#include <thread>

#include "api/middleware.h"
#include "api/router.h"
#include "store/store.h"
#include "api/response.h"
#include "support/test_server.h"

namespace sd::test {
namespace {

// Sent without a token. The body is compared whole, so an extra or a missing field in the envelope
// fails the test too.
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
    // These values only have to be non-empty; get() throws when one is not a string, so a wrong
    // type fails the test as well.
    for (const char* key : {"developer", "phone", "tech_stack", "copyright"})
        EXPECT_FALSE(r.data()[key].get<std::string>().empty()) << key;
}

TEST(ApiCore, UnknownRouteIsPlainText404) {
    TestServer s;
    // A longer path, a bare prefix and a doubled slash are all unknown: routes match whole paths,
    // and slashes are not merged.
    for (const char* path : {"/api/nothing", "/", "/api/health/x", "/api", "/api//health"}) {
        Reply r = s.get(path);
        EXPECT_EQ(r.status, 404) << path;
        // A discarded value is what the JSON library gives for text that does not parse, so the
        // 404 comes without the envelope.
        EXPECT_TRUE(r.body.is_discarded()) << path;
        EXPECT_NE(r.headers.find("Access-Control-Allow-Headers"), r.headers.end()) << path;
    }
    // A known path with a method it has no route for is a 404 as well, not a 405.
    EXPECT_EQ(s.postRaw("/api/health", "{}").status, 404);
}

TEST(ApiCore, OptionsIsAPreflightOnAnyPath) {
    TestServer s;
    // The second path has no route at all, and the made-up token is not held against the request:
    // a preflight is answered ahead of both routing and login.
    for (const char* path : {"/api/users", "/api/nothing/at/all", "/"}) {
        Reply r = s.send("OPTIONS", path, {{"Origin", "sproutdesk://app"}, {"Authorization", "Bearer x"}});
        EXPECT_EQ(r.status, 204) << path;
        EXPECT_TRUE(r.text.empty());
        const std::pair<const char*, const char*> expected[] = {
            {"Access-Control-Allow-Origin", "sproutdesk://app"},
            {"Access-Control-Allow-Headers", "Authorization, Content-Type"},
            {"Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS"},
            {"Access-Control-Expose-Headers", "Content-Disposition, Content-Type"},
            {"Access-Control-Max-Age", "86400"},
        };
        for (auto [name, value] : expected) {
            // The headers are a multimap, so one that was set twice counts 2 here; find() alone
            // would not show it.
            EXPECT_EQ(r.headers.count(name), 1u) << name;
            auto it = r.headers.find(name);
            // Must stop the test on failure, since the next line dereferences the iterator.
            ASSERT_NE(it, r.headers.end()) << name;
            EXPECT_EQ(it->second, value);
        }
    }
}

TEST(ApiCore, OnlyTheWindowOriginMayReadAcrossOrigins) {
    TestServer s;
    // Needs a login, so that the last request of this test gets a 401, an error reply that must
    // still carry the headers.
    s.server().addRoute({"GET", "/api/test/private", api::Access::LoggedIn, [](api::Context& c) { api::ok(c); }});
    Reply window = s.send("GET", "/api/health", {{"Origin", "sproutdesk://app"}});
    EXPECT_EQ(window.headers.find("Access-Control-Allow-Origin")->second, "sproutdesk://app");
    // The reply depends on the origin, so a cache has to keep the answers for different origins
    // apart.
    EXPECT_EQ(window.headers.find("Vary")->second, "Origin");

    // The server's own pages call it from their own origin: no allowance needed.
    const std::string own = "http://127.0.0.1:" + std::to_string(s.port());
    Reply same = s.send("GET", "/api/health", {{"Origin", own}});
    EXPECT_EQ(same.status, 200);
    EXPECT_EQ(same.headers.count("Access-Control-Allow-Origin"), 0u);
    // Any other page is refused outright, with no allowance either.
    for (const char* origin : {"http://evil.example", "null", "sproutdesk://app.evil"}) {
        Reply r = s.send("GET", "/api/health", {{"Origin", origin}});
        EXPECT_EQ(r.status, 403);
        EXPECT_EQ(r.headers.count("Access-Control-Allow-Origin"), 0u) << origin;
        // The refusal lacks the allowance but still has this header, so the refusal path does not
        // simply skip the cross-origin headers.
        EXPECT_EQ(r.headers.find("Access-Control-Max-Age")->second, "86400");
    }
    // Error replies carry the headers too.
    Reply denied = s.send("GET", "/api/test/private", {{"Origin", "sproutdesk://app"}});
    EXPECT_EQ(denied.status, 401);
    EXPECT_EQ(denied.headers.find("Access-Control-Allow-Origin")->second, "sproutdesk://app");
}

TEST(ApiCore, ForeignHostIsRefused) {
    TestServer s;
    const std::string port = std::to_string(s.port());
    EXPECT_EQ(s.send("GET", "/api/health", {{"Host", "localhost:" + port}}).status, 200);
    // Name and port must both match: a missing port, a wrong port and a name that merely begins
    // with localhost are refused along with the foreign one.
    for (const std::string& host :
         std::vector<std::string>{"evil.example:" + port, "127.0.0.1", "127.0.0.1:1", "localhost.evil:" + port}) {
        Reply r = s.send("GET", "/api/health", {{"Host", host}});
        EXPECT_EQ(r.status, 403) << host;
    }
}

TEST(ApiCore, ForeignOriginIsRefusedBeforeRouting) {
    TestServer s;
    const std::string port = std::to_string(s.port());
    // The origin is compared exactly. A change of case, scheme or port, or a trailing slash, turns
    // an accepted origin into a refused one, while a request with no Origin header passes.
    const struct {
        std::string origin;  // "-": no Origin header
        int status;
    } cases[] = {
        {"-", 200},
        {"sproutdesk://app", 200},
        {"http://127.0.0.1:" + port, 200},
        {"http://localhost:" + port, 200},
        {"http://evil.example", 403},
        {"null", 403},
        {"sproutdesk://app.evil", 403},
        {"SPROUTDESK://APP", 403},
        {"http://127.0.0.1", 403},
        {"http://127.0.0.1:1", 403},
        {"https://127.0.0.1:" + port, 403},
        {"http://localhost.evil:" + port, 403},
        {"http://127.0.0.1:" + port + "/", 403},
    };
    for (const auto& tc : cases) {
        httplib::Headers h;
        if (tc.origin != "-") h.emplace("Origin", tc.origin);
        for (const char* method : {"GET", "OPTIONS"}) {
            Reply r = s.send(method, "/api/health", h);
            // An accepted OPTIONS gives 204 where GET gives 200, but a refused origin gives 403
            // for both, so the origin check has to come before the preflight answer.
            EXPECT_EQ(r.status, std::string(method) == "OPTIONS" && tc.status == 200 ? 204 : tc.status)
                << method << " " << tc.origin;
            if (tc.status == 403) {
                EXPECT_EQ(r.text, "forbidden origin") << tc.origin;
            }
        }
    }
}

// A page elsewhere sends simple requests with no pre-flight: refused, they
// neither count as failures nor lock the principal out.
TEST(ApiCore, ForeignPageCannotLockTheLoginOut) {
    TestServer s;
    const std::string wrong = R"({"username": "admin", "password": "wrong"})";
    for (int i = 0; i < 6; ++i) {
        Reply r = s.send("POST", "/api/auth/login", {{"Origin", "http://evil.example"}, {"Content-Type", "text/plain"}},
                         wrong);
        EXPECT_EQ(r.status, 403);
    }
    // The refusal comes before the password is looked at: six wrong ones leave the counter at 0
    // and no lock time, and the admin can still log in.
    EXPECT_EQ(s.db().queryInt("SELECT failed_count FROM sys_user WHERE username = 'admin'"), 0);
    EXPECT_EQ(s.db().queryOne("SELECT locked_until FROM sys_user WHERE username = 'admin'")->text(0), "");
    EXPECT_FALSE(s.loginAdmin().empty());
}

TEST(ApiCore, ThrowingHandlerAnswers500AndTheServerGoesOn) {
    TestServer s;
    s.server().addRoute({"GET", "/api/test/throw", api::Access::Public, [](api::Context& c) {
                             // The reply is already written when the exception comes. The test
                             // expects an empty body, so this half-made answer must be thrown away
                             // and not sent with the 500.
                             api::ok(c, json{{"half", "written"}});
                             throw std::logic_error("boom");
                         }});
    // A database error is told apart from other exceptions: it gets the JSON envelope with code
    // 50000, where the route above gets a bare 500.
    s.server().addRoute({"GET", "/api/test/db", api::Access::Public,
                         [](api::Context&) { throw store::DatabaseError("disk I/O error"); }});
    Reply r = s.get("/api/test/throw");
    EXPECT_EQ(r.status, 500);
    EXPECT_TRUE(r.text.empty());

    Reply db = s.get("/api/test/db");
    EXPECT_EQ(db.status, 500);
    EXPECT_EQ(db.body, (json{{"code", 50000}, {"message", "系统处理失败，请稍后重试"}}));

    // A further request shows that neither exception took the server down.
    EXPECT_EQ(s.get("/api/health").status, 200);
}

TEST(ApiCore, HandlerThatNeverAnswersIs500AndTheServerGoesOn) {
    TestServer s;
    // Returns normally without writing a reply. The server has to notice this itself and answer
    // with the same envelope as for a database error.
    s.server().addRoute({"GET", "/api/test/silent", api::Access::Public, [](api::Context&) {}});
    Reply r = s.get("/api/test/silent");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, (json{{"code", 50000}, {"message", "系统处理失败，请稍后重试"}}));
    EXPECT_EQ(s.get("/api/health").status, 200);
}

// Whether the next request of a route is run off its event loop from the
// start: after one long run, until eight short ones.
TEST(ApiCore, ARouteCountsAsLongFromALongRunUntilEightShortOnes) {
    using namespace std::chrono_literals;
    api::RunHistory h;
    EXPECT_FALSE(h.expectLong()) << "a route not run yet";
    h.record(200us);
    EXPECT_FALSE(h.expectLong());
    // A run of exactly kLong already counts as long, so the limit is inclusive.
    h.record(api::RunHistory::kLong);
    EXPECT_TRUE(h.expectLong());
    for (int i = 0; i < 7; ++i) h.record(100us);
    EXPECT_TRUE(h.expectLong()) << "after seven short runs";
    h.record(100us);
    EXPECT_FALSE(h.expectLong()) << "after eight";
    // A new long run starts the count over: one short run after it is not enough, although eight
    // in a row had just cleared the route.
    h.record(30ms);
    h.record(100us);
    EXPECT_TRUE(h.expectLong());
}

// A route that has run long is run off its loop: its requests and the
// others' are answered as before, on one kept connection.
TEST(ApiCore, ARouteThatRanLongStillAnswersInOrder) {
    TestServer s;
    s.server().addRoute({"GET", "/api/test/slow", api::Access::Public, [](api::Context& c) {
                             std::this_thread::sleep_for(std::chrono::milliseconds(3));
                             api::ok(c, json{{"slow", true}});
                         }});
    // The first round runs the route with no history and the later ones after a slow run, so both
    // ways are covered, each time followed by a quick request to another route.
    for (int i = 0; i < 4; ++i) {
        Reply r = s.get("/api/test/slow");
        EXPECT_EQ(r.status, 200) << i;
        EXPECT_EQ(r.data()["slow"], true) << i;
        EXPECT_EQ(s.get("/api/health").status, 200) << i;
    }
}

TEST(ApiCore, ParameterReaders) {
    TestServer s;
    // Echoes what each reader made of the request, so the tables below can test the readers
    // through real URL decoding.
    s.server().addRoute({"GET", "/api/test/params/:id", api::Access::Public, [](api::Context& c) {
                             const auto p = api::pageParams(c);
                             api::ok(c, json{{"page", p.page},
                                             {"page_size", p.pageSize},
                                             {"offset", p.offset()},
                                             {"id", api::paramInt(c, "id")},
                                             {"n", api::queryInt(c, "n")},
                                             {"date", api::queryDate(c, "date")},
                                             {"q", api::queryStr(c, "q")}});
                         }});
    // The page falls back to 1, and the size to 20 when it is absent, unreadable or 0; a size of
    // 500 is cut to 200. Page 3 of 20 starts at (3 - 1) * 20 = 40, and the offset of the huge
    // page, which would overflow, is held at INT64_MAX. Integers out of range stop at the nearest
    // limit, while trailing text as in 4x gives 0.
    struct Case {
        std::string query;
        json expected;  // a subset of the reply
    } cases[] = {
        {"", {{"page", 1}, {"page_size", 20}, {"offset", 0}}},
        {"?page=0&page_size=500", {{"page", 1}, {"page_size", 200}}},
        {"?page=3&page_size=abc", {{"page", 3}, {"page_size", 20}, {"offset", 40}}},
        {"?page=-2&page_size=0", {{"page", 1}, {"page_size", 20}}},
        {"?page=%201", {{"page", 1}}},  // not trimmed: not an integer
        {"?page=9223372036854775807&page_size=200", {{"offset", INT64_MAX}}},
        {"?n=99999999999999999999", {{"n", INT64_MAX}}},
        {"?n=-99999999999999999999", {{"n", INT64_MIN}}},
        {"?n=%2B42", {{"n", 42}}},
        {"?n=4x", {{"n", 0}}},
        {"?date=2026-02-28", {{"date", "2026-02-28"}}},
        {"?date=%202024-02-29%20", {{"date", "2024-02-29"}}},
        {"?date=2026-02-30", {{"date", ""}}},
        {"?date=2026-2-3", {{"date", ""}}},
        {"?date=2026-13-01", {{"date", ""}}},
        {"?q=%E3%80%80%20a%20b%E3%80%80", {{"q", "a b"}}},
    };
    // Dates are trimmed, then must be real days with two-digit months and days: 29 February stands
    // in 2024, a leap year, but 30 February gives an empty string. In the last query %E3%80%80 is
    // the ideographic space U+3000, trimmed at both ends while the inner space stays.
    for (const auto& tc : cases) {
        Reply r = s.get("/api/test/params/7" + tc.query);
        ASSERT_EQ(r.status, 200) << tc.query;
        // Checks just the fields the case names; the others of the reply may hold anything.
        for (auto& [k, v] : tc.expected.items()) EXPECT_EQ(r.data()[k], v) << tc.query << " " << k;
    }
    // A path id is plain decimal digits; anything else names no record.
    for (auto [id, expected] : {std::pair<const char*, std::int64_t>{"abc", 0},
                                {"7", 7},
                                {"007", 7},
                                {"-5", 0},
                                {"+7", 0},
                                {"%2B7", 0},
                                {"%207", 0},
                                {"7%20", 0},
                                {"7.0", 0},
                                {"0x7", 0},
                                {"%EF%BC%97", 0},
                                {"123456789012345678901234567890", INT64_MAX}}) {
        // Escapes are decoded before the digits are checked: %2B7 is +7, and %EF%BC%97 is a
        // full-width seven, not an ASCII digit. Leading zeros are accepted, and thirty digits stop
        // at INT64_MAX instead of wrapping round.
        EXPECT_EQ(s.get(std::string("/api/test/params/") + id).data()["id"], expected) << id;
    }
}

TEST(ApiCore, MalformedRequestsNeverCrash) {
    TestServer s;
    const std::string longPath = "/api/children/" + std::string(8000, '9');
    const std::string oddPaths[] = {
        longPath, "/api/%00", "/api/%ff%fe", "/../../etc/passwd", "/api/children/%2F", "/" + std::string(7000, 'a')};
    for (const auto& path : oddPaths) {
        Reply r = s.get(path);
        // The status may differ from path to path, so any error will do. The path is cut to 40
        // characters to keep a failure message readable.
        EXPECT_GE(r.status, 400) << path.substr(0, 40);
    }
    // Empty, cut short, of the wrong JSON type, not UTF-8, nested 100000 deep, or with numbers too
    // large for a double or a 64-bit integer. The deep nesting would exhaust the stack of a parser
    // that calls itself for each level.
    const std::string bodies[] = {"",
                                  "{",
                                  "[]",
                                  "null",
                                  "\"x\"",
                                  "{\"username\": \"\xff\xfe\"}",
                                  std::string(100000, '['),
                                  "{\"page\": 1e999}",
                                  "{\"a\": 123456789012345678901234567890}"};
    for (const auto& body : bodies) {
        Reply r = s.postRaw("/api/auth/login", body);
        EXPECT_GE(r.status, 400);
    }
    // Shows that the server outlived the whole series of bad requests.
    EXPECT_EQ(s.get("/api/health").status, 200);
}

TEST(ApiCore, ConcurrentRequestsAreServed) {
    TestServer s;
    std::vector<std::thread> threads;
    // Atomic because all 16 threads add to it.
    std::atomic<int> good{0};
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([&] {
            // Each thread has a client of its own, so the requests come over separate connections
            // at the same time.
            httplib::Client c("127.0.0.1", s.port());
            for (int i = 0; i < 20; ++i) {
                auto r = c.Get("/api/health");
                // The result is empty when no reply came, so it is tested before the status is
                // read. A failed request just leaves the count below 16 * 20 = 320.
                if (r && r->status == 200) ++good;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(good.load(), 16 * 20);
}

TEST(ApiCore, BearerTokenParsing) {
    httplib::Request req;
    const std::pair<std::string, std::string> cases[] = {
        {"Bearer abc", "abc"}, {"Bearer    abc  ", "abc"}, {"bearer abc", ""}, {"abc", ""}, {"Bearer", ""}, {"", ""},
    };
    // The scheme is case-sensitive and a token must follow it; blanks around the token are
    // dropped. Anything else gives an empty token.
    for (const auto& [header, token] : cases) {
        // The request is reused, and emplace on a multimap would add a second header beside the
        // old one.
        req.headers.clear();
        // The empty case stands for a request with no Authorization header at all.
        if (!header.empty()) req.headers.emplace("Authorization", header);
        EXPECT_EQ(api::tokenFrom(req), token) << header;
    }
}

}  // namespace
}  // namespace sd::test

namespace sd::test {
namespace {

using namespace std::chrono_literals;

// Shutdown waits for a request in flight (up to 3 s); a straggler past that
// finds the database closed and gets a 500, without a crash.
TEST(ApiShutdown, InFlightRequestsFinishAndStragglersFailCleanly) {
    TempDir dir;
    // Declared before the server that works on it, so it is destroyed after the server.
    auto db = store::Open(dir.file("sproutdesk.db"), store::schemaScript());
    api::Server server(*db, dir.file("backups"));
    // Shutdown starts only once both requests are inside their handlers.
    std::atomic<int> arrived{0};
    server.addRoute({"GET", "/api/test/slow/:ms", api::Access::Public, [&](api::Context& c) {
                         ++arrived;
                         std::this_thread::sleep_for(std::chrono::milliseconds(api::paramInt(c, "ms")));
                         api::ok(c);
                     }});
    // close() leaves the object in place, so the late query meets a closed database and not a
    // freed one.
    std::atomic<store::Database*> dbForStraggler{db.get()};
    server.addRoute({"GET", "/api/test/straggler", api::Access::Public, [&](api::Context& c) {
                         ++arrived;
                         // Longer than the 3 s that shutdown waits, so the query below runs about
                         // a second after the database was closed.
                         std::this_thread::sleep_for(4s);
                         dbForStraggler.load()->query("SELECT 1");
                         api::ok(c);
                     }});
    // Port 0 lets the system pick a free port, which the clients then ask for with Port().
    server.Start(0);

    int slowStatus = 0, stragglerStatus = 0;
    std::thread slow([&] {
        httplib::Client c("127.0.0.1", server.Port());
        auto r = c.Get("/api/test/slow/500");
        // -1 means no reply came at all, which keeps a dropped connection apart from an HTTP
        // status.
        slowStatus = r ? r->status : -1;
    });
    std::thread straggler([&] {
        httplib::Client c("127.0.0.1", server.Port());
        // Must outlast the 4 s of the handler, or the client would give up before the 500 arrives.
        c.set_read_timeout(10);
        auto r = c.Get("/api/test/straggler");
        stragglerStatus = r ? r->status : -1;
    });
    // Polls for at most 1000 * 10 ms = 10 s, so a request that never arrives fails the test and
    // does not hang it.
    for (int i = 0; i < 1000 && arrived < 2; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(arrived, 2);
    const auto t0 = std::chrono::steady_clock::now();
    server.Shutdown();
    const auto waited = std::chrono::steady_clock::now() - t0;
    // Has to follow Shutdown(): by then the 500 ms request is finished, while the straggler has
    // yet to run its query.
    db->close();
    slow.join();
    straggler.join();

    EXPECT_EQ(slowStatus, 200);
    EXPECT_EQ(stragglerStatus, 500);
    // Shutdown must give the straggler nearly the full 3 s but return before its handler ends at
    // about 4 s; the margins allow for timing noise.
    EXPECT_GE(waited, 2500ms);
    EXPECT_LT(waited, 3900ms);
}

}  // namespace
}  // namespace sd::test
