// Sessions and access control: the token table, the bearer header, the
// account read afresh on every request, and the principal-only routes.
#include <regex>

#include "session/manager.h"
#include "support/test_server.h"
#include "util/clock.h"

namespace sd::test {
namespace {

using namespace std::chrono_literals;

// Every test that moves the clock puts it back, whatever happens.
class MovedClock : public ::testing::Test {
protected:
    // GoogleTest runs this even after a failed ASSERT has left the test body, so a moved clock
    // can't reach the next test in the same process.
    void TearDown() override { util::resetClockForTests(); }
};

using SessionManager = MovedClock;

// Both tokens belong to account 7, so deleting the first and still finding the second shows that
// removal goes by token and not by account.
TEST_F(SessionManager, TokensAreRandomHexAndMapToTheirAccount) {
    session::Manager m;
    const std::string a = m.Create(7), b = m.Create(7);
    // regex_match has to cover the whole string, so a longer token or an upper-case digit fails as
    // well.
    EXPECT_TRUE(std::regex_match(a, std::regex("[0-9a-f]{48}"))) << a;
    EXPECT_NE(a, b);
    std::int64_t id = 0;
    ASSERT_TRUE(m.Get(a, id));
    EXPECT_EQ(id, 7);
    EXPECT_FALSE(m.Get("", id));
    // One digit changed, whatever it was.
    EXPECT_FALSE(m.Get((a[0] == '0' ? "1" : "0") + a.substr(1), id));
    m.Delete(a);
    // Deleting an unknown token must pass quietly and leave the other entries alone.
    m.Delete("not there");
    EXPECT_FALSE(m.Get(a, id));
    EXPECT_TRUE(m.Get(b, id));
}

// The two steps add up: 23:59 is still inside the limit, and 1:01 more makes 24:00:01, just past
// it. The successful Get in between would have renewed the token if use extended it.
TEST_F(SessionManager, LivesTwentyFourHoursAndIsRemovedOncePresentedLate) {
    session::Manager m;
    const std::string token = m.Create(1);
    std::int64_t id = 0;
    util::advanceClockForTests(23h + 59min);
    EXPECT_TRUE(m.Get(token, id));  // use does not extend it
    util::advanceClockForTests(1min + 1s);
    // This call does more than check: the late Get is what removes the entry, and the check after
    // the clock is put back depends on it.
    EXPECT_FALSE(m.Get(token, id));
    // Back to a time it was valid at: it stays gone, because it was removed.
    util::resetClockForTests();
    EXPECT_FALSE(m.Get(token, id));
}

TEST(BearerToken, OnlyTheExactPrefixWithTheTokenTrimmed) {
    TestServer s;
    const std::string token = s.sessionFor("admin");
    const struct {
        std::string header;
        int status;
    } cases[] = {
        {"Bearer " + token, 200},
        {"Bearer    " + token + "  \t", 200},
        {"bearer " + token, 401},
        {"BEARER " + token, 401},
        {token, 401},
        {"Bearer" + token, 401},
        {"Bearer ", 401},
        {"Bearer " + token + "x", 401},
        {"Basic " + token, 401},
    };
    for (const auto& tc : cases) {
        // Sends the header as raw text, because the case of the prefix and the blanks around the
        // token are what is being tested.
        Reply r = s.send("GET", "/api/auth/profile", {{"Authorization", tc.header}});
        EXPECT_EQ(r.status, tc.status) << tc.header;
        if (tc.status == 401) {
            EXPECT_EQ(r.code(), 40100) << tc.header;
            EXPECT_EQ(r.message(), "登录已过期，请重新登录") << tc.header;
        }
    }
    EXPECT_EQ(s.get("/api/auth/profile").status, 401);  // no header at all
}

// Both sessions belong to one account, so a logout that cleared by account would fail the last
// line.
TEST(Sessions, TwoLoginsTwoTokensAndLogoutEndsOnlyItsOwn) {
    TestServer s;
    const std::string first = s.loginAdmin(), second = s.loginAdmin();
    EXPECT_NE(first, second);
    EXPECT_EQ(s.get("/api/auth/profile", first).status, 200);
    EXPECT_EQ(s.get("/api/auth/profile", second).status, 200);

    Reply out = s.post("/api/auth/logout", json::object(), first);
    EXPECT_EQ(out.status, 200);
    EXPECT_TRUE(out.data().is_null());
    EXPECT_EQ(s.get("/api/auth/profile", first).status, 401);
    // Logging out needs a live session itself, so a second try with the same token gets 401.
    EXPECT_EQ(s.post("/api/auth/logout", json::object(), first).status, 401);
    EXPECT_EQ(s.get("/api/auth/profile", second).status, 200);
}

using SessionExpiry = MovedClock;

// The same limit as in the manager's test, seen through HTTP: the refused logout has already
// dropped the token, so putting the clock back doesn't revive it.
TEST_F(SessionExpiry, TokenWorksJustBeforeTwentyFourHoursAndNotAfter) {
    TestServer s;
    const std::string token = s.loginAdmin();
    util::advanceClockForTests(23h + 59min);
    EXPECT_EQ(s.get("/api/auth/profile", token).status, 200);
    util::advanceClockForTests(1min + 1s);
    // Logout too is refused by the chain, not answered 200.
    Reply r = s.post("/api/auth/logout", json::object(), token);
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.message(), "登录已过期，请重新登录");
    util::resetClockForTests();
    EXPECT_EQ(s.get("/api/auth/profile", token).status, 401);
    // The refused logout never got as far as writing its log row.
    EXPECT_EQ(s.db().queryInt("SELECT COUNT(*) FROM sys_log WHERE action = '退出'"), 0);
}

TEST(Sessions, DisabledOrDeletedAccountIsRefusedWithALiveToken) {
    TestServer s;
    int n = 0;
    for (const char* change :
         {"UPDATE sys_user SET status = 0 WHERE id = ?", "UPDATE sys_user SET status = 2 WHERE id = ?",
          "UPDATE sys_user SET is_deleted = 1 WHERE id = ?"}) {
        // A new account for each change, since the changes are not undone; the counter keeps the
        // user names distinct.
        const std::int64_t id = s.addUser("teacher" + std::to_string(++n), "secret1", "teacher");
        const std::string token = s.server().sessions().Create(id);
        // Proves that the token is live first, so the 401 after the update can only come from the
        // account's new state.
        EXPECT_EQ(s.get("/api/auth/profile", token).status, 200);
        s.db().exec(change, {id});
        Reply r = s.get("/api/auth/profile", token);
        EXPECT_EQ(r.status, 401) << change;
        EXPECT_EQ(r.message(), "登录已过期，请重新登录") << change;
    }
}

// One token is used throughout and the rows are changed directly in the database. Nothing tells
// the session table, so the new values can only show if the account is read again for each
// request.
TEST(Sessions, AccountChangesShowOnTheNextRequest) {
    TestServer s;
    const std::int64_t id = s.addUser("teacher1", "secret1", "teacher", 3, "李老师");
    const std::string token = s.login("teacher1", "secret1");
    EXPECT_EQ(s.get("/api/auth/profile", token).data()["user"]["class_id"], 3);

    s.db().exec("UPDATE sys_user SET class_id = 5 WHERE id = ?", {id});
    EXPECT_EQ(s.get("/api/auth/profile", token).data()["user"]["class_id"], 5);
    s.db().exec("UPDATE sys_user SET class_id = NULL WHERE id = ?", {id});
    // A NULL class is reported as 0, not as null.
    EXPECT_EQ(s.get("/api/auth/profile", token).data()["user"]["class_id"], 0);

    // A role change opens the principal's routes at once.
    EXPECT_EQ(s.get("/api/logs", token).status, 403);
    s.db().exec("UPDATE sys_user SET role = 'principal' WHERE id = ?", {id});
    Reply r = s.get("/api/auth/profile", token);
    EXPECT_EQ(r.data()["user"]["role_name"], "园长");
    EXPECT_EQ(s.get("/api/logs", token).status, 200);
}

// Tells the two refusals apart: a known teacher gets 403 with code 40300, a caller without a token
// gets 401.
TEST(Sessions, PrincipalRoutesRefuseATeacher) {
    TestServer s;
    s.addUser("teacher1", "secret1", "teacher", 1);
    Reply r = s.get("/api/logs", s.sessionFor("teacher1"));
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.code(), 40300);
    EXPECT_EQ(r.message(), "当前账号无权限执行该操作");
    EXPECT_EQ(s.get("/api/logs").status, 401);  // no token: the session check answers first
}

}  // namespace
}  // namespace sd::test
