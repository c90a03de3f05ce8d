// The operation log list: its filters, its order and paging, and the day
// range written for the index.
#include <algorithm>
#include <limits>
#include <thread>

#include "api/day_range.h"
#include "api/logs.h"
#include "store/store.h"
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
        if (!from.empty()) sql += " AND substr(created_at, 1, 10) >= ?", params.emplace_back(from);
        if (!to.empty()) sql += " AND substr(created_at, 1, 10) <= ?", params.emplace_back(to);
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

// The list's query against the plain form of every filter (substr() days,
// LIKE, module =, a COUNT for the total): same rows, same order, same totals.
TEST_F(LogList, EveryFilterReturnsWhatThePlainFormReturns) {
    const Entry more[] = {
        {"admin", "用户管理", "Admin", "重置账号 Admin 的登录密码", "2026-03-04 09:00:00"},
        {"teacher1", "收费登记", "王小明", "缴费登记 保育费 2026-03 1800.00 元", "2026-03-04 10:00:00"},
        {"teacher1", "收费登记", "100%", "折扣 100% 完成", "2026-03-05 11:00:00"},
        {"teacher1", "班级管理", "a_b", "新增班级 a_b", "2026-03-05 12:00:00"},
        {"teacher1", "班级管理", "axb", "新增班级 axb", "2026-03-05 12:30:00"},
        {"teacher1", "通知公告", "说\"引号\"", "发布园内通知", "2026-03-06 08:00:00"},
        {"teacher1", "晨检管理", "2026-03-06", "晨检录入 新增 3 条，修改 0 条", "2026-03-06 08:45:00"},
        {"teacher1", "幼儿档案", "Élodie", "新增幼儿档案 SD000002 ÉLODIE", "2026-03-06 09:00:00"},
    };
    for (const Entry& e : more) {
        api::writeLogAs(s.db(), 2, e.username, e.module, "新增", e.target, e.detail);
        s.db().exec("UPDATE sys_log SET created_at = ? WHERE id = (SELECT MAX(id) FROM sys_log)", {e.createdAt});
    }

    std::vector<api::LogFilter> filters = {
        {},
        {"2026-03-04", "2026-03-04", "", "", ""},
        {"2026-03-04", "", "", "", ""},
        {"", "2026-03-04", "", "", ""},
        {"2026-03-03", "2026-03-05", "", "", ""},
        {"2026-03-06", "2026-03-04", "", "", ""},
        {"", "", "adm", "", ""},
        {"", "", "", "登", ""},
        {"2026-03-04", "2026-03-04", "", "接送考勤", ""},
        {"2026-03-04", "2026-03-05", "", "收费登记", "100"},
        {"", "", "teacher", "", "王小明"},
    };
    for (const char* module : {"登录", "用户管理", "幼儿档案", "班级管理", "晨检管理", "接送考勤", "通知公告", "收费登记",
                               "操作日志"})
        filters.push_back({"", "", "", module, ""});
    for (const char* keyword :
         {"a", "A", "ad", "adm", "ADM", "aDmIn", "admin2", "王", "小明", "王小明", "签到 2026", "园内通知", "%", "_",
          "100%", "a_b", "%完成", "\"引号\"", "说\"", "élodie", "ÉLODIE", "Élo", "新增 3 条", "no such entry", "无此"})
        filters.push_back({"", "", "", "", keyword});

    for (const auto& f : filters) {
        std::string where = " WHERE is_deleted = 0";
        store::Params params;
        auto add = [&](const std::string& sql, std::initializer_list<store::Value> values) {
            where += " AND " + sql;
            params.insert(params.end(), values);
        };
        if (!f.dateFrom.empty()) add("substr(created_at, 1, 10) >= ?", {f.dateFrom});
        if (!f.dateTo.empty()) add("substr(created_at, 1, 10) <= ?", {f.dateTo});
        if (!f.username.empty()) add("username LIKE ?", {"%" + f.username + "%"});
        if (!f.module.empty()) add("module = ?", {f.module});
        if (!f.keyword.empty()) add("(target LIKE ? OR detail LIKE ?)", {"%" + f.keyword + "%", "%" + f.keyword + "%"});
        const std::string what = f.dateFrom + ".." + f.dateTo + " u=" + f.username + " m=" + f.module + " k=" + f.keyword;

        std::vector<std::int64_t> want, got;
        for (const auto& row : s.db().query("SELECT id FROM sys_log" + where + " ORDER BY id DESC", params))
            want.push_back(row.integer(0));
        const api::ListPage all = api::queryLogs(s.db(), f, 1, 100000);
        for (const auto& row : all.list) got.push_back(row["id"]);
        EXPECT_EQ(got, want) << what;
        EXPECT_EQ(all.total, s.db().queryInt("SELECT COUNT(*) FROM sys_log" + where, params)) << what;
        // A later page is the same slice of the same order.
        const api::ListPage second = api::queryLogs(s.db(), f, 2, 3);
        std::vector<std::int64_t> slice(want.begin() + std::min<std::size_t>(3, want.size()),
                                        want.begin() + std::min<std::size_t>(6, want.size()));
        std::vector<std::int64_t> page2;
        for (const auto& row : second.list) page2.push_back(row["id"]);
        EXPECT_EQ(page2, slice) << what;
        EXPECT_EQ(second.total, all.total) << what;
    }
}

TEST_F(LogList, TheKeptTotalStaysExact) {
    auto live = [&] { return s.db().queryInt("SELECT COUNT(*) FROM sys_log WHERE is_deleted = 0"); };
    auto listed = [&] { return api::queryLogs(s.db(), {}, 1, 1).total; };
    EXPECT_EQ(listed(), live());
    for (int i = 0; i < 25; ++i) api::writeLogAs(s.db(), 1, "admin", "登录", "登录", "admin", "登录成功");
    EXPECT_EQ(listed(), live());
    // The program never deletes an entry; the count holds whatever is done to the table.
    s.db().exec("UPDATE sys_log SET is_deleted = 1 WHERE id % 3 = 0");
    s.db().exec("UPDATE sys_log SET is_deleted = 1 WHERE id % 6 = 0");  // already deleted: no change
    s.db().exec("UPDATE sys_log SET is_deleted = 0 WHERE id % 9 = 0");
    s.db().exec("DELETE FROM sys_log WHERE id % 5 = 0");
    s.db().exec("INSERT INTO sys_log (module, is_deleted) VALUES ('登录', 1)");
    EXPECT_EQ(listed(), live());
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t)
        writers.emplace_back([&] {
            for (int i = 0; i < 20; ++i) api::writeLogAs(s.db(), 1, "admin", "登录", "登录", "admin", "登录成功");
        });
    for (auto& w : writers) w.join();
    EXPECT_EQ(listed(), live());
    EXPECT_EQ(list("").data()["total"], live());
}

// A file written before the count and the text index: the next start adds
// them and fills them from the entries already there.
TEST(LogListUpgrade, AnOlderFileGainsTheCountAndTheTextIndex) {
    TempDir dir;
    const std::string path = dir.file("sproutdesk.db");
    {
        auto db = store::Open(path, store::schemaScript());
        for (const char* name : {"trg_log_count_insert", "trg_log_count_delete", "trg_log_count_update",
                                 "trg_log_text_insert", "trg_log_text_delete", "trg_log_text_update"})
            db->exec(std::string("DROP TRIGGER ") + name);
        db->exec("DROP TABLE sys_log_text");
        db->exec("DROP TABLE sys_log_count");
        db->exec("DROP INDEX idx_log_module");
        db->exec("DELETE FROM sys_config WHERE key = 'log_text_built'");
        for (int i = 0; i < 40; ++i)
            db->exec("INSERT INTO sys_log (username, module, target, detail, created_at) VALUES ('admin', ?, ?, ?, "
                     "'2026-03-04 08:00:00')",
                     {i % 2 ? "登录" : "幼儿档案", "幼儿" + std::to_string(i), i % 4 ? "退出登录" : "登录成功"});
    }
    auto db = store::Open(path, store::schemaScript());
    EXPECT_EQ(db->queryInt("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('idx_log_module', 'sys_log_count', "
                           "'sys_log_text')"),
              3);
    EXPECT_EQ(api::queryLogs(*db, {}, 1, 1).total, 40);
    EXPECT_EQ(api::queryLogs(*db, {"", "", "", "", "登录成功"}, 1, 100).total, 10);
    EXPECT_EQ(api::queryLogs(*db, {"", "", "", "", "幼儿1"}, 1, 100).total, 11);  // 幼儿1, 幼儿10 … 幼儿19
    // Filled once: a later start leaves the index as it is.
    db->exec("INSERT INTO sys_log (module, target) VALUES ('登录', '幼儿1x')");
    db.reset();
    db = store::Open(path, store::schemaScript());
    EXPECT_EQ(api::queryLogs(*db, {"", "", "", "", "幼儿1"}, 1, 100).total, 12);
    EXPECT_EQ(api::queryLogs(*db, {}, 1, 1).total, 41);
}

}  // namespace
}  // namespace sd::test
