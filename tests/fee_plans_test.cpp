// Fee plans: "选报" items owed only inside a child's enrolment, refunds for
// leave days, and the arrears report built on both; without a plan the
// report is the plain one (every child owes every live item).
#include "support/school.h"
#include "support/workbook_reader.h"

namespace sd::test {
namespace {

// The three ids and their amounts are those of items already in a new test database, so the tests
// here hold only while those items keep their ids and default amounts. Money is counted in fen:
// 30000 is 300.00 元.
constexpr std::int64_t kBus = 3;    // 校车费 30000
constexpr std::int64_t kMeals = 2;  // 伙食费 60000
constexpr std::int64_t kClubs = 4;  // 兴趣班 20000
// What a child owes when each of the five items applies. Bus, meals and clubs make up 110000 of
// it, which leaves 180000 for items 1 and 5 together. Expected dues below are derived by
// subtracting from this sum.
constexpr std::int64_t kAll = 290000;

// Writes the row directly, past the API's checks. The item is always 1, because the report sets a
// child's payments of the month against the whole due and not against single items. The fixed
// paid_at doesn't matter either: period decides which month a payment counts for.
void pay(TestServer& s, std::int64_t childID, const std::string& period, std::int64_t amount, int voided = 0) {
    s.db().exec(
        "INSERT INTO payment (child_id, item_id, period, amount, method, paid_at, void) "
        "VALUES (?, 1, ?, ?, '现金', '2026-03-05', ?)",
        {childID, period, amount, voided});
}

// Days of leave (or, with an empty type, plain attendance) from day 1 on.
void attend(TestServer& s, std::int64_t childID, const std::string& month, int days, const std::string& leave,
            int firstDay = 1) {
    // The days run from firstDay to firstDay + days - 1, so a call with 4 days from day 20 writes
    // the 20th to the 23rd. Nothing checks the length of the month; the caller must stay inside
    // it.
    for (int d = firstDay; d < firstDay + days; ++d) {
        char date[16];
        // Days are padded to two digits, giving dates such as 2026-03-02. A test below picks out a
        // single day by that exact text.
        std::snprintf(date, sizeof date, "%s-%02d", month.c_str(), d);
        s.db().exec("INSERT INTO attendance (child_id, att_date, leave_type) VALUES (?, ?, ?)",
                    {childID, std::string(date), leave});
    }
}

// googletest builds a new fixture for each test, so each one starts with its own server and these
// five children. The arrears report lists four of them: the graduate is left out, while the child
// with status "离园" stays in. Totals in the tests therefore count four children.
class FeePlans : public ::testing::Test {
protected:
    void SetUp() override {
        admin = s.sessionFor("admin");
        a = addClass(s, "太阳班");
        b = addClass(s, "月亮班");
        ann = addChild(s, a, "安安");
        bo = addChild(s, a, "波波");
        cai = addChild(s, b, "菜菜", "离园");
        dou = addChild(s, b, "豆豆");
        // The id isn't kept because no expected row names this child. If the report did list it,
        // the totals checked below would be too high by one child's due.
        addChild(s, b, "孙毕业", "毕业");
    }
    // The refund is in fen per leave day. The reply is returned unchecked, so callers assert the
    // status themselves; otherwise a refused plan would show up later as a puzzling wrong amount.
    Reply plan(std::int64_t item, const std::string& scope, std::int64_t refund) {
        return s.put("/api/fee-plans/" + std::to_string(item), json{{"scope", scope}, {"daily_refund", refund}}, admin);
    }
    // An empty until leaves the enrolment without an end month. Enrolling a child again for the
    // same item replaces its months, which the tests use to shorten a running enrolment.
    Reply enrol(std::int64_t item, std::vector<std::int64_t> ids, const std::string& from,
                const std::string& until = "") {
        return s.post("/api/fee-plans/" + std::to_string(item) + "/enrolments",
                      json{{"child_ids", ids}, {"from_month", from}, {"until_month", until}}, admin);
    }
    // The large page size puts all the children of a test on one page, so callers can look at the
    // whole list. The query is appended after "&" and must come without one.
    json arrears(const std::string& query) {
        Reply r = s.get("/api/payments/arrears?page_size=200&" + query, admin);
        // EXPECT is used because googletest's ASSERT macros return from the function without a
        // value and so can't be used in one that returns json.
        EXPECT_EQ(r.status, 200) << r.text;
        return r.data();
    }
    // child id -> due of the month
    std::map<std::int64_t, std::int64_t> dues(const std::string& period) {
        // Callers read the map with operator[], so a child missing from the report appears as a
        // due of 0 and fails the comparison with the expected amount.
        std::map<std::int64_t, std::int64_t> out;
        // The report is held in a variable because the loop refers into it; looping over a part of
        // the returned temporary would leave the reference dangling.
        const json report = arrears("period=" + period);
        for (const json& row : report["list"])
            out[row["child_id"].get<std::int64_t>()] = row["due"].get<std::int64_t>();
        return out;
    }
    TestServer s;
    std::string admin;
    std::int64_t a = 0, b = 0, ann = 0, bo = 0, cai = 0, dou = 0;
};

// The report as the plain rule computes it, in plain SQL: every listed child
// owes the sum of the live items; payments of the month count against it.
json plainReport(TestServer& s, const std::string& period, std::int64_t classID, const std::string& keyword) {
    // One amount serves each child, since the plain rule knows no differences between them.
    // Nothing in this function reads fee_plan, fee_enrolment or attendance, which makes it an
    // independent yardstick for the API.
    const std::int64_t due =
        s.db().queryInt("SELECT IFNULL(SUM(default_amount), 0) FROM fee_item WHERE is_deleted = 0");
    json rows = json::array();
    std::int64_t paidTotal = 0;
    // A class id of 0 or an empty keyword switches its own condition off, so one statement covers
    // each filter combination; that is why both are bound several times. Voided and deleted
    // payments don't count as paid. The LEFT JOIN keeps a child whose class has no row, with an
    // empty class name.
    for (const auto& r :
         s.db().query("SELECT c.id, c.child_no, c.name, IFNULL(cl.name, '') AS cn, c.status, "
                      "(SELECT IFNULL(SUM(amount), 0) FROM payment WHERE child_id = c.id AND period = ? AND void = 0 "
                      "AND is_deleted = 0) AS paid FROM child c LEFT JOIN class cl ON cl.id = c.class_id "
                      "WHERE c.is_deleted = 0 AND c.status IN ('在园', '离园') AND (? = 0 OR c.class_id = ?) "
                      "AND (? = '' OR instr(c.name, ?) > 0 OR instr(c.child_no, ?) > 0) ORDER BY c.class_id, c.id",
                      {period, classID, classID, keyword, keyword, keyword})) {
        const std::int64_t paid = r.integer("paid");
        paidTotal += paid;
        // A row's arrears may be negative: a child who owes 290000 and paid 400000 shows -110000.
        rows.push_back(json{{"child_id", r.integer("id")},
                            {"child_no", r.text("child_no")},
                            {"child_name", r.text("name")},
                            {"class_name", r.text("cn")},
                            {"status", r.text("status")},
                            {"due", due},
                            {"paid", paid},
                            {"arrears", due - paid}});
    }
    // The count is cast to a signed type so that the subtraction below can go under zero before it
    // is raised to 0. The total works on sums, so one child's overpayment lowers what the others
    // owe in it.
    const std::int64_t dueTotal = static_cast<std::int64_t>(rows.size()) * due;
    return json{{"list", rows},
                {"total", rows.size()},
                {"due_total", dueTotal},
                {"paid_total", paidTotal},
                {"arrears_total", std::max<std::int64_t>(0, dueTotal - paidTotal)}};
}

// Compares the API with plainReport for 4 months, 3 class filters and 3 keywords, 36 combinations.
// The data includes the cases where the two could drift apart: an exact payment, a voided one, an
// overpayment, leave days and an enrolment.
TEST_F(FeePlans, WithoutAPlanTheReportIsThePlainOne) {
    pay(s, ann, "2026-03", 290000);
    // Of these two payments only the first counts, as the second is voided: 290000 - 100000 leaves
    // 190000 in arrears.
    pay(s, bo, "2026-03", 100000);
    pay(s, bo, "2026-03", 50000, 1);
    pay(s, cai, "2026-04", 400000);
    pay(s, dou, "2026-10", 10000);
    // Leave days and enrolments do nothing while every item is "全员" without a refund.
    attend(s, ann, "2026-03", 5, "病假");
    attend(s, cai, "2026-04", 3, "事假");
    s.db().exec("INSERT INTO fee_enrolment (item_id, child_id, from_month) VALUES (3, ?, '2026-01')", {bo});
    ASSERT_EQ(plan(kMeals, "全员", 0).status, 200);  // a plan row that changes nothing
    // This item gets its plan row directly, the meals got theirs through the API. Both rows hold
    // what an item without a row is treated as, so the report must not move.
    s.db().exec("INSERT INTO fee_plan (item_id, scope, daily_refund) VALUES (1, '全员', 0)");

    for (const char* period : {"2026-03", "2026-04", "2026-10", "2027-01"})
        for (std::int64_t cls : {std::int64_t{0}, a, b})
            for (const char* keyword : {"", "波", "SD000004"}) {
                const json want = plainReport(s, period, cls, keyword);
                // Not const, because the refund field is taken out of its rows below.
                json got = arrears(std::string("period=") + period + "&class_id=" + std::to_string(cls) +
                                   "&keyword=" + keyword);
                const std::string what = std::string(period) + " " + std::to_string(cls) + " " + keyword;
                EXPECT_EQ(got["refund_total"], 0) << what;
                // plainReport has no refund field. It is checked to be 0 and then removed, so that
                // the two lists can be compared as a whole, row order and each other field
                // included.
                for (json& row : got["list"]) {
                    EXPECT_EQ(row["refund"], 0) << what;
                    row.erase("refund");
                }
                for (const char* key : {"list", "total", "due_total", "paid_total", "arrears_total"})
                    EXPECT_EQ(got[key], want[key]) << what << " " << key;
            }
}

// Covers the life of an enrolment: its first and last month, an open end, a shortened range, a
// change of scope there and back, and withdrawal.
TEST_F(FeePlans, AChosenItemIsOwedOnlyInsideTheEnrolment) {
    ASSERT_EQ(plan(kBus, "选报", 0).status, 200);
    ASSERT_EQ(enrol(kBus, {ann}, "2026-10", "2027-03").status, 200);
    ASSERT_EQ(enrol(kBus, {bo, bo}, "2026-12").status, 200);  // a name twice counts once
    const std::int64_t rest = kAll - 30000;
    // Both end months belong to the enrolment. For 2026-10 to 2027-03 the bus is owed in those two
    // months, but not in 2026-09 or 2027-04. An enrolment without an end still applies in 2035-01.
    const struct {
        const char* period;
        std::int64_t ann, bo;
    } cases[] = {
        {"2026-09", rest, rest}, {"2026-10", kAll, rest}, {"2026-12", kAll, kAll},
        {"2027-03", kAll, kAll}, {"2027-04", rest, kAll}, {"2035-01", rest, kAll},
    };
    for (const auto& tc : cases) {
        auto due = dues(tc.period);
        EXPECT_EQ(due[ann], tc.ann) << tc.period;
        EXPECT_EQ(due[bo], tc.bo) << tc.period;
        EXPECT_EQ(due[cai], rest) << tc.period;
        const json r = arrears(std::string("period=") + tc.period);
        // The two children who never enrolled add 260000 each. For 2026-10 that gives 290000 +
        // 260000 + 520000 = 1070000.
        EXPECT_EQ(r["due_total"], tc.ann + tc.bo + 2 * rest) << tc.period;
    }

    // The child leaves in January: the enrolment is cut there, the "全员"
    // items stay due while the child is on the books.
    ASSERT_EQ(enrol(kBus, {bo}, "2026-12", "2027-01").status, 200);
    // The status change alone doesn't end what is owed for the bus. It is the enrolment just
    // saved, ending in 2027-01, that does so by replacing the earlier open one.
    s.db().exec("UPDATE child SET status = '离园' WHERE id = ?", {bo});
    EXPECT_EQ(dues("2027-01")[bo], kAll);
    EXPECT_EQ(dues("2027-02")[bo], rest);

    // Back to "全员": every child owes it again; the enrolments are kept.
    ASSERT_EQ(plan(kBus, "全员", 0).status, 200);
    // 2026-09 lies before this child's first enrolled month, so the full amount shows that the
    // enrolment is ignored under "全员". After the change back, the stored months apply again
    // without a new enrolment.
    EXPECT_EQ(dues("2026-09")[ann], kAll);
    ASSERT_EQ(plan(kBus, "选报", 0).status, 200);
    EXPECT_EQ(dues("2026-11")[ann], kAll);

    // Withdrawn: owed in no month.
    ASSERT_EQ(s.post("/api/fee-plans/3/enrolments/remove", json{{"child_ids", {ann}}}, admin).status, 200);
    EXPECT_EQ(dues("2026-11")[ann], rest);
}

// Follows the same refunds through the arrears report, the refund list, its paging and the
// workbook, so the four can't disagree unnoticed.
TEST_F(FeePlans, LeaveDaysGiveBackAtMostTheItemsAmount) {
    ASSERT_EQ(plan(kMeals, "全员", 2000).status, 200);  // 20 元 a day, 600 元 a month
    ASSERT_EQ(plan(kClubs, "选报", 1000).status, 200);  // only the enrolled get it back
    ASSERT_EQ(enrol(kClubs, {bo}, "2026-01").status, 200);
    attend(s, bo, "2026-03", 2, "病假");
    attend(s, bo, "2026-03", 1, "事假", 10);
    attend(s, bo, "2026-03", 4, "", 20);    // days present give nothing
    attend(s, cai, "2026-03", 31, "病假");  // 31 × 20 元 is above 600 元
    attend(s, dou, "2026-03", 2, "病假");
    attend(s, dou, "2026-04", 5, "事假");  // another month
    // The child had the 1st and the 2nd as leave. With the 2nd deleted one day remains, worth 2000
    // fen.
    s.db().exec("UPDATE attendance SET is_deleted = 1 WHERE child_id = ? AND att_date = '2026-03-02'", {dou});
    attend(s, ann, "2026-02", 3, "病假");

    const std::int64_t rest = kAll - 20000;  // without 兴趣班
    // Due is already net of the refund. For the enrolled child it is 290000 - 3 × 2000 - 3 × 1000
    // = 281000; for the capped one 270000 - 60000 = 210000.
    const struct {
        std::int64_t child, refund, due;
    } cases[] = {
        {ann, 0, rest},                          // no leave this month
        {bo, 3 * 2000 + 3 * 1000, kAll - 9000},  // both items, three days
        {cai, 60000, rest - 60000},              // capped at the meal fee
        {dou, 2000, rest - 2000},                // the deleted day does not count
    };
    const json r = arrears("period=2026-03");
    std::int64_t refunds = 0, due = 0;
    for (const auto& tc : cases) {
        // Rows are found by child id, so this part doesn't depend on the order of the report. The
        // assertion that follows must come before the iterator is dereferenced.
        const auto row =
            std::find_if(r["list"].begin(), r["list"].end(), [&](const json& x) { return x["child_id"] == tc.child; });
        ASSERT_NE(row, r["list"].end());
        EXPECT_EQ((*row)["refund"], tc.refund) << tc.child;
        EXPECT_EQ((*row)["due"], tc.due) << tc.child;
        // Nobody has paid for March yet, so arrears equal the due.
        EXPECT_EQ((*row)["arrears"], tc.due) << tc.child;
        refunds += tc.refund;
        due += tc.due;
    }
    EXPECT_EQ(r["refund_total"], refunds);
    EXPECT_EQ(r["due_total"], due);
    EXPECT_EQ(r["arrears_total"], due);

    // The refund list: one row per child and refunded item, by class then child.
    Reply list = s.get("/api/fee-refunds?period=2026-03", admin);
    ASSERT_EQ(list.status, 200) << list.text;
    std::vector<std::tuple<std::int64_t, std::string, std::int64_t, std::int64_t, std::int64_t>> rows;
    for (const json& x : list.data()["list"])
        rows.emplace_back(x["child_id"], x["item_name"], x["sick_days"], x["personal_days"], x["refund"]);
    // Sick and personal days are counted apart but refunded at the same rate. The 31 days are
    // shown in full although the money is capped at 60000, and days of attendance without a leave
    // type appear in neither count. The child without leave in March has no row.
    EXPECT_EQ(rows, (decltype(rows){{bo, "伙食费", 2, 1, 6000},
                                    {bo, "兴趣班", 2, 1, 3000},
                                    {cai, "伙食费", 31, 0, 60000},
                                    {dou, "伙食费", 1, 0, 2000}}));
    EXPECT_EQ(list.data()["total"], 4);
    EXPECT_EQ(list.data()["refund_total"], refunds);
    EXPECT_EQ(list.data()["period"], "2026-03");
    Reply classB =
        s.get("/api/fee-refunds?period=2026-03&class_id=" + std::to_string(b) + "&page_size=1&page=2", admin);
    // The total and the refund sum cover the whole class, 60000 + 2000, although the page asked
    // for holds a single row. Page 2 is the second child's row.
    EXPECT_EQ(classB.data()["total"], 2);
    EXPECT_EQ(classB.data()["refund_total"], 62000);
    EXPECT_EQ(classB.data()["list"][0]["child_id"], dou);
    EXPECT_EQ(s.get("/api/fee-refunds?period=2026-3", admin).message(), "月份格式不正确");

    // Paid in full after the refund: nothing owed, and the totals follow.
    pay(s, cai, "2026-03", rest - 60000);
    // Within the class, the child who paid comes first by id. The other one still owes 268000, so
    // the due total is 210000 + 268000 = 478000 even though the first child is settled.
    const json after = arrears("period=2026-03&class_id=" + std::to_string(b));
    EXPECT_EQ(after["list"][0]["arrears"], 0);
    EXPECT_EQ(after["paid_total"], rest - 60000);
    EXPECT_EQ(after["due_total"], rest - 60000 + rest - 2000);

    // The export: the list's rows, money in yuan.
    Reply book = s.get("/api/exports/fee-refunds?period=2026-03", admin);
    ASSERT_EQ(book.status, 200);
    const json wb = readWorkbook(book.text);
    // One heading row and the four refunds. Rows 1 and 2 belong to the child with two refunded
    // items, which puts the capped refund in row 3.
    ASSERT_EQ(wb["rows"].size(), 5u);
    EXPECT_EQ(wb["rows"][0][8]["v"], "退费金额(元)");
    EXPECT_EQ(wb["rows"][3][2]["v"], "菜菜");
    EXPECT_EQ(wb["rows"][3][8]["v"], "600.00");
    EXPECT_EQ(lastLog(s), (std::vector<std::string>{"收费管理", "导出", "退费明细", "2026-03 共 4 条"}));
}

// Adds up four pages of one row each, one per listed child, and expects the totals of the full
// report to match.
TEST_F(FeePlans, TotalsCoverEveryPage) {
    ASSERT_EQ(plan(kBus, "选报", 0).status, 200);
    ASSERT_EQ(plan(kMeals, "全员", 2500).status, 200);
    ASSERT_EQ(enrol(kBus, {ann, dou}, "2026-01").status, 200);
    attend(s, dou, "2026-05", 3, "病假");
    attend(s, bo, "2026-05", 1, "事假");
    pay(s, ann, "2026-05", 400000);
    std::int64_t due = 0, refund = 0;
    for (int page = 1; page <= 4; ++page) {
        Reply r = s.get("/api/payments/arrears?period=2026-05&page_size=1&page=" + std::to_string(page), admin);
        for (const json& row : r.data()["list"]) {
            due += row["due"].get<std::int64_t>();
            refund += row["refund"].get<std::int64_t>();
        }
    }
    const json all = arrears("period=2026-05");
    EXPECT_EQ(all["due_total"], due);
    EXPECT_EQ(all["refund_total"], refund);
    EXPECT_EQ(refund, 3 * 2500 + 2500);
    // Two children owe 290000 and two 260000, less 10000 refunded: 1090000. The payment of 400000
    // exceeds that child's own due, and the excess still lowers the total arrears, to 690000.
    EXPECT_EQ(due, 2 * kAll + 2 * (kAll - 30000) - refund);
    EXPECT_EQ(all["arrears_total"], due - 400000);
}

// The cases run one after another against the same database, so the row and log counts at the end
// catch any case that wrote something.
TEST_F(FeePlans, RefusalsChangeNothing) {
    const std::int64_t gone = addChild(s, a, "已删除");
    s.db().exec("UPDATE child SET is_deleted = 1 WHERE id = ?", {gone});
    s.db().exec("UPDATE fee_item SET is_deleted = 1 WHERE id = 5");
    const std::int64_t logs = logCount(s);

    // The upper limit of 1000000 元 is 100000000 fen, hence 100000001 as the first refused value. A
    // deleted item and an id that isn't a number get the same 404 as an unknown one.
    const struct {
        std::string method, path;
        json body;
        int status;
        const char* message;
    } cases[] = {
        {"PUT", "/api/fee-plans/3", {{"scope", "部分"}, {"daily_refund", 0}}, 400, "收费范围需为“全员”或“选报”"},
        {"PUT", "/api/fee-plans/3", {{"daily_refund", 0}}, 400, "收费范围需为“全员”或“选报”"},
        {"PUT",
         "/api/fee-plans/3",
         {{"scope", "选报"}, {"daily_refund", -1}},
         400,
         "每日退费金额需在 0—1000000 元之间"},
        {"PUT",
         "/api/fee-plans/3",
         {{"scope", "选报"}, {"daily_refund", 100000001}},
         400,
         "每日退费金额需在 0—1000000 元之间"},
        {"PUT", "/api/fee-plans/3", {{"scope", "选报"}, {"daily_refund", 2.5}}, 400, "参数格式不正确"},
        {"PUT", "/api/fee-plans/5", {{"scope", "选报"}, {"daily_refund", 0}}, 404, "收费项目不存在"},
        {"PUT", "/api/fee-plans/abc", {{"scope", "选报"}, {"daily_refund", 0}}, 404, "收费项目不存在"},
        {"POST", "/api/fee-plans/3/enrolments", {{"from_month", "2026-09"}}, 400, "请选择幼儿"},
        {"POST",
         "/api/fee-plans/3/enrolments",
         {{"child_ids", {ann}}, {"from_month", "2026-9"}},
         400,
         "请选择正确的起始月份"},
        {"POST",
         "/api/fee-plans/3/enrolments",
         {{"child_ids", {ann}}, {"from_month", "2026-09"}, {"until_month", "2027/01"}},
         400,
         "请选择正确的结束月份"},
        {"POST",
         "/api/fee-plans/3/enrolments",
         {{"child_ids", {ann}}, {"from_month", "2026-09"}, {"until_month", "2026-08"}},
         400,
         "结束月份不能早于起始月份"},
        {"POST",
         "/api/fee-plans/3/enrolments",
         {{"child_ids", "1,2"}, {"from_month", "2026-09"}},
         400,
         "参数格式不正确"},
        {"POST",
         "/api/fee-plans/9/enrolments",
         {{"child_ids", {ann}}, {"from_month", "2026-09"}},
         404,
         "收费项目不存在"},
        {"POST",
         "/api/fee-plans/1/enrolments",
         {{"child_ids", {ann}}, {"from_month", "2026-09"}},
         400,
         "该收费项目为全员收费，请先将收费范围设为选报"},
        {"POST",
         "/api/fee-plans/3/enrolments",
         {{"child_ids", {ann, gone}}, {"from_month", "2026-09"}},
         400,
         "所选幼儿不存在"},
        {"POST",
         "/api/fee-plans/3/enrolments",
         {{"child_ids", {ann, 999}}, {"from_month", "2026-09"}},
         400,
         "所选幼儿不存在"},
        {"POST", "/api/fee-plans/3/enrolments/remove", {{"child_ids", json::array()}}, 400, "请选择幼儿"},
        {"POST", "/api/fee-plans/3/enrolments/remove", {{"child_ids", {bo}}}, 400, "所选幼儿未报名该收费项目"},
        {"POST", "/api/fee-plans/3/enrolments/remove", {{"child_ids", {999}}}, 400, "所选幼儿不存在"},
        {"GET", "/api/fee-plans/children/999", nullptr, 404, "幼儿档案不存在"},
        {"GET", "/api/fee-plans/99/enrolments", nullptr, 404, "收费项目不存在"},
    };
    // The item is "选报" for the enrolment cases (after the first refusals).
    s.db().exec("INSERT INTO fee_plan (item_id, scope, daily_refund) VALUES (3, '选报', 0)");
    // The plan row for item 3 is already in place when the loop starts, so its enrolment cases get
    // past the scope check. Item 1 has no plan and is therefore refused as "全员".
    for (const auto& tc : cases) {
        Reply r = tc.method == "PUT"   ? s.put(tc.path, tc.body, admin)
                  : tc.method == "GET" ? s.get(tc.path, admin)
                                       : s.post(tc.path, tc.body, admin);
        EXPECT_EQ(r.status, tc.status) << tc.path << " " << tc.body;
        EXPECT_EQ(r.message(), tc.message) << tc.path << " " << tc.body;
    }
    EXPECT_EQ(s.postRaw("/api/fee-plans/3/enrolments", "[1]", admin).message(), "参数格式不正确");
    // Two of the cases name a valid child next to a deleted or unknown one. The empty table shows
    // that such a list is refused as a whole and not applied in part.
    EXPECT_EQ(s.db().queryInt("SELECT COUNT(*) FROM fee_enrolment"), 0);
    EXPECT_EQ(s.db().queryInt("SELECT COUNT(*) FROM fee_plan"), 1);
    EXPECT_EQ(logCount(s), logs);
}

TEST_F(FeePlans, EachChangeWritesOneLogEntry) {
    std::int64_t logs = logCount(s);
    ASSERT_EQ(plan(kMeals, "全员", 2000).status, 200);
    EXPECT_EQ(lastLog(s), (std::vector<std::string>{"收费管理", "修改", "伙食费", "收费范围 全员，每日退费 20.00 元"}));
    // The expected count is raised first and then compared, so each such line stands for exactly
    // one new entry.
    EXPECT_EQ(logCount(s), ++logs);
    ASSERT_EQ(plan(kMeals, "全员", 2000).status, 200);  // unchanged: nothing to log
    EXPECT_EQ(logCount(s), logs);

    ASSERT_EQ(plan(kBus, "选报", 0).status, 200);
    EXPECT_EQ(lastLog(s)[3], "收费范围 选报，每日退费 0.00 元");
    Reply r = enrol(kBus, {bo, ann}, "2026-10", "2027-03");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.data()["count"], 2);
    // The entry names the children in a different order from the request, which listed the second
    // one first.
    EXPECT_EQ(lastLog(s),
              (std::vector<std::string>{"收费管理", "报名", "校车费", "报名 安安、波波（2026-10 至 2027-03）"}));
    ASSERT_EQ(enrol(kBus, {dou}, "2026-11").status, 200);
    EXPECT_EQ(lastLog(s)[3], "报名 豆豆（2026-11 起）");
    // One of the two children isn't enrolled. The request still succeeds and the entry names just
    // the child who was; it is refused when none of the children is enrolled.
    ASSERT_EQ(s.post("/api/fee-plans/3/enrolments/remove", json{{"child_ids", {ann, cai}}}, admin).status, 200);
    EXPECT_EQ(lastLog(s), (std::vector<std::string>{"收费管理", "退出", "校车费", "退出 安安"}));
    // Four entries since the last count: the bus plan, two enrolments and the withdrawal.
    logs += 4;
    EXPECT_EQ(logCount(s), logs);

    // Many children are named up to ten, then counted.
    std::vector<std::int64_t> many;
    for (int i = 0; i < 12; ++i) many.push_back(addChild(s, a, "童" + std::to_string(i)));
    ASSERT_EQ(enrol(kBus, many, "2026-09").status, 200);
    // The number after the ten names is that of the whole group, 12, not of the two left unnamed.
    EXPECT_EQ(lastLog(s)[3], "报名 童0、童1、童2、童3、童4、童5、童6、童7、童8、童9等 12 名幼儿（2026-09 起）");

    // What the screens read: the plans, an item's enrolments, a child's items.
    Reply plans = s.get("/api/fee-plans", admin);
    ASSERT_EQ(plans.data().size(), 5u);
    EXPECT_EQ(plans.data()[2]["scope"], "选报");
    EXPECT_EQ(plans.data()[1]["daily_refund"], 2000);
    Reply list = s.get("/api/fee-plans/3/enrolments?class_id=" + std::to_string(a), admin);
    // The twelve new children and the one enrolled before them. The withdrawn child no longer
    // counts, and the remaining enrolment belongs to the other class.
    EXPECT_EQ(list.data()["total"], 13);
    EXPECT_EQ(list.data()["list"][0]["child_name"], "波波");
    EXPECT_EQ(list.data()["list"][0]["from_month"], "2026-10");
    EXPECT_EQ(list.data()["list"][0]["until_month"], "2027-03");
    Reply mine = s.get("/api/fee-plans/children/" + std::to_string(bo), admin);
    ASSERT_EQ(mine.status, 200);
    std::vector<std::string> names;
    for (const json& item : mine.data()["items"]) names.push_back(item["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"保育费", "伙食费", "校车费", "兴趣班", "代收代付"}));
    EXPECT_EQ(mine.data()["items"][2]["until_month"], "2027-03");
    // Without an enrolment the bus drops out of the child's items, leaving the four that are "全员".
    EXPECT_EQ(s.get("/api/fee-plans/children/" + std::to_string(ann), admin).data()["items"].size(), 4u);
}

// The teacher is assigned to the class of the child asked for, so the refusal holds even for a
// child of the teacher's own class.
TEST_F(FeePlans, TeachersAreRefusedEverywhere) {
    addTeacher(s, "t_sun", a);
    const std::string teacher = s.sessionFor("t_sun");
    const std::int64_t logs = logCount(s);
    for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
             {"GET", "/api/fee-plans"},
             {"PUT", "/api/fee-plans/3"},
             {"GET", "/api/fee-plans/3/enrolments"},
             {"POST", "/api/fee-plans/3/enrolments"},
             {"POST", "/api/fee-plans/3/enrolments/remove"},
             {"GET", "/api/fee-plans/children/" + std::to_string(ann)},
             {"GET", "/api/fee-refunds"},
             {"GET", "/api/exports/fee-refunds"},
         }) {
        // One body carries the fields of the plan, enrolment and withdrawal requests. Item 3 has
        // no plan here, so an enrolment by the principal would be a 400; the 403 shows that the
        // role is judged first.
        const json body{{"scope", "选报"}, {"daily_refund", 0}, {"child_ids", {ann}}, {"from_month", "2026-01"}};
        Reply r = method == "GET"   ? s.get(path, teacher)
                  : method == "PUT" ? s.put(path, body, teacher)
                                    : s.post(path, body, teacher);
        EXPECT_EQ(r.status, 403) << path;
    }
    EXPECT_EQ(s.db().queryInt("SELECT COUNT(*) FROM fee_plan"), 0);
    EXPECT_EQ(s.db().queryInt("SELECT COUNT(*) FROM fee_enrolment"), 0);
    EXPECT_EQ(logCount(s), logs);
}

}  // namespace
}  // namespace sd::test
