// The kindergarten's information and receipts for payments: numbering,
// reprints, voided payments, a child's month on one receipt, the log.
#include <set>

#include "support/school.h"
#include "util/clock.h"

namespace sd::test {
namespace {

// Address and phone may be empty; the name alone is enough to save and to print receipts.
json info(const std::string& name, const std::string& address = "", const std::string& phone = "") {
    return json{{"name", name}, {"address", address}, {"phone", phone}};
}

// Inserts the payment directly. Amounts are in fen, so 180000 is 1800.00 yuan. A voided payment
// also gets a reason, which its receipt must repeat.
std::int64_t pay(TestServer& s, std::int64_t child, std::int64_t item, const std::string& period, std::int64_t fen,
                 int voided = 0) {
    return s.db()
        .exec(
            "INSERT INTO payment (child_id, item_id, period, amount, method, paid_at, operator, void, void_reason, "
            "created_at, updated_at) VALUES (?, ?, ?, ?, '微信', '2026-03-05', 'admin', ?, ?, "
            "'2026-03-05 09:00:00', '2026-03-05 09:00:00')",
            {child, item, period, fen, voided, voided ? "重复登记" : ""})
        .lastInsertId;
}

// Receipt numbers start with the year of printing, not that of the payment, whose date is fixed in
// pay(), so the expected number has to follow the clock.
std::string year() { return util::today().substr(0, 4); }

TEST(Kindergarten, RulesSavingAndWhoMay) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    const std::int64_t sun = addClass(s, "太阳班");
    addTeacher(s, "t_sun", sun);
    const std::string teacher = s.sessionFor("t_sun");
    // The limits count characters: " 园 " is one after trimming, and 41 and 101 are one too many.
    const struct {
        json body;
        const char* message;
    } cases[] = {
        {info(""), "园所名称需为 2—40 个字符"},
        {info(" 园 "), "园所名称需为 2—40 个字符"},
        {info(repeat("园", 41)), "园所名称需为 2—40 个字符"},
        {info("芽芽幼儿园", repeat("路", 101)), "园所地址不能超过 100 个字符"},
        {info("芽芽幼儿园", "", "12345"), "联系电话格式不正确，请填写 11 位手机号或带区号固话"},
    };
    for (const auto& tc : cases) {
        Reply r = s.put("/api/kindergarten", tc.body, admin);
        EXPECT_EQ(r.status, 400) << tc.body;
        EXPECT_EQ(r.message(), tc.message) << tc.body;
    }
    EXPECT_EQ(logCount(s), 0);
    // The body is a valid one, so the role is the only ground for refusal.
    EXPECT_EQ(s.put("/api/kindergarten", info("芽芽幼儿园"), teacher).status, 403);

    // The name is sent with blanks around it and comes back trimmed in both the log and the reply.
    EXPECT_EQ(s.put("/api/kindergarten", info(" 芽芽幼儿园 ", "花园路 1 号", "021-12345678"), admin).status, 200);
    EXPECT_EQ(lastLog(s), (std::vector<std::string>{"用户管理", "修改", "园所信息", "修改园所信息 芽芽幼儿园"}));
    // Every account reads it: printouts carry it.
    for (const std::string& who : {admin, teacher})
        EXPECT_EQ(s.get("/api/kindergarten", who).data(),
                  (json{{"name", "芽芽幼儿园"}, {"address", "花园路 1 号"}, {"phone", "021-12345678"}}));
}

// Each test gets a new fixture and with it a new server and database, so numbering starts again at
// 000001 and tests do not depend on their order.
class Receipts : public ::testing::Test {
protected:
    void SetUp() override {
        sun = addClass(s, "太阳班");
        wang = addChild(s, sun, "王小明");
        li = addChild(s, sun, "李小红");
        admin = s.sessionFor("admin");
    }
    Reply print(std::int64_t payment) {
        return s.post("/api/payments/" + std::to_string(payment) + "/receipt", json::object(), admin);
    }
    TestServer s;
    std::int64_t sun = 0, wang = 0, li = 0;
    std::string admin;
};

TEST_F(Receipts, NumberedAtTheFirstPrintAndKept) {
    const std::int64_t fee = pay(s, wang, 1, "2026-03", 180000);
    // A receipt has to name the kindergarten. The refusal leaves no receipt row, and the first
    // successful print below still gets 000001, so the failed try used up no number.
    EXPECT_EQ(print(fee).message(), "请先在用户管理的园所信息中填写园所名称");
    EXPECT_EQ(s.db().queryInt("SELECT COUNT(*) FROM receipt"), 0);
    ASSERT_EQ(s.put("/api/kindergarten", info("芽芽幼儿园"), admin).status, 200);

    Reply first = print(fee);
    ASSERT_EQ(first.status, 200) << first.text;
    const json& r = first.data();
    EXPECT_EQ(r["receipt_no"], year() + "-000001");
    EXPECT_EQ(r["print_count"], 1);
    EXPECT_EQ(r["void"], false);
    EXPECT_EQ(r["kindergarten"]["name"], "芽芽幼儿园");
    EXPECT_EQ(r["child"]["name"], "王小明");
    EXPECT_EQ(r["child"]["class_name"], "太阳班");
    EXPECT_EQ(r["lines"].size(), 1u);
    EXPECT_EQ(r["lines"][0]["item_name"], "保育费");
    EXPECT_EQ(r["lines"][0]["operator"], "admin");
    // The same sum three ways: in fen, as yuan with two decimals, and in the capital numerals used
    // on receipts, where 整 closes an amount with no smaller units.
    EXPECT_EQ(r["total"], 180000);
    EXPECT_EQ(r["total_text"], "1800.00");
    EXPECT_EQ(r["total_capitals"], "壹仟捌佰元整");
    EXPECT_EQ(lastLog(s),
              (std::vector<std::string>{"收费登记", "打印收据", "王小明", "打印收据 " + year() + "-000001"}));

    // A reprint keeps the number and raises the count, and the log words it differently, giving
    // which print it was.
    Reply again = print(fee);
    EXPECT_EQ(again.data()["receipt_no"], year() + "-000001");
    EXPECT_EQ(again.data()["print_count"], 2);
    EXPECT_EQ(lastLog(s)[3], "补打收据 " + year() + "-000001（第 2 次打印）");

    // The next payment gets 000002, so the reprint took no number from the sequence.
    EXPECT_EQ(print(pay(s, li, 2, "2026-03", 60000)).data()["receipt_no"], year() + "-000002");
    EXPECT_EQ(print(9999).status, 404);
}

TEST_F(Receipts, AVoidedPaymentNeverGetsANewNumber) {
    ASSERT_EQ(s.put("/api/kindergarten", info("芽芽幼儿园"), admin).status, 200);
    const std::int64_t voided = pay(s, wang, 1, "2026-03", 180000, 1);
    // A payment voided before its first print has an empty number on both prints, but the prints
    // are still counted.
    for (int n = 1; n <= 2; ++n) {
        const json r = print(voided).data();
        EXPECT_EQ(r["receipt_no"], "");
        EXPECT_EQ(r["void"], true);
        EXPECT_EQ(r["void_reason"], "重复登记");
        EXPECT_EQ(r["print_count"], n);
    }
    EXPECT_EQ(lastLog(s)[3], "打印作废收据（第 2 次打印）");
    // Printed while valid, then voided: the number stays, marked void.
    const std::int64_t later = pay(s, wang, 2, "2026-03", 60000);
    // Still 000001: the two prints of the voided payment used up nothing.
    EXPECT_EQ(print(later).data()["receipt_no"], year() + "-000001");
    ASSERT_EQ(s.post("/api/payments/" + std::to_string(later) + "/void", json{{"reason", "金额有误"}}, admin).status,
              200);
    const json r = print(later).data();
    EXPECT_EQ(r["receipt_no"], year() + "-000001");
    EXPECT_EQ(r["void"], true);
    EXPECT_EQ(r["void_reason"], "金额有误");
    // Printing the voided receipt again took no number either, so this one follows directly.
    EXPECT_EQ(print(pay(s, li, 2, "2026-03", 60000)).data()["receipt_no"], year() + "-000002");
}

TEST_F(Receipts, ClicksAtOnceCountOnceEachAndNumbersNeverRepeat) {
    ASSERT_EQ(s.put("/api/kindergarten", info("芽芽幼儿园"), admin).status, 200);
    const std::int64_t fee = pay(s, wang, 1, "2026-03", 180000);
    // Six prints of one payment at once must share one number, and only the first may draw it.
    const auto same = sendTogether(
        s, 6, "POST", "/api/payments/" + std::to_string(fee) + "/receipt", [](int) { return json::object(); }, admin);
    // If two requests read the same count and both wrote it back raised by one, a value would
    // repeat and the set would have fewer than six members.
    std::set<std::int64_t> counts;
    for (const Reply& r : same) {
        EXPECT_EQ(r.data()["receipt_no"], year() + "-000001");
        counts.insert(r.data()["print_count"].get<std::int64_t>());
    }
    EXPECT_EQ(counts, (std::set<std::int64_t>{1, 2, 3, 4, 5, 6}));

    // Six children's month receipts at once: six numbers, none twice.
    std::vector<std::int64_t> kids;
    for (int i = 0; i < 6; ++i) {
        kids.push_back(addChild(s, sun, "幼儿" + std::to_string(i)));
        pay(s, kids.back(), 1, "2026-04", 180000);
    }
    // Request i asks for child i, so six separate receipts compete for the next number.
    const auto months = sendTogether(
        s, 6, "POST", "/api/payments/receipts",
        [&](int i) {
            return json{{"child_id", kids[i]}, {"period", "2026-04"}};
        },
        admin);
    std::set<std::string> numbers;
    for (const Reply& r : months) numbers.insert(r.data()["receipt_no"].get<std::string>());
    // The numbers must differ from each other and from the 000001 given out above; no order or
    // unbroken run is asked for.
    EXPECT_EQ(numbers.size(), 6u);
    EXPECT_EQ(numbers.count(year() + "-000001"), 0u);
}

TEST_F(Receipts, AChildsMonthOnOneReceipt) {
    ASSERT_EQ(s.put("/api/kindergarten", info("芽芽幼儿园"), admin).status, 200);
    // 180000 and 60050 make 240050 fen, or 2400.50 yuan. Counting the voided 30000 would give
    // 270050, and the April payment would add another 180000.
    pay(s, wang, 1, "2026-03", 180000);
    pay(s, wang, 2, "2026-03", 60050);
    pay(s, wang, 3, "2026-03", 30000, 1);  // voided: not on it
    pay(s, wang, 1, "2026-04", 180000);    // another month
    const json body{{"child_id", wang}, {"period", "2026-03"}};
    Reply r = s.post("/api/payments/receipts", body, admin);
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.data()["receipt_no"], year() + "-000001");
    EXPECT_EQ(r.data()["lines"].size(), 2u);
    EXPECT_EQ(r.data()["total"], 240050);
    // The empty places between the hundreds and the tenths are read as one 零.
    EXPECT_EQ(r.data()["total_capitals"], "贰仟肆佰元零伍角");
    // The same child and month lead back to the same receipt, so this is its second print and not
    // a new one.
    EXPECT_EQ(s.post("/api/payments/receipts", body, admin).data()["print_count"], 2);

    // A child id of 0 means none was chosen and is a bad request, while 9999 is well formed but
    // not found. The last case has an existing child without a payment that month.
    const struct {
        json body;
        int status;
        const char* message;
    } refused[] = {
        {json{{"child_id", wang}, {"period", "2026-13"}}, 400, "请选择正确的缴费月份"},
        {json{{"child_id", 0}, {"period", "2026-03"}}, 400, "请选择幼儿"},
        {json{{"child_id", 9999}, {"period", "2026-03"}}, 404, "所选幼儿不存在"},
        {json{{"child_id", li}, {"period", "2026-03"}}, 400, "该幼儿当月没有有效的缴费记录"},
    };
    for (const auto& tc : refused) {
        Reply x = s.post("/api/payments/receipts", tc.body, admin);
        EXPECT_EQ(x.status, tc.status) << tc.body;
        EXPECT_EQ(x.message(), tc.message) << tc.body;
    }
}

TEST_F(Receipts, TeachersMayNotPrintThem) {
    // The name is filled in and the payment belongs to the teacher's own class, so nothing but the
    // role can cause the refusals.
    ASSERT_EQ(s.put("/api/kindergarten", info("芽芽幼儿园"), admin).status, 200);
    addTeacher(s, "t_sun", sun);
    const std::string teacher = s.sessionFor("t_sun");
    const std::int64_t fee = pay(s, wang, 1, "2026-03", 180000);
    EXPECT_EQ(s.post("/api/payments/" + std::to_string(fee) + "/receipt", json::object(), teacher).status, 403);
    EXPECT_EQ(s.post("/api/payments/receipts", json{{"child_id", wang}, {"period", "2026-03"}}, teacher).status, 403);
    // The refusal comes before a receipt row is made, so no number is lost to it.
    EXPECT_EQ(s.db().queryInt("SELECT COUNT(*) FROM receipt"), 0);
}

}  // namespace
}  // namespace sd::test
