// The operation log list: its filters, its order and paging, and the day
// range written for the index.
#include <algorithm>
#include <filesystem>
#include <limits>
#include <thread>

#include "api/day_range.h"
#include "api/logs.h"
#include "store/log_index.h"
#include "store/store.h"
#include "support/test_server.h"

namespace sd::test {
namespace {

// The columns of a sys_log row that the tests vary. It has no id: rows get theirs in the order of
// insertion, and the expected order of the list rests on that.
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

// Each test gets its own server holding the twelve rows of kEntries, inserted in order, and a
// session for admin. Totals are compared with the size of kEntries, so nothing in the setup may
// add a log entry.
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
        // 200 is more than the rows a test of this fixture reads through ids(), so one page holds
        // the whole result and two calls can be compared as complete lists.
        const Reply r = list(query + "&page_size=200");
        for (const auto& row : r.data()["list"]) out.push_back(row["id"]);
        return out;
    }
    TestServer s;
    std::string token;
};

TEST_F(LogList, DayRangeIsTheSubstrFormOfTheFirstTenCharacters) {
    const std::pair<std::string, std::string> ranges[] = {
        {"2026-03-04", "2026-03-04"}, {"2026-03-04", ""},           {"", "2026-03-04"}, {"2026-03-03", "2026-03-05"},
        {"2026-03-05", "2026-03-05"}, {"2026-03-01", "2026-03-03"}, {"2026-03-06", ""}, {"2026-03-05", "2026-03-04"},
    };
    for (const auto& [from, to] : ranges) {
        // The reference query is put together here rather than taken from the program, so an index
        // range that differs for odd texts such as "2026-03" or "2026-03-04~" shows as a different
        // list of ids.
        std::string sql = "SELECT id FROM sys_log WHERE is_deleted = 0";
        store::Params params;
        // The comma operator keeps both steps under the if: a condition without its parameter, or
        // the reverse, would shift the bindings.
        if (!from.empty()) sql += " AND substr(created_at, 1, 10) >= ?", params.emplace_back(from);
        if (!to.empty()) sql += " AND substr(created_at, 1, 10) <= ?", params.emplace_back(to);
        std::vector<std::int64_t> want;
        for (const auto& row : s.db().query(sql + " ORDER BY id DESC", params)) want.push_back(row.integer(0));
        // An empty bound is sent as "date_from=" and must act like a missing one. Where from lies
        // after to, the reference finds no row and the list must be empty as well.
        EXPECT_EQ(ids("date_from=" + from + "&date_to=" + to), want) << from << " .. " << to;
    }
    // One day holds its first and last second and neither neighbour's.
    std::vector<std::string> day;
    const Reply oneDay = list("date_from=2026-03-04&date_to=2026-03-04");
    for (const auto& row : oneDay.data()["list"]) day.push_back(row["created_at"]);
    // The list runs from the highest id down, so its last row is the second of kEntries, the first
    // second of the day.
    EXPECT_EQ(day.back(), "2026-03-04 00:00:00");
    EXPECT_NE(std::find(day.begin(), day.end(), "2026-03-04 23:59:59"), day.end());
    EXPECT_EQ(std::find(day.begin(), day.end(), "2026-03-05 00:00:00"), day.end());
    EXPECT_EQ(std::find(day.begin(), day.end(), "2026-03-03 23:59:59"), day.end());
}

TEST(DayRange, PrefixEndIsTheLeastTextAboveThePrefix) {
    // The last byte is raised by one, "4" to "5". Whatever starts with the prefix sorts below the
    // result, which makes it an exclusive upper bound.
    EXPECT_EQ(api::prefixEnd("2026-03-04"), "2026-03-05");
    // Bytes are raised, not digits: ":" is the character after "9", so no carry into the next
    // place is needed.
    EXPECT_EQ(api::prefixEnd("2026-03-09"), "2026-03-0:");
    // 0xff cannot be raised, so both are dropped and "b" becomes "c".
    EXPECT_EQ(api::prefixEnd("ab\xff\xff"), "ac");
}

TEST_F(LogList, EmptyOrInvalidRanges) {
    Reply r = list("date_from=2026-03-05&date_to=2026-03-04");
    EXPECT_EQ(r.status, 200);
    // Compared with an array, so a null or a missing list would fail too.
    EXPECT_EQ(r.data()["list"], json::array());
    EXPECT_EQ(r.data()["total"], 0);
    // Invalid dates filter nothing.
    const auto all = ids("");
    EXPECT_EQ(all.size(), std::size(kEntries));
    // 30 February does not exist, and 2026-3-4 lacks the leading zeros.
    EXPECT_EQ(ids("date_from=2026-02-30&date_to=2026-3-4"), all);
    EXPECT_EQ(ids("date_from=%202026-03-05%20"), ids("date_from=2026-03-05"));  // trimmed
}

TEST_F(LogList, TextFilters) {
    // The counts can be checked against kEntries. In the last case the day and the module leave
    // two rows, the sign-in of teacher1 and the sign-out of Teacher2, and 李 occurs only in the
    // second. "_" stands for any one character and so matches any row whose target is not empty.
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
        // The total and the rows are checked separately, as a total may be right while the list is
        // not. The queries name no page size, so the default page has to hold all twelve rows.
        EXPECT_EQ(r.data()["total"], tc.count) << tc.query;
        EXPECT_EQ(r.data()["list"].size(), tc.count) << tc.query;
    }
}

TEST_F(LogList, NewestFirstByIdAndPaged) {
    // Same second: the later insert comes first.
    s.db().exec("UPDATE sys_log SET created_at = '2026-03-06 09:00:00'");
    const auto all = ids("");
    ASSERT_EQ(all.size(), std::size(kEntries));
    // Ascending when read from the back means descending ids from the front.
    EXPECT_TRUE(std::is_sorted(all.rbegin(), all.rend()));

    Reply r = list("page=2&page_size=5");
    EXPECT_EQ(r.data()["page"], 2);
    EXPECT_EQ(r.data()["page_size"], 5);
    EXPECT_EQ(r.data()["total"], std::size(kEntries));
    ASSERT_EQ(r.data()["list"].size(), 5u);
    // Page 2 at 5 a page skips (2 - 1) × 5 = 5 rows and starts at index 5 of the full list.
    EXPECT_EQ(r.data()["list"][0]["id"], all[5]);
    const json first = list("").data()["list"][0];
    // The newest entry is the last of kEntries. The whole object is compared, so a field added to
    // the reply fails here, not just a changed value.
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
    // Six of the twelve rows belong to x.
    EXPECT_EQ(list("").data()["total"], 6);
}

TEST_F(LogList, QueryAppliesNoBoundsOfItsOwn) {
    // The export asks for everything on one page.
    const api::ListPage page = api::queryLogs(s.db(), {}, 1, 100000);
    EXPECT_EQ(page.total, static_cast<std::int64_t>(std::size(kEntries)));
    EXPECT_EQ(page.list.size(), std::size(kEntries));
    // With this page number (page - 1) * size does not fit into 64 bits. The answer must be an
    // empty page, not rows from an offset that wrapped round.
    EXPECT_TRUE(api::queryLogs(s.db(), {}, std::numeric_limits<std::int64_t>::max(), 100000).list.empty());
}

// The plain form of the list: substr() days, LIKE, module =, a COUNT for the
// total. queryLogs must return the same rows in the same order with the same
// total, on every page.
void expectPlainForm(store::Database& db, const api::LogFilter& f, const std::string& when = "") {
    std::string where = " WHERE is_deleted = 0";
    store::Params params;
    // Adds a condition together with its values, which keeps the placeholders and the parameters
    // in the same order.
    auto add = [&](const std::string& sql, std::initializer_list<store::Value> values) {
        where += " AND " + sql;
        params.insert(params.end(), values);
    };
    if (!f.dateFrom.empty()) add("substr(created_at, 1, 10) >= ?", {f.dateFrom});
    if (!f.dateTo.empty()) add("substr(created_at, 1, 10) <= ?", {f.dateTo});
    // The text goes into the pattern unescaped, so "_" and "%" typed by a user act as wildcards,
    // and queryLogs has to agree with that.
    if (!f.username.empty()) add("username LIKE ?", {"%" + f.username + "%"});
    if (!f.module.empty()) add("module = ?", {f.module});
    if (!f.keyword.empty()) add("(target LIKE ? OR detail LIKE ?)", {"%" + f.keyword + "%", "%" + f.keyword + "%"});
    const std::string what =
        when + " " + f.dateFrom + ".." + f.dateTo + " u=" + f.username + " m=" + f.module + " k=" + f.keyword;

    std::vector<std::int64_t> want, got;
    for (const auto& row : db.query("SELECT id FROM sys_log" + where + " ORDER BY id DESC", params))
        want.push_back(row.integer(0));
    // One page of 100000 takes in whatever the tests insert, so the complete order is compared
    // first and serves as the measure for the slices.
    const api::ListPage all = api::queryLogs(db, f, 1, 100000);
    for (const auto& row : all.list) got.push_back(row["id"]);
    EXPECT_EQ(got, want) << what;
    EXPECT_EQ(all.total, db.queryInt("SELECT COUNT(*) FROM sys_log" + where, params)) << what;
    // Later pages are the same slices of the same order.
    for (const auto& [page, size] : {std::pair<std::int64_t, std::int64_t>{2, 3}, {1, 20}, {4, 20}}) {
        const api::ListPage part = api::queryLogs(db, f, page, size);
        // Both ends are clamped to the number of rows, so a page past the end is expected to be
        // empty. With 5 rows, page 4 of 20 gives from = min(60, 5) = 5 and an end of min(25, 5) =
        // 5.
        const std::size_t from = std::min<std::size_t>((page - 1) * size, want.size());
        const std::vector<std::int64_t> slice(want.begin() + from,
                                              want.begin() + std::min<std::size_t>(from + size, want.size()));
        std::vector<std::int64_t> ids;
        for (const auto& row : part.list) ids.push_back(row["id"]);
        EXPECT_EQ(ids, slice) << what << " page " << page << " × " << size;
        // The total belongs to the filter and must not depend on the page asked for, even on an
        // empty one.
        EXPECT_EQ(part.total, all.total) << what;
    }
}

// Entries of every shape the filters care about, among a crowd of logins
// (so that some filters match few entries and are read from an index).
void addVariedEntries(store::Database& db) {
    // Pairs that a careless search would confuse: "a_b" as a pattern also matches axb, "100%"
    // holds a wildcard, and a double quote has a meaning of its own in a full-text query. SQLite's
    // LIKE folds the case of ASCII letters only, so "élodie" does not find Élodie, while "ÉLODIE"
    // does.
    const Entry more[] = {
        {"admin", "用户管理", "Admin", "重置账号 Admin 的登录密码", "2026-03-04 09:00:00"},
        {"teacher1", "收费登记", "王小明", "缴费登记 保育费 2026-03 1800.00 元", "2026-03-04 10:00:00"},
        {"teacher1", "收费登记", "100%", "折扣 100% 完成", "2026-03-05 11:00:00"},
        {"teacher1", "班级管理", "a_b", "新增班级 a_b", "2026-03-05 12:00:00"},
        {"teacher1", "班级管理", "axb", "新增班级 axb", "2026-03-05 12:30:00"},
        {"teacher1", "通知公告", "说\"引号\"", "发布园内通知", "2026-03-06 08:00:00"},
        {"teacher1", "晨检管理", "2026-03-06", "晨检录入 新增 3 条，修改 0 条", "2026-03-06 08:45:00"},
        {"teacher1", "幼儿档案", "Élodie", "新增幼儿档案 SD000002 ÉLODIE", "2026-03-06 09:00:00"},
        {"园长", "接送考勤", "园园", "入园签到 2026-03-06", "2026-03-06 09:10:00"},
        {"teacher1", "接送考勤", "王小明", "离园签退，接送人 王妈妈", "2026-03-06 17:00:00"},
        {"teacher1", "接送考勤", "王小明", "离园签退，接送人 王爸爸", "2026-03-06 17:10:00"},
        {"admin", "幼儿档案", "王小明", "修改幼儿档案 王小明", "2026-03-06 17:20:00"},
    };
    db.transaction([&](store::Executor& tx) {
        for (int i = 0; i < 600; ++i) {
            // The first 300 spread over ten days, 2026-02-10 to 2026-02-19, at 30 a day, so a
            // filter on 2026-02-12 finds 30 of them. The other 300 share one second, and nothing
            // but the id can order them.
            const std::string at = i < 300 ? "2026-02-1" + std::to_string(i % 10) + " 08:00:00" : "2026-03-07 08:00:00";
            tx.exec(
                "INSERT INTO sys_log (user_id, username, module, action, target, detail, created_at, updated_at) "
                "VALUES (1, 'crowd', '登录', '登录', 'crowd', '登录成功', ?, ?)",
                {at, at});
        }
    });
    for (const Entry& e : more) {
        api::writeLogAs(db, 2, e.username, e.module, "新增", e.target, e.detail);
        // writeLogAs takes no time, so the wanted one is set afterwards on the row with the
        // highest id, the one just written. This holds while no one else writes. These rows have
        // higher ids than the crowd but earlier days than its second half, so ordering by time
        // would differ from ordering by id.
        db.exec("UPDATE sys_log SET created_at = ? WHERE id = (SELECT MAX(id) FROM sys_log)", {e.createdAt});
    }
    // An entry whose day is out of step with its id.
    db.exec("UPDATE sys_log SET created_at = '2026-03-04 12:00:00' WHERE id = 3");
}

std::vector<api::LogFilter> filterTable() {
    // The fields are the first day, the last day, the account, the module and the keyword. Empty
    // means not filtered, so the first entry is the plain list.
    std::vector<api::LogFilter> filters = {
        {},
        {"2026-03-04", "2026-03-04", "", "", ""},
        {"2026-03-04", "", "", "", ""},
        {"", "2026-03-04", "", "", ""},
        {"2026-03-03", "2026-03-05", "", "", ""},
        {"2026-03-06", "2026-03-04", "", "", ""},
        {"2026-02-01", "2026-02-28", "", "", ""},
        {"2026-02-12", "2026-02-12", "", "登录", ""},
        {"", "", "adm", "", ""},
        {"", "", "ADMIN", "", ""},
        {"", "", "teacher1", "", ""},
        {"", "", "_", "", ""},
        {"", "", "园", "", ""},
        {"", "", "nobody", "", ""},
        {"", "", "teacher", "收费登记", ""},
        {"", "", "", "登", ""},
        {"2026-03-04", "2026-03-04", "", "接送考勤", ""},
        {"2026-03-04", "2026-03-07", "", "登录", ""},
        {"2026-03-04", "2026-03-05", "", "收费登记", "100"},
        {"2026-03-01", "", "", "", "园"},
        {"", "", "teacher", "", "王小明"},
        {"", "", "", "接送考勤", "签到"},
    };
    // A keyword with an account or a module: read by a walk, by the matching
    // texts' entries or by the account's entries; texts matching as target
    // and as detail at once; wildcards.
    const api::LogFilter narrowed[] = {
        {"", "", "adm", "", "登录"},
        {"", "", "crowd", "", "登录"},
        {"", "", "园长", "", "园"},
        {"", "", "teacher1", "", "a"},
        {"", "", "ADMIN", "", "admin"},
        {"", "", "园", "接送考勤", "园"},
        {"", "", "", "登录", "登录"},
        {"", "", "", "登录", "adm"},
        {"", "", "", "收费登记", "100%"},
        {"", "", "", "班级管理", "a_b"},
        {"", "", "teacher1", "收费登记", "王"},
        {"", "", "", "接送考勤", "园"},
        {"", "", "", "用户管理", "admin"},
        {"", "", "nobody", "", "登录"},
        {"", "", "", "登录", "无此"},
        {"", "", "_", "", "%"},
        {"", "", "", "接送考勤", "王"},
        {"", "", "teacher1", "", "王"},
        {"", "", "admin", "幼儿档案", "王"},
        {"", "", "园长", "", "登录"},
    };
    filters.insert(filters.end(), std::begin(narrowed), std::end(narrowed));
    for (const char* module :
         {"登录", "用户管理", "幼儿档案", "班级管理", "晨检管理", "接送考勤", "通知公告", "收费登记", "操作日志"})
        filters.push_back({"", "", "", module, ""});
    // Lengths matter here: a trigram index can answer a search of three characters or more, so
    // "王", "小明" or "ad" have to be found in another way. The list also has texts without a match,
    // wildcards alone and beside text, and a fragment from the middle of a detail, "录成".
    for (const char* keyword : {"a",    "A",      "ad",     "adm",  "ADM",       "aDmIn",     "admin2",        "王",
                                "小明", "王小明", "园",     "园园", "签到",      "签到 2026", "园内通知",      "%",
                                "_",    "%%",     "100%",   "a_b",  "%完成",     "_b",        "\"引号\"",      "说\"",
                                "é",    "élodie", "ÉLODIE", "Élo",  "新增 3 条", "录成",      "no such entry", "无此",
                                "无"})
        filters.push_back({"", "", "", "", keyword});
    return filters;
}

TEST_F(LogList, EveryFilterReturnsWhatThePlainFormReturns) {
    addVariedEntries(s.db());
    const auto filters = filterTable();
    // The same filters run before and after the indexes are built, since the way a filter is
    // answered may change with them while the rows may not.
    for (const auto& f : filters) expectPlainForm(s.db(), f, "kept tallies, no extra index");
    ASSERT_TRUE(store::buildLogIndexes(s.db()));
    const store::LogIndexState st = store::logIndexState(s.db());
    // Without this the second pass could run on half-built structures and still pass, as queryLogs
    // has to be right in that state too.
    ASSERT_TRUE(st.textReady && st.tallyReady && st.useReady && st.moduleIndex && st.usernameIndex);
    for (const auto& f : filters) expectPlainForm(s.db(), f, "every index");
}

TEST_F(LogList, TheKeptTalliesStayExact) {
    addVariedEntries(s.db());
    ASSERT_TRUE(store::buildLogIndexes(s.db()));
    // Several of these name values that the updates below move entries to: account x, module 操作日志,
    // text "b". Their counts must rise by what the old values lose.
    const api::LogFilter checked[] = {
        {},
        {"", "", "admin", "", ""},
        {"", "", "", "登录", ""},
        {"", "", "x", "操作日志", ""},
        {"", "", "", "", "a"},
        {"", "", "", "", "王小明"},
        {"", "", "", "", "b"},
        {"", "", "", "", "登录"},
        {"2026-03-04", "2026-03-05", "", "", ""},
        {"2026-03-05", "", "", "登录", ""},
        {"", "2026-03-04", "", "", ""},
        {"", "", "admin", "", "登录"},
        {"", "", "x", "", "b"},
        {"", "", "", "操作日志", "a"},
        {"", "", "", "登录", "b"},
    };
    auto expectAll = [&](const std::string& when) {
        for (const auto& f : checked) expectPlainForm(s.db(), f, when);
    };
    expectAll("at first");
    for (int i = 0; i < 25; ++i) api::writeLogAs(s.db(), 1, "admin", "登录", "登录", "admin", "登录成功");
    // Repeats of one text: the counts of an existing account, module and text have to grow by 25.
    expectAll("after inserts");
    // The program never changes or deletes an entry; the tallies hold
    // whatever is done to the table.
    s.db().exec("UPDATE sys_log SET is_deleted = 1 WHERE id % 3 = 0");
    // Rows such as 6 were deleted by the step before, so a tally that subtracts on any write of
    // is_deleted would count them out twice.
    s.db().exec("UPDATE sys_log SET is_deleted = 1 WHERE id % 6 = 0");  // already deleted: no change
    // Brings back part of what id % 3 deleted, for example 9 and 18, which have to be counted
    // again.
    s.db().exec("UPDATE sys_log SET is_deleted = 0 WHERE id % 9 = 0");
    // Changes two tallied columns in one statement, on live and on deleted rows alike. Row 21 is
    // deleted at this point, so its new values must not be counted.
    s.db().exec("UPDATE sys_log SET target = 'b', username = 'x' WHERE id % 7 = 0");
    // detail takes over the target, so one text now stands in both columns of a row and yet a
    // keyword may count that row once. Row 77 got the target "b" in the step before and now has
    // "b" in both.
    s.db().exec("UPDATE sys_log SET module = '操作日志', detail = target WHERE id % 11 = 0");
    // Moves entries to another day while their ids stay, which touches the counts by day alone.
    s.db().exec("UPDATE sys_log SET created_at = '2026-03-05 01:00:00' WHERE id % 13 = 0");
    // Changes the key itself: row 34 becomes 100034 and moves to the front of the list, so
    // whatever is stored by id has to follow.
    s.db().exec("UPDATE sys_log SET id = id + 100000 WHERE id % 17 = 0");
    s.db().exec("DELETE FROM sys_log WHERE id % 5 = 0");
    // Deleted from the start, so it must appear in no count.
    s.db().exec("INSERT INTO sys_log (module, target, is_deleted) VALUES ('登录', 'b', 1)");
    expectAll("after changes");
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t)
        writers.emplace_back([&] {
            // 8 threads write 20 entries each through the one database, 160 in all, to the same
            // account, module and texts, so a lost update would leave a count too low.
            for (int i = 0; i < 20; ++i) api::writeLogAs(s.db(), 1, "admin", "登录", "登录", "admin", "登录成功");
        });
    // The comparison reads the list and the reference in separate queries, so the writers must be
    // done first.
    for (auto& w : writers) w.join();
    expectAll("after parallel inserts");
    EXPECT_EQ(list("").data()["total"], s.db().queryInt("SELECT COUNT(*) FROM sys_log WHERE is_deleted = 0"));
}

// A file written before the side structures existed: made here from a new
// one by removing them.
void makeOlderFile(const std::string& path) {
    auto db = store::Open(path, store::schemaScript());
    // The triggers must go along with the tables: one left on sys_log would still write to a
    // dropped table and make the inserts below fail.
    for (const char* name : {"trg_log_tally_insert", "trg_log_tally_delete", "trg_log_tally_update",
                             "trg_log_text_insert", "trg_log_text_delete", "trg_log_text_update", "trg_log_use_insert",
                             "trg_log_use_delete", "trg_log_use_update"})
        db->exec(std::string("DROP TRIGGER ") + name);
    for (const char* table : {"sys_log_text", "sys_log_tally", "sys_log_phrase", "sys_log_pair", "sys_log_use"})
        db->exec(std::string("DROP TABLE ") + table);
    db->exec("DROP INDEX IF EXISTS idx_log_module");
    db->exec("DELETE FROM sys_config WHERE key IN ('log_text_below', 'log_tally_below', 'log_use_below')");
    // Targets run from 幼儿0 to 幼儿399, each different. Account, module, detail and day follow from i
    // % 3, i % 2, i % 4 and i % 5, so the filters cut across one another. The expected counts in
    // the tests below come from these 400 rows.
    db->transaction([](store::Executor& tx) {
        for (int i = 0; i < 400; ++i)
            tx.exec("INSERT INTO sys_log (username, module, target, detail, created_at) VALUES (?, ?, ?, ?, ?)",
                    {i % 3 ? "admin" : "teacher01", i % 2 ? "登录" : "幼儿档案", "幼儿" + std::to_string(i),
                     i % 4 ? "退出登录" : "登录成功", "2026-03-0" + std::to_string(1 + i % 5) + " 08:00:00"});
    });
}

// The next start makes the structures empty at once; they are filled chunk by
// chunk, newest first, and a restart goes on where the last run stopped. The
// list answers with the plain form's rows throughout.
TEST(LogListUpgrade, AnOlderFileIsIndexedInTheBackgroundAndResumesAfterARestart) {
    TempDir dir;
    const std::string path = dir.file("sproutdesk.db");
    makeOlderFile(path);
    // "幼儿1" has the three characters a trigram needs, "1" and "幼" have fewer; the others go by
    // account, by module and by day.
    const std::vector<api::LogFilter> filters = {
        {},
        {"", "", "", "", "幼儿1"},
        {"", "", "", "", "登录成功"},
        {"", "", "", "", "1"},
        {"", "", "", "", "幼"},
        {"", "", "teacher", "", ""},
        {"", "", "", "登录", ""},
        {"2026-03-02", "2026-03-03", "", "幼儿档案", ""},
    };
    auto expectAll = [&](store::Database& db, const std::string& when) {
        for (const auto& f : filters) expectPlainForm(db, f, when);
    };
    {
        auto db = store::Open(path, store::schemaScript());
        store::LogIndexState st = store::logIndexState(*db);
        EXPECT_FALSE(st.textReady || st.tallyReady || st.moduleIndex);
        expectAll(*db, "before the fill");
        // Three chunks of 50 cover 150 of the 400 entries. False means that work is left.
        ASSERT_FALSE(store::buildLogIndexes(*db, nullptr, 50, 3));  // the text index part of the way
        // Written in the middle of the fill, with a target that the 幼儿1 filter finds. It must show
        // up at once, and the fill must not add it a second time.
        api::writeLogAs(*db, 1, "admin", "登录", "登录", "幼儿1新", "登录成功");
        expectAll(*db, "text index part filled");
        // Goes on from the 150 entries already indexed: the seven chunks finish the text index and
        // leave the tallies begun but not complete.
        ASSERT_FALSE(store::buildLogIndexes(*db, nullptr, 50, 7));  // into the tallies
        st = store::logIndexState(*db);
        EXPECT_TRUE(st.textReady);
        EXPECT_FALSE(st.tallyReady);
        expectAll(*db, "tallies part filled");
    }
    // The block above has closed the first database, so what was filled so far can come from the
    // file alone.
    auto db = store::Open(path, store::schemaScript());  // a restart
    expectAll(*db, "after the restart");
    api::writeLogAs(*db, 1, "teacher01", "幼儿档案", "新增", "幼儿1后", "新增幼儿档案");
    EXPECT_TRUE(store::buildLogIndexes(*db, nullptr, 50));
    const store::LogIndexState st = store::logIndexState(*db);
    EXPECT_TRUE(st.textReady && st.tallyReady && st.moduleIndex && st.usernameIndex);
    expectAll(*db, "filled");
    // The 400 old entries and the two written during the upgrade, each counted once.
    EXPECT_EQ(db->queryInt("SELECT SUM(live) FROM sys_log_tally"), 402);
    // No two entries share a target, so there are as many pairs as entries.
    EXPECT_EQ(db->queryInt("SELECT COUNT(*) FROM sys_log_pair"), 402);
    // The trigram index holds each entry once: a rebuild from the table finds the same.
    EXPECT_EQ(db->queryInt("SELECT COUNT(*) FROM sys_log_text WHERE sys_log_text MATCH '幼儿1'"), 113);
    // FTS5 takes this insert as a command, not as a row: it checks the index and makes the
    // statement fail where something does not agree.
    db->exec("INSERT INTO sys_log_text (sys_log_text) VALUES ('integrity-check')");
    // Complete: a later start has nothing left to do.
    db.reset();
    db = store::Open(path, store::schemaScript());
    EXPECT_TRUE(store::logIndexState(*db).tallyReady);
    expectAll(*db, "reopened");
}

// A file that has the other tallies but not those by account and module:
// keywords with an account or a module answer the plain rows until the fill,
// and after it.
TEST(LogListUpgrade, AFileWithTheOtherTalliesGetsThoseByAccountAndModule) {
    TempDir dir;
    const std::string path = dir.file("sproutdesk.db");
    {
        auto db = store::Open(path, store::schemaScript());
        addVariedEntries(*db);
        // Everything is complete before one part is taken away, so the structures that remain are
        // full ones.
        ASSERT_TRUE(store::buildLogIndexes(*db));
        for (const char* sql :
             {"DROP TRIGGER trg_log_use_insert", "DROP TRIGGER trg_log_use_delete", "DROP TRIGGER trg_log_use_update",
              "DROP TABLE sys_log_use", "DELETE FROM sys_config WHERE key = 'log_use_below'"})
            db->exec(sql);
    }
    auto db = store::Open(path, store::schemaScript());
    const std::vector<api::LogFilter> filters = {
        {"", "", "adm", "", "登录"},
        {"", "", "teacher1", "收费登记", "王"},
        {"", "", "", "登录", "adm"},
        {"", "", "", "", "王小明"},
    };
    store::LogIndexState st = store::logIndexState(*db);
    // Readiness is kept apart for each structure: the missing one must not put the finished
    // tallies back to the start.
    EXPECT_TRUE(st.tallyReady);
    EXPECT_FALSE(st.useReady);
    for (const auto& f : filters) expectPlainForm(*db, f, "before the fill");
    // Comes between the opening and the fill, so it could be counted twice or not at all; the sums
    // below would show either.
    api::writeLogAs(*db, 1, "admin", "登录", "登录", "admin", "登录成功");
    ASSERT_TRUE(store::buildLogIndexes(*db, nullptr, 100));
    EXPECT_TRUE(store::logIndexState(*db).useReady);
    for (const auto& f : filters) expectPlainForm(*db, f, "filled");
    // An entry adds one to as_target for its target and one to as_detail for its detail, so each
    // sum must equal the number of entries not deleted.
    EXPECT_EQ(db->queryInt("SELECT SUM(as_target) FROM sys_log_use"),
              db->queryInt("SELECT COUNT(*) FROM sys_log WHERE is_deleted = 0"));
    EXPECT_EQ(db->queryInt("SELECT SUM(as_detail) FROM sys_log_use"),
              db->queryInt("SELECT COUNT(*) FROM sys_log WHERE is_deleted = 0"));
}

// The program listens before the fill and answers a keyword search during
// it with the plain form's rows.
TEST(LogListUpgrade, AKeywordSearchDuringTheFillAnswersThePlainRows) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("data"));
    // The old file has to be in place before the server starts, since the server opens the
    // database in its data directory.
    makeOlderFile(dir.file("data/sproutdesk.db"));
    TestServer s(dir.path());
    // Two chunks of 100 for 400 entries leave the fill incomplete, and the request below is
    // answered in that state.
    ASSERT_FALSE(store::buildLogIndexes(s.db(), nullptr, 100, 2));
    const std::string token = s.sessionFor("admin");
    const Reply r = s.get("/api/logs?keyword=幼儿1&page_size=50", token);
    ASSERT_EQ(r.status, 200);
    std::vector<std::int64_t> want, got;
    for (const auto& row :
         s.db().query("SELECT id FROM sys_log WHERE is_deleted = 0 AND (target LIKE '%幼儿1%' OR detail LIKE "
                      "'%幼儿1%') ORDER BY id DESC"))
        want.push_back(row.integer(0));
    for (const auto& row : r.data()["list"]) got.push_back(row["id"]);
    // Guards the resize below, which would fill up a shorter list with zeros instead of cutting
    // it.
    ASSERT_GT(want.size(), 50u);
    want.resize(50);
    EXPECT_EQ(got, want);
    // All matches, not the 50 on the page: 1, 10 to 19 and 100 to 199. No detail contains the
    // text.
    EXPECT_EQ(r.data()["total"], 111);
}

// The running program fills structures that come back empty (a restored
// older copy brings them so) without a restart.
TEST(LogListUpgrade, TheIndexerFillsWhatALaterChangeLeftIncomplete) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("data"));
    makeOlderFile(dir.file("data/sproutdesk.db"));
    TestServer s(dir.path());
    store::LogIndexer indexer(s.db(), std::chrono::milliseconds(20));
    // A reported cause becomes a test failure with its text, instead of a mere timeout in
    // waitReady.
    indexer.start([](const std::string& cause) { ADD_FAILURE() << cause; });
    // Looks up to 500 times, 20 ms apart, so it gives up after about 10 s.
    auto waitReady = [&] {
        for (int i = 0; i < 500; ++i) {
            const store::LogIndexState st = store::logIndexState(s.db());
            if (st.textReady && st.tallyReady && st.usernameIndex) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    };
    ASSERT_TRUE(waitReady());
    // One transaction, so the running indexer sees the structures either full or emptied, not
    // something in between.
    s.db().transaction([](store::Executor& tx) {
        for (const char* sql :
             {"DELETE FROM sys_log_tally", "DELETE FROM sys_log_day", "DELETE FROM sys_log_pair",
              "UPDATE sys_log_phrase SET as_target = 0, as_detail = 0", "DROP INDEX idx_log_username"})
            tx.exec(sql);
        // Puts the mark back to the highest id, so the existing entries count as still to be
        // tallied. With the mark left as it was, the empty tables would pass for complete.
        tx.exec("UPDATE sys_config SET value = (SELECT MAX(id) FROM sys_log) WHERE key = 'log_tally_below'");
    });
    // The emptying is committed by now, so true can only mean that the indexer has filled the
    // structures again.
    ASSERT_TRUE(waitReady());
    // Stopped before the comparison, so that the results are those of the finished state and no
    // background work runs beside the queries.
    indexer.stop();
    for (const api::LogFilter& f : std::vector<api::LogFilter>{
             {}, {"", "", "teacher", "", ""}, {"", "", "", "", "幼"}, {"2026-03-02", "2026-03-03", "", "登录", ""}})
        expectPlainForm(s.db(), f, "filled again");
}

}  // namespace
}  // namespace sd::test
