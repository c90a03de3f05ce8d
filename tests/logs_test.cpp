// The operation log list: its filters, its order and paging, and the day
// range written for the index.
#include <algorithm>
#include <limits>

#include "api/day_range.h"
#include "api/logs.h"
#include "support/test_server.h"

namespace sd::test {
namespace {

struct Entry {
    const char* username;
    const char* module;
    const char* target;
    const char* detail;
    const char* createdAt;
};

// Rows around the day boundaries, plus a few created_at values this program
// never writes, to hold the range to the substr() form for any text.
const Entry kEntries[] = {
    {"admin", "登录", "admin", "登录成功", "2026-03-03 23:59:59"},
    {"admin", "幼儿档案", "王小明", "新增幼儿档案 SD000001", "2026-03-04 00:00:00"},
    {"teacher1", "接送考勤", "王小明", "入园签到 2026-03-04", "2026-03-04 08:05:09"},
    {"Teacher2", "接送考勤", "李小红", "离园签退，接送人 李妈妈", "2026-03-04 23:59:59"},
    {"admin", "通知公告", "春游", "发布园内通知", "2026-03-05 00:00:00"},
    {"ADMIN2", "登录", "ADMIN2", "退出登录", "2026-03-05 10:00:00"},
    {"x", "操作日志", "a", "b", "2026-03-04"},
    {"x", "操作日志", "a", "b", "2026-03-04~"},
    {"x", "操作日志", "a", "b", "2026-03-04\x7f"},
    {"x", "操作日志", "a", "b", "2026-03-04中"},
    {"x", "操作日志", "a", "b", "2026-03"},
    {"x", "操作日志", "a", "b", ""},
};

class LogList : public ::testing::Test {
protected:
    void SetUp() override {
        for (const Entry& e : kEntries)
            s.db().exec(
                "INSERT INTO sys_log (user_id, username, module, action, target, detail, created_at, updated_at) "
                "VALUES (1, ?, ?, '新增', ?, ?, ?, ?)",
                {e.username, e.module, e.target, e.detail, e.createdAt, e.createdAt});
        token = s.sessionFor("admin");
    }
    Reply list(const std::string& query) { return s.get("/api/logs?" + query, token); }
    std::vector<std::int64_t> ids(const std::string& query) {
        std::vector<std::int64_t> out;
        const Reply r = list(query + "&page_size=200");
        for (const auto& row : r.data()["list"]) out.push_back(row["id"]);
        return out;
    }
    TestServer s;
    std::string token;
};

TEST_F(LogList, DayRangeIsTheSubstrFormOfTheFirstTenCharacters) {
    const std::pair<std::string, std::string> ranges[] = {
        {"2026-03-04", "2026-03-04"}, {"2026-03-04", ""}, {"", "2026-03-04"}, {"2026-03-03", "2026-03-05"},
        {"2026-03-05", "2026-03-05"}, {"2026-03-01", "2026-03-03"}, {"2026-03-06", ""}, {"2026-03-05", "2026-03-04"},
    };
    for (const auto& [from, to] : ranges) {
        std::string sql = "SELECT id FROM sys_log WHERE is_deleted = 0";
        store::Params params;
        if (!from.empty()) sql += " AND substr(created_at, 1, 10) >= ?", params.push_back(from);
        if (!to.empty()) sql += " AND substr(created_at, 1, 10) <= ?", params.push_back(to);
        std::vector<std::int64_t> want;
        for (const auto& row : s.db().query(sql + " ORDER BY id DESC", params)) want.push_back(row.integer(0));
        EXPECT_EQ(ids("date_from=" + from + "&date_to=" + to), want) << from << " .. " << to;
    }
    // One day holds its first and last second and neither neighbour's.
    std::vector<std::string> day;
    const Reply oneDay = list("date_from=2026-03-04&date_to=2026-03-04");
    for (const auto& row : oneDay.data()["list"]) day.push_back(row["created_at"]);
    EXPECT_EQ(day.back(), "2026-03-04 00:00:00");
    EXPECT_NE(std::find(day.begin(), day.end(), "2026-03-04 23:59:59"), day.end());
    EXPECT_EQ(std::find(day.begin(), day.end(), "2026-03-05 00:00:00"), day.end());
    EXPECT_EQ(std::find(day.begin(), day.end(), "2026-03-03 23:59:59"), day.end());
}

TEST(DayRange, PrefixEndIsTheLeastTextAboveThePrefix) {
    EXPECT_EQ(api::prefixEnd("2026-03-04"), "2026-03-05");
    EXPECT_EQ(api::prefixEnd("2026-03-09"), "2026-03-0:");
    EXPECT_EQ(api::prefixEnd("ab\xff\xff"), "ac");
}

TEST_F(LogList, EmptyOrInvalidRanges) {
    Reply r = list("date_from=2026-03-05&date_to=2026-03-04");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.data()["list"], json::array());
    EXPECT_EQ(r.data()["total"], 0);
    // Invalid dates filter nothing.
    const auto all = ids("");
    EXPECT_EQ(all.size(), std::size(kEntries));
    EXPECT_EQ(ids("date_from=2026-02-30&date_to=2026-3-4"), all);
    EXPECT_EQ(ids("date_from=%202026-03-05%20"), ids("date_from=2026-03-05"));  // trimmed
}

TEST_F(LogList, TextFilters) {
    const struct {
        std::string query;
        std::size_t count;
    } cases[] = {
        {"username=adm", 4},        // admin ×3 and ADMIN2: any case, any position
        {"username=%20ADM%20", 4},  // trimmed
        {"username=teacher", 2},
        {"module=登", 0},  // exact only
        {"module=登录", 2},
        {"module=接送考勤&username=teacher1", 1},
        {"keyword=王小明", 2},                 // target
        {"keyword=SD000001", 1},               // detail
        {"keyword=%25", std::size(kEntries)},  // "%" is a wildcard
        {"keyword=_", std::size(kEntries)},
        {"keyword=nothing-like-this", 0},
        {"date_from=2026-03-04&date_to=2026-03-04&module=接送考勤&keyword=李", 1},
    };
    for (const auto& tc : cases) {
        Reply r = list(tc.query);
        EXPECT_EQ(r.data()["total"], tc.count) << tc.query;
        EXPECT_EQ(r.data()["list"].size(), tc.count) << tc.query;
    }
}

TEST_F(LogList, NewestFirstByIdAndPaged) {
    // Same second: the later insert comes first.
    s.db().exec("UPDATE sys_log SET created_at = '2026-03-06 09:00:00'");
    const auto all = ids("");
    ASSERT_EQ(all.size(), std::size(kEntries));
    EXPECT_TRUE(std::is_sorted(all.rbegin(), all.rend()));

    Reply r = list("page=2&page_size=5");
    EXPECT_EQ(r.data()["page"], 2);
    EXPECT_EQ(r.data()["page_size"], 5);
    EXPECT_EQ(r.data()["total"], std::size(kEntries));
    ASSERT_EQ(r.data()["list"].size(), 5u);
    EXPECT_EQ(r.data()["list"][0]["id"], all[5]);
    const json first = list("").data()["list"][0];
    EXPECT_EQ(first, (json{{"id", all[0]},
                           {"username", "x"},
                           {"module", "操作日志"},
                           {"action", "新增"},
                           {"target", "a"},
                           {"detail", "b"},
                           {"created_at", "2026-03-06 09:00:00"}}));
    EXPECT_EQ(list("page=9").data()["list"], json::array());
}

TEST_F(LogList, DeletedEntriesAreNotListed) {
    s.db().exec("UPDATE sys_log SET is_deleted = 1 WHERE username = 'x'");
    EXPECT_EQ(list("").data()["total"], 6);
}

TEST_F(LogList, QueryAppliesNoBoundsOfItsOwn) {
    // The export asks for everything on one page.
    const api::ListPage page = api::queryLogs(s.db(), {}, 1, 100000);
    EXPECT_EQ(page.total, static_cast<std::int64_t>(std::size(kEntries)));
    EXPECT_EQ(page.list.size(), std::size(kEntries));
    EXPECT_TRUE(api::queryLogs(s.db(), {}, std::numeric_limits<std::int64_t>::max(), 100000).list.empty());
}

}  // namespace
}  // namespace sd::test
