// The arrears report: one due sum for every child on the books, the month's
// valid payments against it, and the totals netted over all matching children.
#include "support/school.h"

namespace sd::test {
namespace {

// Inserts the row directly, not through the API, so that a test can set up states such as a voided
// payment. Returns the new id for later changes to the row.
std::int64_t pay(TestServer& s, std::int64_t childID, const std::string& period, std::int64_t amount, int voided = 0,
                 std::int64_t itemID = 1) {
    return s.db()
        .exec(
            "INSERT INTO payment (child_id, item_id, period, amount, method, paid_at, void) "
            "VALUES (?, ?, ?, ?, '现金', '2026-03-05', ?)",
            {childID, itemID, period, amount, voided})
        .lastInsertId;
}

class Arrears : public ::testing::Test {
protected:
    // The report should list over, owing and left, and leave out graduated and gone. Creation
    // order also fixes the child numbers: left comes first, so over is SD000002 and owing
    // SD000003, which the tests rely on.
    void SetUp() override {
        admin = s.sessionFor("admin");
        a = addClass(s, "太阳班");
        b = addClass(s, "月亮班");
        empty = addClass(s, "空班");
        // Listed in class order, then by id: b's child was created first.
        left = addChild(s, b, "赵离园", "离园");
        over = addChild(s, a, "王多交");
        owing = addChild(s, a, "李欠费");
        graduated = addChild(s, a, "孙毕业", "毕业");
        gone = addChild(s, a, "钱已删");
        // The row is only flagged, so payments can still refer to this child.
        s.db().exec("UPDATE child SET is_deleted = 1 WHERE id = ?", {gone});
    }
    Reply report(const std::string& query) { return s.get("/api/payments/arrears" + query, admin); }
    TestServer s;
    std::string admin;
    std::int64_t a = 0, b = 0, empty = 0, left = 0, over = 0, owing = 0, graduated = 0, gone = 0;
};

TEST_F(Arrears, MonthRule) {
    Reply now = report("");
    ASSERT_EQ(now.status, 200) << now.text;
    // Without a period the report takes the current month, the first seven characters of today's
    // date.
    EXPECT_EQ(now.data()["period"], util::today().substr(0, 7));
    EXPECT_EQ(report("?period=%202026-03%20").data()["period"], "2026-03");
    // Spaces around the month are trimmed, but the rest must be a four-digit year, a dash and 01
    // to 12, with nothing after it.
    for (const char* bad : {"2026-1", "2026-00", "2026-13", "2026/03", "202603", "2026-03-01"}) {
        Reply r = report(std::string("?period=") + bad);
        EXPECT_EQ(r.status, 400) << bad;
        EXPECT_EQ(r.message(), "月份格式不正确") << bad;
    }
    // Having a class does not help: a teacher is refused the report altogether.
    addTeacher(s, "t_sun", a);
    EXPECT_EQ(s.get("/api/payments/arrears", s.sessionFor("t_sun")).status, 403);
}

TEST_F(Arrears, EveryChildOnTheBooksOwesTheSeededSum) {
    Reply r = report("?period=2026-03");
    ASSERT_EQ(r.status, 200);
    const json& d = r.data();
    EXPECT_EQ(d["total"], 3);
    EXPECT_EQ(d["page"], 1);
    EXPECT_EQ(d["page_size"], 20);
    EXPECT_EQ(d["due_total"], 3 * 290000);
    EXPECT_EQ(d["paid_total"], 0);
    EXPECT_EQ(d["arrears_total"], 3 * 290000);
    EXPECT_EQ(d["refund_total"], 0);
    ASSERT_EQ(d["list"].size(), 3u);
    // Compares the whole row, so an added or renamed field fails here.
    EXPECT_EQ(d["list"][0], (json{{"child_id", over},
                                  {"child_no", "SD000002"},
                                  {"child_name", "王多交"},
                                  {"class_name", "太阳班"},
                                  {"status", "在园"},
                                  {"due", 290000},
                                  {"paid", 0},
                                  {"arrears", 290000},
                                  {"refund", 0}}));
    EXPECT_EQ(d["list"][1]["child_id"], owing);
    EXPECT_EQ(d["list"][2]["child_id"], left);  // "离园": listed and due
    EXPECT_EQ(d["list"][2]["status"], "离园");
    EXPECT_EQ(d["list"][2]["due"], 290000);
}

TEST_F(Arrears, PaymentsOfTheMonthNetAcrossChildren) {
    // Only three of these payments count. over has paid 200000 + 100000 = 300000 against 290000,
    // which leaves -10000; owing has paid 100000, which leaves 190000.
    pay(s, over, "2026-03", 200000);
    pay(s, over, "2026-03", 100000, 0, 2);  // any item counts against the one due sum
    pay(s, owing, "2026-03", 100000);
    pay(s, owing, "2026-03", 50000, 1);    // voided
    pay(s, owing, "2026-04", 190000);      // another month
    pay(s, gone, "2026-03", 290000);       // a deleted child
    pay(s, graduated, "2026-03", 290000);  // not on the books
    // The row is inserted and then flagged as deleted. Its odd amount of 7 would show in any sum
    // that counted it by mistake.
    s.db().exec("UPDATE payment SET is_deleted = 1 WHERE id = ?", {pay(s, owing, "2026-03", 7)});

    // arrearsTotal is netted before it is clamped. For class a 580000 is due and 400000 paid, so
    // the total is 180000: the 10000 that over paid too much lowers the 190000 of owing. A
    // class_id that is not a number filters nothing, while an empty class gives no rows and zero
    // sums.
    const struct {
        std::string query;
        std::vector<std::int64_t> children;
        std::vector<std::int64_t> arrears;
        std::int64_t paid, arrearsTotal;
    } cases[] = {
        {"", {over, owing, left}, {-10000, 190000, 290000}, 400000, 3 * 290000 - 400000},
        {"&keyword=王多交", {over}, {-10000}, 300000, 0},  // overpaid alone: clamped at 0
        {"&keyword=SD000003", {owing}, {190000}, 100000, 190000},
        {"&class_id=" + std::to_string(a), {over, owing}, {-10000, 190000}, 400000, 180000},
        {"&class_id=" + std::to_string(empty), {}, {}, 0, 0},
        {"&class_id=abc", {over, owing, left}, {-10000, 190000, 290000}, 400000, 3 * 290000 - 400000},
        {"&keyword=孙毕业", {}, {}, 0, 0},
    };
    for (const auto& tc : cases) {
        Reply r = report("?period=2026-03" + tc.query);
        ASSERT_EQ(r.status, 200) << tc.query;
        std::vector<std::int64_t> children, arrears;
        for (const auto& row : r.data()["list"]) {
            children.push_back(row["child_id"]);
            arrears.push_back(row["arrears"]);
            // A single row may go below zero; only the total stops at 0.
            EXPECT_EQ(row["arrears"], row["due"].get<std::int64_t>() - row["paid"].get<std::int64_t>());
        }
        EXPECT_EQ(children, tc.children) << tc.query;
        EXPECT_EQ(arrears, tc.arrears) << tc.query;
        EXPECT_EQ(r.data()["total"], tc.children.size()) << tc.query;
        EXPECT_EQ(r.data()["due_total"], tc.children.size() * 290000) << tc.query;
        EXPECT_EQ(r.data()["paid_total"], tc.paid) << tc.query;
        EXPECT_EQ(r.data()["arrears_total"], tc.arrearsTotal) << tc.query;
    }

    // The totals cover every page.
    Reply second = report("?period=2026-03&page=2&page_size=2");
    // Three children in pages of two leave one row here, yet the sums asserted below are those of
    // all three.
    EXPECT_EQ(second.data()["list"].size(), 1u);
    EXPECT_EQ(second.data()["list"][0]["child_id"], left);
    EXPECT_EQ(second.data()["total"], 3);
    EXPECT_EQ(second.data()["paid_total"], 400000);
}

TEST_F(Arrears, DueFollowsTheLiveItemsForEveryMonth) {
    pay(s, over, "2020-01", 100000);
    // A changed default amount changes past months too.
    ASSERT_EQ(
        s.put("/api/fee-items/1", json{{"name", "保育费"}, {"default_amount", 200000}, {"sort", 1}}, admin).status,
        200);
    Reply past = report("?period=2020-01&keyword=王多交");
    // Item 1 was 180000 of the 290000, so the other items make 110000. With the new amount the sum
    // is 200000 + 110000 = 310000, and after the 100000 paid 210000 is left.
    EXPECT_EQ(past.data()["list"][0]["due"], 310000);
    EXPECT_EQ(past.data()["list"][0]["arrears"], 210000);

    // No live items: nothing is due and any payment is an overpayment.
    s.db().exec("UPDATE fee_item SET is_deleted = 1");
    Reply none = report("?period=2020-01");
    EXPECT_EQ(none.data()["list"][0]["due"], 0);
    // 0 due less 100000 paid stays negative in the row, while the total below is held at 0.
    EXPECT_EQ(none.data()["list"][0]["arrears"], -100000);
    EXPECT_EQ(none.data()["due_total"], 0);
    EXPECT_EQ(none.data()["arrears_total"], 0);
    // A deleted class still names its children's class.
    s.db().exec("UPDATE class SET is_deleted = 1 WHERE id = ?", {b});
    // The third row is left, the only listed child of class b.
    EXPECT_EQ(report("?period=2020-01").data()["list"][2]["class_name"], "月亮班");
}

}  // namespace
}  // namespace sd::test
