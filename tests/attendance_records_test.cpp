// The attendance record list and the monthly summary, the month read as a
// literal prefix, and the class scope of every daily list and roster.
#include "api/attendance.h"
#include "api/day_range.h"
#include "support/school.h"

namespace sd::test {
namespace {

// Exercises the attendance list and the monthly summary over HTTP on a new server for each test,
// whose children include a deleted one, a departed one and one whose class has no row. Rows go
// straight into the database through att, which allows past days and deleted rows, and are read
// back as the principal or as the sun class's teacher. The summary is also compared with
// plainSummary, a simpler query kept here as the reference. The last two tests call the range
// helpers directly and build their own school for the class scope.
class AttendanceRecords : public ::testing::Test {
protected:
    void SetUp() override {
        // Class ids run against child ids, so the summary's order shows.
        moon = addClass(s, "月亮班");
        sun = addClass(s, "太阳班");
        addTeacher(s, "t_sun", sun, "孙老师");
        teacher = s.sessionFor("t_sun");
        admin = s.sessionFor("admin");
        jia = addChild(s, sun, "甲甲");
        yi = addChild(s, moon, "乙乙");
        orphan = addChild(s, 99, "无班级");
        gone = addChild(s, sun, "甲已删");
        left = addChild(s, moon, "甲离园", "离园");
        bing = addChild(s, sun, "丙丙");
        s.db().exec("UPDATE child SET is_deleted = 1 WHERE id = ?", {gone});
    }
    // Absent times and leave are stored as empty strings, the value the counts compare against.
    // Check-in and check-out are separate flags, so a row with only a check-out, which the plain
    // form comparison uses, can be made too.
    std::int64_t att(std::int64_t child, const std::string& day, bool in, bool out, const std::string& leave = "",
                     int deleted = 0) {
        return s.db()
            .exec(
                "INSERT INTO attendance (child_id, att_date, check_in_at, check_out_at, pickup_person, leave_type, "
                "operator_name, is_deleted) VALUES (?, ?, ?, ?, ?, ?, '孙老师', ?)",
                {child, day, in ? day + " 08:00:00" : "", out ? day + " 17:00:00" : "", out ? "王大明" : "", leave,
                 deleted})
            .lastInsertId;
    }
    std::string number(std::int64_t child) {
        return s.db().queryOne("SELECT child_no FROM child WHERE id = ?", {child})->text(0);
    }

    TestServer s;
    std::int64_t moon = 0, sun = 0, jia = 0, yi = 0, orphan = 0, gone = 0, left = 0, bing = 0;
    std::string teacher, admin;
};

TEST_F(AttendanceRecords, ListFiltersAndDefaults) {
    const std::string today = util::today();
    // The expected lists rely on ids growing with each insert: newest day first, and within a day
    // the later row first, so t2 comes before t1.
    const std::int64_t t1 = att(jia, today, true, false), t2 = att(yi, today, false, false, "病假");
    const std::int64_t a = att(jia, "2026-03-02", true, true), b = att(yi, "2026-03-02", true, true);
    const std::int64_t c = att(left, "2026-03-03", true, false), d = att(orphan, "2026-03-03", false, false, "事假");
    // Two rows that no case may return: this one is live but its child is deleted, the next has a
    // live child but is deleted itself.
    att(gone, "2026-03-03", true, true);
    att(bing, "2026-03-03", true, true, "", 1);

    // A single bound stands for both ends, so date_from=2026-03-02 gives that one day. 2026-02-30
    // is no real date and counts as absent, which leaves today. A reversed range finds nothing.
    // The keyword is trimmed, and a bare % still works as a LIKE wildcard, so it returns all six
    // visible rows.
    const struct {
        std::string query;
        std::vector<std::int64_t> ids;
    } cases[] = {
        {"", {t2, t1}},
        {"date_to=2026-02-30", {t2, t1}},
        {"date_from=2026-03-02", {b, a}},
        {"date_to=2026-03-03", {d, c}},
        {"date_from=2026-03-01&date_to=2026-03-31", {d, c, b, a}},
        {"date_from=2026-03-03&date_to=2026-03-02", {}},
        {"date_from=2026-03-01&date_to=2099-12-31&class_id=" + std::to_string(moon), {t2, c, b}},
        {"date_from=2026-03-01&date_to=2099-12-31&keyword=%20甲%20", {t1, c, a}},
        {"date_from=2026-03-01&date_to=2099-12-31&keyword=" + number(yi), {t2, b}},  // numbers too
        {"date_from=2026-03-01&date_to=2099-12-31&keyword=%25", {t2, t1, d, c, b, a}},
    };
    for (const auto& tc : cases) EXPECT_EQ(listIDs(s, "/api/attendance?" + tc.query, admin), tc.ids) << tc.query;

    // The March order is d, c, b, a, so with three to a page the second page holds only a, while
    // total still counts all four.
    Reply r = s.get("/api/attendance?date_from=2026-03-01&date_to=2026-03-31&page=2&page_size=3", admin);
    EXPECT_EQ(r.data()["total"], 4);
    ASSERT_EQ(r.data()["list"].size(), 1u);
    EXPECT_EQ(r.data()["list"][0], (json{{"id", a},
                                         {"att_date", "2026-03-02"},
                                         {"child_name", "甲甲"},
                                         {"child_no", number(jia)},
                                         {"class_name", "太阳班"},
                                         {"check_in_at", "2026-03-02 08:00:00"},
                                         {"check_out_at", "2026-03-02 17:00:00"},
                                         {"pickup_person", "王大明"},
                                         {"proxy_name", ""},
                                         {"proxy_relation", ""},
                                         {"proxy_entrust", ""},
                                         {"leave_type", ""},
                                         {"operator_name", "孙老师"}}));
    EXPECT_EQ(s.get("/api/attendance?date_from=2026-03-03", admin).data()["list"][0]["class_name"], "");
    EXPECT_EQ(listIDs(s, "/api/attendance?date_from=2026-03-01&date_to=2099-12-31", teacher),
              (std::vector<std::int64_t>{t1, a}));
}

TEST_F(AttendanceRecords, SummaryCountsOneMonthPerChild) {
    // 18 days in and out and 2 days sick in March; neighbours of the month
    // and a deleted row count nowhere.
    for (int day = 2; day <= 19; ++day) {
        char date[16];
        std::snprintf(date, sizeof date, "2026-03-%02d", day);
        att(yi, date, true, true);
    }
    att(yi, "2026-03-20", false, false, "病假");
    att(yi, "2026-03-23", false, false, "病假");
    att(yi, "2026-02-28", true, true);
    att(yi, "2026-04-01", false, false, "事假");
    att(yi, "2026-03-24", true, true, "", 1);
    att(jia, "2026-03-31", true, false);
    att(bing, "2026-03-01", false, false, "事假");

    // The encoded spaces make the value nine bytes. It must be trimmed before its length is
    // judged, or it would fall back to the current month.
    Reply r = s.get("/api/attendance/summary?month=%202026-03%20", admin);
    ASSERT_EQ(r.status, 200) << r.text;
    // Six children less the deleted one. The departed child stays, and so does a child with no row
    // in the month, with zero counts.
    EXPECT_EQ(r.data()["total"], 5);
    const json& list = r.data()["list"];
    ASSERT_EQ(list.size(), 5u);
    // The child without a class row first, then by class id and child id.
    std::vector<std::int64_t> order;
    for (const auto& row : list) order.push_back(row["child_id"]);
    // orphan leads because its joined class id is NULL and sorts ahead of the numbers. The moon
    // children precede the sun ones although jia has the lowest child id.
    EXPECT_EQ(order, (std::vector<std::int64_t>{orphan, yi, left, jia, bing}));
    EXPECT_EQ(list[1], (json{{"child_id", yi},
                             {"child_no", number(yi)},
                             {"child_name", "乙乙"},
                             {"class_name", "月亮班"},
                             {"attend_days", 18},
                             {"check_out_days", 18},
                             {"leave_days", 2},
                             {"sick_days", 2},
                             {"personal_days", 0}}));
    EXPECT_EQ(list[3]["attend_days"], 1);
    EXPECT_EQ(list[3]["check_out_days"], 0);
    EXPECT_EQ(list[4]["personal_days"], 1);
    EXPECT_EQ(list[4]["leave_days"], 1);
    EXPECT_EQ(list[0]["class_name"], "");
    EXPECT_EQ(list[0]["attend_days"], 0);

    // Not seven bytes: the current month; seven bytes that are not a month
    // match nothing, "%" and "_" included.
    const std::string current = util::today().substr(0, 7);
    // A row for today gives the current month a count above zero, so the real fallback can be told
    // from a month that matched nothing.
    att(jia, util::today(), true, true);
    for (const std::string month : {"2026-3", "", "2026-03-01", "%202026-3%20"}) {
        Reply fallback = s.get("/api/attendance/summary?month=" + month, admin);
        EXPECT_EQ(fallback.data(), s.get("/api/attendance/summary?month=" + current, admin).data()) << month;
        EXPECT_EQ(fallback.data()["list"][3]["attend_days"], 1) << month;
    }
    // Decoded, each value is exactly seven bytes: 2026%2503 becomes 2026%03. As LIKE patterns,
    // that and 2026_03 would match the March rows; read literally, no stored date begins with
    // them.
    for (const std::string month : {"2026%2503", "2026_03", "2026-0_", "2026-3%25", "2026-3-", "abcdefg"}) {
        Reply r2 = s.get("/api/attendance/summary?month=" + month, admin);
        EXPECT_EQ(r2.data()["total"], 5) << month;
        for (const auto& row : r2.data()["list"])
            EXPECT_EQ(row["attend_days"].get<int>() + row["leave_days"].get<int>(), 0) << month;
    }

    // Keyword (name or number), class and the teacher's own class.
    EXPECT_EQ(s.get("/api/attendance/summary?month=2026-03&keyword=甲", admin).data()["total"], 2);
    EXPECT_EQ(s.get("/api/attendance/summary?month=2026-03&keyword=" + number(yi), admin).data()["total"], 1);
    r = s.get("/api/attendance/summary?month=2026-03&class_id=" + std::to_string(moon) + "&page=2&page_size=1", admin);
    EXPECT_EQ(r.data()["total"], 2);
    EXPECT_EQ(r.data()["list"][0]["child_id"], left);
    r = s.get("/api/attendance/summary?month=2026-03", teacher);
    EXPECT_EQ(r.data()["total"], 2);
    for (const auto& row : r.data()["list"]) EXPECT_EQ(row["class_name"], "太阳班");
}

// The plain form: every child grouped with its rows that match the month
// as a LIKE pattern.
api::ListPage plainSummary(store::Database& db, const api::SummaryFilter& f, std::int64_t page, std::int64_t size) {
    std::string where = "c.is_deleted = 0";
    // The month pattern goes in first because its placeholder, in the join, precedes those of the
    // WHERE text. The count query has no attendance join, so its list lacks the month; otherwise
    // both lists must grow together.
    store::Params params{f.month + "-%"}, countParams;
    if (f.classID > 0) where += " AND c.class_id = ?", params.push_back(f.classID), countParams.push_back(f.classID);
    if (!f.keyword.empty()) {
        where += " AND (c.name LIKE ? OR c.child_no LIKE ?)";
        const std::string like = "%" + f.keyword + "%";
        for (int i = 0; i < 2; ++i) params.emplace_back(like), countParams.emplace_back(like);
    }
    params.push_back(size);
    // LIMIT and OFFSET stand last in the SQL, so their values are added last, and only for the
    // page query. Page 3 of size 16 skips 32 rows.
    params.push_back((page - 1) * size);
    api::ListPage out;
    // Counting children alone gives the number of grouped rows, since both left joins keep each
    // child and GROUP BY makes one row of it. The month and deleted tests sit in the join's ON
    // part; in WHERE they would drop children with no matching row.
    out.total = db.queryInt("SELECT COUNT(*) FROM child c WHERE " + where, countParams);
    for (const auto& r :
         db.query("SELECT c.id, c.child_no, c.name, cl.name, "
                  "SUM(CASE WHEN a.check_in_at <> '' THEN 1 ELSE 0 END), SUM(CASE WHEN a.check_out_at <> '' THEN 1 "
                  "ELSE 0 END), "
                  "SUM(CASE WHEN a.leave_type <> '' THEN 1 ELSE 0 END), SUM(CASE WHEN a.leave_type = '病假' THEN 1 "
                  "ELSE 0 END), "
                  "SUM(CASE WHEN a.leave_type = '事假' THEN 1 ELSE 0 END) "
                  "FROM child c LEFT JOIN class cl ON cl.id = c.class_id "
                  "LEFT JOIN attendance a ON a.child_id = c.id AND a.is_deleted = 0 AND a.att_date LIKE ? "
                  "WHERE " +
                      where + " GROUP BY c.id ORDER BY cl.id ASC, c.id ASC LIMIT ? OFFSET ?",
                  params))
        out.list.push_back(json{{"child_id", r.integer(0)},
                                {"child_no", r.text(1)},
                                {"child_name", r.text(2)},
                                {"class_name", r.text(3)},
                                {"attend_days", r.integer(4)},
                                {"check_out_days", r.integer(5)},
                                {"leave_days", r.integer(6)},
                                {"sick_days", r.integer(7)},
                                {"personal_days", r.integer(8)}});
    return out;
}

// Compares the endpoint's query with plainSummary over 5 months, 4 classes, 4 keywords and 5
// pages, 400 combinations. The months contain no % or _, because there the two differ:
// plainSummary reads a pattern, the other a literal prefix.
TEST_F(AttendanceRecords, SummaryIsThePlainFormForEveryFilter) {
    // Rows around the month's edges and dates this program never writes.
    const char* days[] = {"2026-02-28", "2026-03-01", "2026-03-15", "2026-03-31", "2026-04-01",  "2025-03-10",
                          "2026-03",    "2026-03-",   "2026-03-x",  "2026-030",   "2026-03-999", ""};
    // The counter runs over 72 pairs of child and day, and the divisors 2, 3, 5, 7 and 11 mix the
    // fields. Row 10 has a check-in and sick leave, row 22 is deleted, and row 35 divides by both
    // 5 and 7 and takes sick leave.
    int i = 0;
    for (std::int64_t child : {jia, yi, orphan, gone, left, bing})
        for (const char* day : days) {
            ++i;
            att(child, day, i % 2 == 0, i % 3 == 0, i % 5 == 0 ? "病假" : i % 7 == 0 ? "事假" : "", i % 11 == 0);
        }
    // These bring the live children to 35. Without a class or keyword filter, page 3 of size 16
    // then holds the last three, and page 9 of size 20 lies past the end: an empty list with the
    // total unchanged.
    for (int extra = 0; extra < 30; ++extra) addChild(s, extra % 2 ? sun : moon, "童" + std::to_string(extra));
    const std::pair<std::int64_t, std::int64_t> pages[] = {{1, 20}, {2, 7}, {1, 1}, {3, 16}, {9, 20}};
    for (const std::string month : {"2026-03", "2026-02", "2026-04", "2025-03", "2026-13"})
        for (std::int64_t classID : {std::int64_t{0}, sun, moon, std::int64_t{99}})
            for (const std::string keyword : {"", "甲", "SD00000", "%"})
                for (auto [page, size] : pages) {
                    const api::SummaryFilter f{classID, month, keyword};
                    const api::ListPage want = plainSummary(s.db(), f, page, size);
                    const api::ListPage got = api::queryAttendanceSummary(s.db(), f, page, size);
                    EXPECT_EQ(got.total, want.total) << month << " " << classID << " " << keyword << " " << page;
                    EXPECT_EQ(got.list, want.list) << month << " " << classID << " " << keyword << " " << page;
                }
}

TEST(MonthDays, TheDaysOfAMonthAsAHalfOpenRange) {
    // The upper end replaces the hyphen with the full stop, the very next byte, so in byte order
    // the range holds just the texts that begin with 2026-03-. Thus 2026-03-999 is inside, while
    // 2026-030 is outside because 0 sorts after the full stop.
    const api::PrefixRange march = api::monthDays("2026-03");
    EXPECT_EQ(march.from, "2026-03-");
    EXPECT_EQ(march.below, "2026-03.");
    EXPECT_EQ(api::monthDays("2026%03").from, "2026%03-");
    // The third argument is used when both bounds are empty. With one bound given, that bound
    // fills the other end, so the x in the next two lines does not appear.
    EXPECT_EQ(api::dayRangeOrToday("", "", "2026-03-04").from, "2026-03-04");
    EXPECT_EQ(api::dayRangeOrToday("2026-03-01", "", "x").to, "2026-03-01");
    EXPECT_EQ(api::dayRangeOrToday("", "2026-03-02", "x").from, "2026-03-02");
    EXPECT_EQ(api::dayRangeOrToday("2026-03-05", "2026-03-01", "x").from, "2026-03-05");  // never swapped
}

// Every daily list and roster keeps a teacher to its own class; the rosters
// and the batch answer "请选择班级", the lists 403.
TEST(DailyCare, TeachersKeepToTheirClass) {
    TestServer s;
    const std::int64_t a = addClass(s, "太阳班");
    const std::int64_t b = addClass(s, "月亮班");
    addTeacher(s, "t_sun", a);
    s.addUser("t_none", "secret123", "teacher");
    const std::string teacher = s.sessionFor("t_sun");
    const std::string none = s.sessionFor("t_none");
    const std::int64_t mine = addChild(s, a, "甲");
    const std::int64_t theirs = addChild(s, b, "乙");
    const std::string today = util::today();
    for (std::int64_t child : {mine, theirs}) {
        // Both children get a row in each table, so a list that ignored the class would return two
        // and fail the totals of 1 below.
        s.db().exec("INSERT INTO attendance (child_id, att_date, check_in_at) VALUES (?, ?, ?)",
                    {child, today, today + " 08:00:00"});
        s.db().exec("INSERT INTO morning_check (child_id, check_date) VALUES (?, ?)", {child, today});
    }
    const std::string other = "class_id=" + std::to_string(b);
    const json batch{{"class_id", b}, {"items", {{{"child_id", theirs}, {"checked", true}}}}};

    const struct {
        std::string path;  // GET, or POST of the batch when it starts with "POST "
        int status;
        const char* message;
    } cases[] = {
        {"/api/morning-checks/roster?" + other, 400, "请选择班级"},
        {"/api/attendance/roster?" + other, 400, "请选择班级"},
        {"POST /api/morning-checks/batch", 400, "请选择班级"},
        {"/api/morning-checks?" + other, 403, "当前账号未绑定班级，请联系园长"},
        {"/api/attendance?" + other, 403, "当前账号未绑定班级，请联系园长"},
        {"/api/attendance/summary?" + other, 403, "当前账号未绑定班级，请联系园长"},
    };
    // A teacher who names another class and a teacher with no class at all must get the same
    // answers, so the message about an unbound account is expected for t_sun too.
    for (const std::string& token : {teacher, none})
        for (const auto& tc : cases) {
            std::string path = tc.path;
            // The POST path has no question mark, so find gives npos and substr keeps the whole
            // path; there the class is left out of the body instead.
            if (token == none) path = path.substr(0, path.find('?'));  // asks for nothing in particular
            Reply r = path.starts_with("POST ")
                          ? s.post(path.substr(5), token == none ? json{{"items", batch["items"]}} : batch, token)
                          : s.get(path, token);
            EXPECT_EQ(r.status, tc.status) << path;
            EXPECT_EQ(r.code(), tc.status * 100) << path;
            EXPECT_EQ(r.message(), tc.message) << path;
        }
    EXPECT_EQ(s.db().queryInt("SELECT COUNT(*) FROM morning_check"), 2);
    EXPECT_EQ(logCount(s), 0);

    // Asking for all classes, or its own, a teacher gets its own class.
    for (const std::string& query : {std::string(""), "?class_id=" + std::to_string(a)}) {
        EXPECT_EQ(s.get("/api/morning-checks/roster" + query, teacher).data()["total"], 1) << query;
        EXPECT_EQ(s.get("/api/attendance/roster" + query, teacher).data()["total"], 1) << query;
        for (const char* list : {"/api/morning-checks", "/api/attendance", "/api/attendance/summary"}) {
            Reply r = s.get(list + query, teacher);
            EXPECT_EQ(r.data()["total"], 1) << list << query;
            EXPECT_EQ(r.data()["list"][0]["child_name"], "甲") << list << query;
        }
    }
}

}  // namespace
}  // namespace sd::test
