// Fee items and payments: every rule in its order, the list with its
// filters, and voiding once.
#include "api/payments.h"
#include "store/store.h"
#include "support/school.h"
#include "util/text.h"

namespace sd::test {
namespace {

// Works on its own copy, so the base body stays valid for the next case. Calls can be nested to
// break several rules at once.
json with(json body, const char* key, json value) {
    body[key] = std::move(value);
    return body;
}

// With its defaults this is a body the API accepts, so a case that changes one field tests that
// field alone.
json feeItem(const std::string& name = "舞蹈课", std::int64_t amount = 50000, std::int64_t sort = 6) {
    return json{{"name", name}, {"default_amount", amount}, {"sort", sort}};
}

// A valid registration by default. The date is today's and not a fixed one, which keeps it clear
// of the rule against dates in the future.
json payment(std::int64_t childID, std::int64_t itemID = 2) {
    return json{{"child_id", childID}, {"item_id", itemID},        {"period", "2026-03"}, {"amount", 60000},
                {"method", "微信"},    {"paid_at", util::today()}, {"remark", ""}};
}

// Inserts past the API's checks, so tests can have rows that it would refuse: an unknown item or
// child, or a payment that is voided from the start. The fixed timestamps make whole rows
// comparable. Triggers of the database still run, because they belong to the table and not to the
// API.
std::int64_t addPayment(TestServer& s, std::int64_t childID, std::int64_t itemID, const std::string& period,
                        std::int64_t amount, const std::string& method = "现金", int voided = 0) {
    return s.db()
        .exec(
            "INSERT INTO payment (child_id, item_id, period, amount, method, paid_at, operator, void, created_at, "
            "updated_at) VALUES (?, ?, ?, ?, ?, '2026-03-05', '园长', ?, '2026-03-05 09:00:00', "
            "'2026-03-05 09:00:00')",
            {childID, itemID, period, amount, method, voided})
        .lastInsertId;
}

// Counts deleted items too.
std::int64_t itemCount(TestServer& s) { return s.db().queryInt("SELECT COUNT(*) FROM fee_item"); }

TEST(FeeItems, RefusalsInOrder) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    const json base = feeItem();
    // Each case changes a valid body. The rules answer in the order name length, amount, sort
    // value, name already taken. The length counts characters and not bytes: 21 are refused here
    // and 20 accepted in the next test. Names are trimmed first, so blanks alone, even full-width
    // ones, count as empty and " 保育费 " collides with the existing item.
    const std::vector<Refusal> cases = {
        {with(base, "name", ""), "收费项目名称需为 1—20 个字符"},
        {with(base, "name", "　 "), "收费项目名称需为 1—20 个字符"},
        {with(base, "name", repeat("费", 21)), "收费项目名称需为 1—20 个字符"},
        {with(base, "default_amount", -1), "默认金额需在 0—1000000 元之间"},
        {with(base, "default_amount", 100000001), "默认金额需在 0—1000000 元之间"},
        {with(base, "sort", -1), "排序值需在 0—999 之间"},
        {with(base, "sort", 1000), "排序值需在 0—999 之间"},
        {with(base, "name", " 保育费 "), "收费项目名称已存在"},
        // Several rules broken: the first answers.
        {with(with(base, "sort", 1000), "default_amount", -1), "默认金额需在 0—1000000 元之间"},
        {with(with(base, "sort", 1000), "name", "保育费"), "排序值需在 0—999 之间"},
    };
    expectRefusals(s, "/api/fee-items", admin, cases,
                   {"", "{", R"({"default_amount": 12.5})", R"({"sort": "1"})", R"({"name": 1})"});
    // Five items are there from the start, so any other number means that a refused body was
    // stored.
    EXPECT_EQ(itemCount(s), 5);
    EXPECT_EQ(logCount(s), 0);
}

// Takes one item through its whole life. The order of steps matters: the list is read while both
// new items exist, and the checks for missing items come after the deletion because they use the
// deleted one as well.
TEST(FeeItems, CreateListChangeDelete) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    // Both ends of each range: 20 characters with amount 0 and sort 0, then the largest amount and
    // sort value. The blanks around the second name must be gone in the log and the list.
    const json accepted[] = {feeItem(repeat("费", 20), 0, 0), feeItem(" 舞蹈课 ", 100000000, 999)};
    std::vector<std::int64_t> ids;
    for (const json& body : accepted) {
        Reply r = s.post("/api/fee-items", body, admin);
        ASSERT_EQ(r.status, 200) << body << r.text;
        ids.push_back(r.data()["id"]);
    }
    EXPECT_EQ(lastLog(s), (std::vector<std::string>{"收费登记", "新增", "舞蹈课", "新增收费项目"}));
    // Ordered by sort, then id.
    s.db().exec("UPDATE fee_item SET sort = 3 WHERE id = 1");
    // Item 1 now shares sort value 3 with item 3, and the lower id comes first. The new item with
    // sort 0 leads the list and the one with 999 ends it.
    Reply list = s.get("/api/fee-items", admin);
    std::vector<std::int64_t> order;
    for (const auto& row : list.data()) order.push_back(row["id"]);
    EXPECT_EQ(order, (std::vector<std::int64_t>{ids[0], 2, 1, 3, 4, 5, ids[1]}));
    EXPECT_EQ(list.data()[6], (json{{"id", ids[1]}, {"name", "舞蹈课"}, {"default_amount", 100000000}, {"sort", 999}}));

    const std::string path = "/api/fee-items/" + std::to_string(ids[1]);
    // Its own name is no collision; another live item's is, even for an item that doesn't exist.
    EXPECT_EQ(s.put(path, feeItem("舞蹈课", 40000, 7), admin).status, 200);
    EXPECT_EQ(lastLog(s), (std::vector<std::string>{"收费登记", "修改", "舞蹈课", "修改收费项目"}));
    EXPECT_EQ(s.db().queryInt("SELECT default_amount FROM fee_item WHERE id = ?", {ids[1]}), 40000);
    EXPECT_EQ(s.put(path, feeItem("伙食费"), admin).message(), "收费项目名称已存在");
    // The name is checked before the item is looked up, so an id that doesn't exist still gets the
    // collision message.
    EXPECT_EQ(s.put("/api/fee-items/99999", feeItem("伙食费"), admin).message(), "收费项目名称已存在");
    EXPECT_EQ(s.put(path, feeItem("舞蹈课", -1), admin).message(), "默认金额需在 0—1000000 元之间");
    EXPECT_EQ(s.putRaw(path, "{", admin).message(), "参数格式不正确");

    // Only live items: a deleted item gives its name up and is gone for change and delete.
    ASSERT_EQ(s.del(path, admin).status, 200);
    EXPECT_EQ(lastLog(s), (std::vector<std::string>{"收费登记", "删除", "舞蹈课", "删除收费项目"}));
    for (const char* missing : {"abc", "0", "-1", "99999"})
        for (const std::string& p : {std::string("/api/fee-items/") + missing, path}) {
            // The body uses a name that no live item has. With a taken one the collision would
            // answer first and the missing item would go untested. Text, zero, negative, unknown
            // and deleted ids must be indistinguishable in status, code and message.
            for (Reply miss : {s.put(p, feeItem("新项目"), admin), s.del(p, admin)}) {
                EXPECT_EQ(miss.status, 404) << p;
                EXPECT_EQ(miss.code(), 40400);
                EXPECT_EQ(miss.message(), "收费项目不存在") << p;
            }
        }
    EXPECT_EQ(s.post("/api/fee-items", feeItem("舞蹈课"), admin).status, 200);
}

// Shows which payments keep an item from being deleted: a voided one does, a deleted one doesn't.
TEST(FeeItems, AnItemWithPaymentsStays) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    const std::int64_t child = addChild(s, addClass(s, "太阳班"));
    addPayment(s, child, 3, "2026-03", 30000, "现金", 1);  // voided only
    // Taken after the set-up, so that the last check counts one entry for the successful deletion
    // and none for the refused one.
    const std::int64_t logs = logCount(s);
    Reply r = s.del("/api/fee-items/3", admin);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.message(), "该收费项目已有缴费记录，不能删除");
    EXPECT_EQ(s.db().queryInt("SELECT is_deleted FROM fee_item WHERE id = 3"), 0);
    s.db().exec("UPDATE payment SET is_deleted = 1");
    EXPECT_EQ(s.del("/api/fee-items/3", admin).status, 200);
    EXPECT_EQ(logCount(s), logs + 1);
}

TEST(FeeItems, PrincipalOnly) {
    TestServer s;
    addTeacher(s, "t_sun", addClass(s, "太阳班"));
    const std::string teacher = s.sessionFor("t_sun");
    // The database holds neither child 1 nor payment 1, so a request that got past the role check
    // could answer 400 or 404. The 403 shows that the role is decided before the body or the
    // record is looked at.
    for (Reply r : {s.get("/api/fee-items", teacher), s.post("/api/fee-items", feeItem(), teacher),
                    s.put("/api/fee-items/1", feeItem(), teacher), s.del("/api/fee-items/1", teacher),
                    s.get("/api/payments", teacher), s.post("/api/payments", payment(1), teacher),
                    s.post("/api/payments/1/void", json{{"reason", "重复登记"}}, teacher)}) {
        EXPECT_EQ(r.status, 403);
        EXPECT_EQ(r.message(), "当前账号无权限执行该操作");
    }
}

// The checks run in the order child, item, month, amount, method, date, remark. The last three
// cases break two rules at once to pin parts of that order.
TEST(Payments, RefusalsInOrder) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    const std::int64_t a = addClass(s, "太阳班");
    const std::int64_t child = addChild(s, a);
    // A deleted child and a deleted item are set up so that both can be shown to be refused
    // exactly like ids that never existed.
    const std::int64_t gone = addChild(s, a, "已删");
    s.db().exec("UPDATE child SET is_deleted = 1 WHERE id = ?", {gone});
    s.db().exec("UPDATE fee_item SET is_deleted = 1 WHERE id = 4");
    const json base = payment(child);
    // An id of 0 or below counts as no choice made, which has a different message from an id that
    // isn't found. The amount must be at least 1 fen and at most 100000000. 2026-02-30 has the
    // right shape but is no real date, and tomorrow is computed from the clock so that the case
    // doesn't age.
    const std::vector<Refusal> cases = {
        {with(base, "child_id", 0), "请选择幼儿"},
        {with(base, "child_id", -1), "请选择幼儿"},
        {with(base, "child_id", 99999), "所选幼儿不存在"},
        {with(base, "child_id", gone), "所选幼儿不存在"},
        {with(base, "item_id", 0), "请选择收费项目"},
        {with(base, "item_id", 99), "所选收费项目不存在"},
        {with(base, "item_id", 4), "所选收费项目不存在"},
        {with(base, "period", "2026-3"), "请选择正确的缴费月份"},
        {with(base, "period", "2026-13"), "请选择正确的缴费月份"},
        {with(base, "period", "2026-00"), "请选择正确的缴费月份"},
        {with(base, "period", "2026/03"), "请选择正确的缴费月份"},
        {with(base, "period", "2026-03-01"), "请选择正确的缴费月份"},
        {with(base, "period", ""), "请选择正确的缴费月份"},
        {with(base, "amount", 0), "缴费金额需大于 0 且不超过 1000000 元"},
        {with(base, "amount", -100), "缴费金额需大于 0 且不超过 1000000 元"},
        {with(base, "amount", 100000001), "缴费金额需大于 0 且不超过 1000000 元"},
        {with(base, "method", "刷卡"), "请选择正确的缴费方式"},
        {with(base, "method", ""), "请选择正确的缴费方式"},
        {with(base, "paid_at", ""), "缴费日期格式不正确"},
        {with(base, "paid_at", "2026-3-5"), "缴费日期格式不正确"},
        {with(base, "paid_at", "2026-02-30"), "缴费日期格式不正确"},
        {with(base, "paid_at", daysFromToday(1)), "缴费日期不能晚于今天"},
        {with(base, "remark", repeat("备", 201)), "备注不能超过 200 个字符"},
        // Several rules broken: the first answers.
        {with(with(base, "amount", 0), "child_id", 99999), "所选幼儿不存在"},
        {with(with(base, "method", "x"), "item_id", 0), "请选择收费项目"},
        {with(with(base, "remark", repeat("备", 201)), "period", "2026-3"), "请选择正确的缴费月份"},
    };
    // The bodies at the end are empty or broken JSON, or give a field the wrong type. Amounts and
    // ids sent as text aren't converted, and a fraction of a fen isn't rounded.
    expectRefusals(
        s, "/api/payments", admin, cases,
        {"", "{", R"({"amount": 12.5})", R"({"amount": "60000"})", R"({"child_id": "1"})", R"({"remark": 5})"});
    EXPECT_EQ(s.db().queryInt("SELECT COUNT(*) FROM payment"), 0);
    EXPECT_EQ(logCount(s), 0);
}

// Reads each stored row back by the id in the reply, so the checks look at the database and not at
// what the API says about it.
TEST(Payments, RegisterStoresTheRowAndLogsTheAmount) {
    TestServer s;
    // The login and the display name differ on purpose: the operator column has to hold the
    // display name.
    s.addUser("head", "secret123", "principal", 0, "李园长");
    const std::string head = s.sessionFor("head");
    const std::int64_t a = addClass(s, "太阳班");
    const std::int64_t child = addChild(s, a, "王小明");
    // A child who has graduated can still have payments registered.
    const std::int64_t graduated = addChild(s, a, "李毕业", "毕业");
    // The details show amounts in yuan with two decimals: 1 fen is 0.01 元 and 12345 fen are 123.45
    // 元. A remark of 200 characters is the longest accepted, and the month sent with blanks around
    // it is logged without them.
    const struct {
        json body;
        const char* detail;
    } cases[] = {
        {payment(child), "缴费登记 伙食费 2026-03 600.00 元"},
        {payment(child), "缴费登记 伙食费 2026-03 600.00 元"},  // the same again is a second payment
        {with(with(payment(child, 1), "amount", 1), "period", " 2026-12 "), "缴费登记 保育费 2026-12 0.01 元"},
        {with(payment(child, 5), "amount", 100000000), "缴费登记 代收代付 2026-03 1000000.00 元"},
        {with(with(payment(graduated), "amount", 12345), "remark", repeat("备", 200)),
         "缴费登记 伙食费 2026-03 123.45 元"},
    };
    for (const auto& tc : cases) {
        Reply r = s.post("/api/payments", tc.body, head);
        ASSERT_EQ(r.status, 200) << tc.body << r.text;
        auto row = s.db().queryOne(
            "SELECT child_id, period, amount, method, paid_at, operator, void, void_reason, "
            "created_at, updated_at FROM payment WHERE id = ?",
            {r.data()["id"].get<std::int64_t>()});
        // The sent month is trimmed here because one case carries blanks, which must not reach the
        // table.
        EXPECT_EQ(row->text("period"), util::trim(tc.body["period"].get<std::string>()));
        EXPECT_EQ(row->integer("amount"), tc.body["amount"]);
        EXPECT_EQ(row->text("paid_at"), util::today());
        EXPECT_EQ(row->text("operator"), "李园长");
        EXPECT_EQ(row->integer("void"), 0);
        EXPECT_EQ(row->text("void_reason"), "");
        EXPECT_EQ(row->text("updated_at"), row->text("created_at"));
        const std::string name = tc.body["child_id"] == child ? "王小明" : "李毕业";
        EXPECT_EQ(lastLog(s), (std::vector<std::string>{"收费登记", "新增", name, tc.detail}));
    }
    // Each case adds one row, the repeated payment included; registering doesn't merge or refuse
    // duplicates.
    EXPECT_EQ(s.db().queryInt("SELECT COUNT(*) FROM payment"), static_cast<std::int64_t>(std::size(cases)));
}

TEST(Payments, MoneyAndMonthForms) {
    const struct {
        std::int64_t fen;
        const char* text;
    } money[] = {
        {0, "0.00 元"}, {1, "0.01 元"}, {60000, "600.00 元"}, {12345, "123.45 元"}, {100000000, "1000000.00 元"}};
    for (const auto& m : money) EXPECT_EQ(api::formatMoney(m.fen), m.text);
    // The check takes exactly four ASCII digits, a hyphen and a month from 01 to 12. It doesn't
    // trim, so " 2026-01" fails here although the API accepts a month with blanks, having removed
    // them first.
    for (const char* good : {"2026-01", "2026-12", "1999-09"}) EXPECT_TRUE(api::validMonth(good)) << good;
    for (const char* bad : {"2026-1", "2026-00", "2026-13", "2026/01", "26-01", "2026-01-", "20a6-01", "2026-0a",
                            " 2026-01", "２０２６-01"})
        EXPECT_FALSE(api::validMonth(bad)) << bad;
}

// Five payments that must be listed and two that must not, because of a deleted child and a
// deleted payment. In the new database the children get ids 1 to 4 and the payments 1 to 7 in the
// order of insertion. Some tests use those numbers directly, so rows added here belong at the end.
class PaymentList : public ::testing::Test {
protected:
    void SetUp() override {
        admin = s.sessionFor("admin");
        a = addClass(s, "太阳班");
        b = addClass(s, "月亮班");
        const std::int64_t wang = addChild(s, a, "王小明");
        const std::int64_t li = addChild(s, a, "李小红");
        const std::int64_t zhao = addChild(s, b, "赵小刚");
        const std::int64_t gone = addChild(s, b, "已删除");
        s.db().exec("UPDATE child SET is_deleted = 1 WHERE id = ?", {gone});
        // A braced list is evaluated from left to right, so the ids rise in the order written.
        // That makes position 4 the newest payment, which the expected orders rely on. The last
        // payment names an item that doesn't exist.
        ids = {addPayment(s, wang, 1, "2026-03", 180000, "现金"), addPayment(s, wang, 2, "2026-03", 60000, "微信", 1),
               addPayment(s, li, 1, "2026-04", 180000, "支付宝"), addPayment(s, zhao, 3, "2026-03", 30000, "微信"),
               addPayment(s, zhao, 99, "2026-04", 100, "其他")};
        addPayment(s, gone, 1, "2026-03", 180000);  // never listed
        const std::int64_t deleted = addPayment(s, li, 1, "2026-03", 1);
        s.db().exec("UPDATE payment SET is_deleted = 1 WHERE id = ?", {deleted});
    }
    // Turns positions in the fixture's list into payment ids and keeps the order given, so {4, 3}
    // means the newest first. Positions aren't checked against the size.
    std::vector<std::int64_t> pick(std::initializer_list<int> positions) const {
        std::vector<std::int64_t> out;
        for (int i : positions) out.push_back(ids[i]);
        return out;
    }
    TestServer s;
    std::string admin;
    std::int64_t a = 0, b = 0;
    std::vector<std::int64_t> ids;
};

TEST_F(PaymentList, FiltersAndOrder) {
    // A class id that isn't a positive number is ignored and gives the full list, whereas a month
    // in the wrong form matches nothing. The month is trimmed. The keyword is searched in the
    // child's name and number, and several filters must hold together.
    const struct {
        std::string query;
        std::vector<std::int64_t> ids;
    } cases[] = {
        {"", pick({4, 3, 2, 1, 0})},  // newest first, voided included
        {"?class_id=" + std::to_string(a), pick({2, 1, 0})},
        {"?class_id=abc", pick({4, 3, 2, 1, 0})},
        {"?class_id=-1", pick({4, 3, 2, 1, 0})},
        {"?period=2026-03", pick({3, 1, 0})},
        {"?period=%202026-04%20", pick({4, 2})},
        {"?period=2026-4", {}},
        {"?method=微信", pick({3, 1})},
        {"?keyword=小", pick({4, 3, 2, 1, 0})},
        {"?keyword=王", pick({1, 0})},
        {"?keyword=SD000003", pick({4, 3})},
        {"?keyword=已删除", {}},
        {"?class_id=" + std::to_string(b) + "&period=2026-03&method=微信&keyword=赵", pick({3})},
    };
    for (const auto& tc : cases) EXPECT_EQ(listIDs(s, "/api/payments" + tc.query, admin), tc.ids) << tc.query;

    // With two rows a page, the first page holds positions 4 and 3, so the second starts at
    // position 2. The total still counts all five.
    Reply page = s.get("/api/payments?page=2&page_size=2", admin);
    EXPECT_EQ(page.data()["total"], 5);
    EXPECT_EQ(page.data()["page"], 2);
    EXPECT_EQ(page.data()["list"][0]["id"], ids[2]);
}

TEST_F(PaymentList, RowNamesTheChildClassAndItem) {
    // The class and an item are deleted while payments still refer to them. The list must go on
    // showing their names, as otherwise old payments would lose their description.
    s.db().exec("UPDATE class SET is_deleted = 1 WHERE id = ?", {b});
    s.db().exec("UPDATE fee_item SET is_deleted = 1 WHERE id = 3");
    Reply r = s.get("/api/payments?page_size=200", admin);
    const json& list = r.data()["list"];
    EXPECT_EQ(list[0]["item_name"], "");        // no such item
    EXPECT_EQ(list[1]["item_name"], "校车费");  // a deleted item still names itself
    EXPECT_EQ(list[1]["class_name"], "月亮班");
    // The whole row is compared, so a field that is added, renamed or dropped fails here as well.
    // It is the voided payment, which shows that voiding leaves the amount and the other details
    // as they were.
    EXPECT_EQ(list[3], (json{{"id", ids[1]},
                             {"child_id", 1},
                             {"item_id", 2},
                             {"child_name", "王小明"},
                             {"child_no", "SD000001"},
                             {"class_name", "太阳班"},
                             {"item_name", "伙食费"},
                             {"period", "2026-03"},
                             {"amount", 60000},
                             {"method", "微信"},
                             {"paid_at", "2026-03-05"},
                             {"operator", "园长"},
                             {"remark", ""},
                             {"void", 1},
                             {"void_reason", ""},
                             {"created_at", "2026-03-05 09:00:00"}}));
}

TEST_F(PaymentList, VoidOnceWithAReason) {
    const std::string path = "/api/payments/" + std::to_string(ids[0]) + "/void";
    // The reason is checked before the payment is looked up.
    for (const std::string& p : {path, std::string("/api/payments/99999/void"), std::string("/api/payments/x/void")})
        for (const char* reason : {"错", " 错 ", ""}) {
            // " 错 " has three characters but one after trimming, which is below the minimum of
            // two. The unknown payments get this same 400, not a 404.
            Reply r = s.post(p, json{{"reason", reason}}, admin);
            EXPECT_EQ(r.status, 400);
            EXPECT_EQ(r.message(), "作废原因需为 2—100 个字符") << p << reason;
        }
    EXPECT_EQ(s.post(path, json{{"reason", repeat("错", 101)}}, admin).message(), "作废原因需为 2—100 个字符");
    for (const char* raw : {"", "{", R"({"reason": 1})"})
        EXPECT_EQ(s.postRaw(path, raw, admin).message(), "参数格式不正确") << raw;
    for (const char* missing : {"99999", "0", "abc", "6", "7"}) {  // 6: a deleted child's, 7: deleted
        Reply r = s.post(std::string("/api/payments/") + missing + "/void", json{{"reason", "重复登记"}}, admin);
        // This id succeeds and so writes a log entry of its own. That is why the log count for the
        // checks further down is taken after this loop.
        if (std::string(missing) == "6") {
            EXPECT_EQ(r.status, 200);  // the payment itself is live; its child's record is only named
            continue;
        }
        EXPECT_EQ(r.status, 404) << missing;
        EXPECT_EQ(r.message(), "缴费记录不存在") << missing;
    }
    const std::int64_t logs = logCount(s);

    // The reason is sent with blanks and must be stored and logged without them.
    Reply r = s.post(path, json{{"reason", " 金额录错 "}}, admin);
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_TRUE(r.data().is_null());
    EXPECT_EQ(lastLog(s), (std::vector<std::string>{"收费登记", "作废", "王小明",
                                                    "作废缴费 保育费 2026-03 1800.00 元，原因：金额录错"}));
    Reply again = s.post(path, json{{"reason", "再次作废"}}, admin);
    EXPECT_EQ(again.status, 400);
    EXPECT_EQ(again.message(), "该缴费记录已作废");
    // The second attempt must not overwrite the first reason.
    EXPECT_EQ(s.db().queryOne("SELECT void, void_reason FROM payment WHERE id = ?", {ids[0]})->text("void_reason"),
              "金额录错");
    EXPECT_EQ(logCount(s), logs + 1);
    EXPECT_EQ(listIDs(s, "/api/payments", admin).size(), 5u);  // still listed
}

// A double click on "void" with two reasons: one applies, its reason is kept
// and logged once; the others are refused.
TEST_F(PaymentList, RacingVoidsApplyOnce) {
    // A race may not show in a single try, so it is repeated, each time with a new payment because
    // a voided one can't be used again.
    for (int round = 0; round < 10; ++round) {
        const std::int64_t id = addPayment(s, 1, 2, "2026-05", 60000);
        const std::int64_t logs = logCount(s);
        // Each of the eight requests sends its own number in the reason. The replies are matched
        // by the same index, which is how the stored reason can be traced to the request that
        // succeeded.
        const auto replies = sendTogether(
            s, 8, "POST", "/api/payments/" + std::to_string(id) + "/void",
            [](int i) {
                return json{{"reason", "原因" + std::to_string(i)}};
            },
            admin);
        int winner = -1;
        for (int i = 0; i < static_cast<int>(replies.size()); ++i) {
            if (replies[i].status == 200) {
                // Holds for the first success only. A second 200 finds the winner already set and
                // fails.
                EXPECT_EQ(winner, -1) << "two voids applied";
                winner = i;
            } else {
                EXPECT_EQ(replies[i].status, 400);
                EXPECT_EQ(replies[i].message(), "该缴费记录已作废");
            }
        }
        // Stops the test if no request succeeded, since the checks below build the expected reason
        // from the winner's number.
        ASSERT_NE(winner, -1);
        const std::string reason = "原因" + std::to_string(winner);
        EXPECT_EQ(s.db().queryOne("SELECT void_reason FROM payment WHERE id = ?", {id})->text("void_reason"), reason);
        EXPECT_EQ(logCount(s), logs + 1);
        EXPECT_EQ(lastLog(s)[3], "作废缴费 伙食费 2026-05 600.00 元，原因：" + reason);
    }
}

}  // namespace
}  // namespace sd::test

namespace sd::test {
namespace {

// Whichever table leads the list's reads and wherever its total comes from
// (a count, or what the triggers keep), the rows, their order and the total
// are those of the plain join, for every combination of filters: as written,
// after registrations and voids, after a child is deleted or graduates, and
// after rows change behind the API's back.
TEST(PaymentQuery, EveryFormGivesThePlainJoinsRowsAndTotal) {
    TestServer s;
    const std::int64_t a = addClass(s, "太阳班"), b = addClass(s, "月亮班");
    // Three of the names contain 王, one of them the child deleted below, so that keyword has to
    // find two children and pass over the third.
    const char* names[] = {"王小明", "李小红", "王大力", "赵小刚", "钱多多", "王已删"};
    std::vector<std::int64_t> kids;
    for (int i = 0; i < 6; ++i) kids.push_back(addChild(s, i % 2 ? b : a, names[i], i == 4 ? "毕业" : "在园"));
    s.db().exec("UPDATE child SET is_deleted = 1 WHERE id = ?", {kids[5]});
    const char* periods[] = {"2026-02", "2026-03", "2026-04"};
    const char* methods[] = {"现金", "微信", "支付宝"};
    std::vector<std::int64_t> payments;
    // The remainders spread the rows over the children, items, months and methods. Since 7 leaves
    // 1 when divided by 6, payment i goes to child i % 6. Payment 13, for example, belongs to
    // kids[1], month 2026-03 and method 微信, and is one of the five deleted at once (0, 13, 26, 39
    // and 52).
    for (int i = 0; i < 60; ++i) {
        const std::int64_t id =
            addPayment(s, kids[(i * 7) % 6], 1 + i % 5, periods[i % 3], 100 + i, methods[(i / 3) % 3], i % 11 == 0);
        if (i % 13 == 0) s.db().exec("UPDATE payment SET is_deleted = 1 WHERE id = ?", {id});
        payments.push_back(id);
    }
    // The plain join drops this payment as long as child 900 has no row. Adding the child later
    // must bring it into both the list and the total.
    const std::int64_t orphan = 900;  // a payment of a child with no row yet
    addPayment(s, orphan, 1, "2026-03", 500, "微信");
    const std::string admin = s.sessionFor("admin");

    // Runs 3 classes, 2 months, 3 methods and 4 keywords, 72 combinations, against the current
    // data. It is called again after each round of changes, so a total that drifted in one round
    // is reported under that round's name.
    const auto expectPlainForms = [&](const std::string& when) {
        SCOPED_TRACE(when);
        for (std::int64_t classID : {std::int64_t{0}, a, b})
            for (const char* period : {"", "2026-03"})
                for (const char* method : {"", "微信", "银行转账"})
                    for (const char* keyword : {"", "王", "SD000002", "%"}) {
                        std::string sql =
                            "SELECT p.id FROM payment p JOIN child c ON c.id = p.child_id "
                            "WHERE p.is_deleted = 0 AND c.is_deleted = 0";
                        store::Params params;
                        // The comma keeps each condition and its parameter in one statement. They
                        // must be appended in the same order, because the placeholders are bound
                        // by position.
                        if (classID > 0) sql += " AND c.class_id = ?", params.push_back(classID);
                        if (*period) sql += " AND p.period = ?", params.push_back(period);
                        if (*method) sql += " AND p.method = ?", params.push_back(method);
                        if (*keyword) {
                            // The keyword "%" becomes "%%%" here, which matches any name. The API
                            // is thus expected to treat it as a wildcard as well and return the
                            // same rows as without a keyword.
                            sql += " AND (c.name LIKE ? OR c.child_no LIKE ?)";
                            params.push_back("%" + std::string(keyword) + "%");
                            params.push_back("%" + std::string(keyword) + "%");
                        }
                        std::vector<std::int64_t> want;
                        for (const auto& row : s.db().query(sql + " ORDER BY p.id DESC", params))
                            want.push_back(row.integer(0));

                        // A bare % would start an escape in the URL, so it is sent as %25. Class 0
                        // and empty values are sent too and must act as no filter.
                        const std::string query = "?class_id=" + std::to_string(classID) + "&period=" + period +
                                                  "&method=" + method +
                                                  "&keyword=" + (std::string(keyword) == "%" ? "%25" : keyword);
                        // The test never has as many as 200 payments, so one page holds the
                        // complete result and can be compared in full.
                        EXPECT_EQ(listIDs(s, "/api/payments" + query + "&page_size=200", admin), want) << query;
                        // A middle page is the same slice of the same order.
                        const Reply page = s.get("/api/payments" + query + "&page=2&page_size=3", admin);
                        std::vector<std::int64_t> got;
                        for (const auto& row : page.data()["list"]) got.push_back(row["id"]);
                        // Both ends are cut to the number of matches. With four matches the second
                        // page has one row; with two it is empty, while the total below must still
                        // say two.
                        const std::vector<std::int64_t> slice(want.begin() + std::min<std::size_t>(3, want.size()),
                                                              want.begin() + std::min<std::size_t>(6, want.size()));
                        EXPECT_EQ(got, slice) << query;
                        EXPECT_EQ(page.data()["total"], want.size()) << query;
                    }
    };
    expectPlainForms("as written");

    json body = payment(kids[0]);
    // These go through the API. The 银行转账 filter found nothing in the first run and now has a row,
    // and the third payment belongs to the graduated child.
    ASSERT_EQ(s.post("/api/payments", body, admin).status, 200);
    ASSERT_EQ(s.post("/api/payments", with(body, "method", "银行转账"), admin).status, 200);
    ASSERT_EQ(s.post("/api/payments", with(payment(kids[4]), "period", "2026-04"), admin).status, 200);
    // Neither of these two was voided or deleted when created. Voiding keeps a payment in the
    // list, so the totals must not fall.
    for (std::int64_t id : {payments[1], payments[4]})
        ASSERT_EQ(s.post("/api/payments/" + std::to_string(id) + "/void", json{{"reason", "录错金额"}}, admin).status,
                  200);
    expectPlainForms("registered and voided");

    ASSERT_EQ(s.del("/api/children/" + std::to_string(kids[1]), admin).status, 200);
    // Graduating must change nothing, as the plain join doesn't look at the status, while the
    // child deleted just above takes its payments out of the list.
    s.db().exec("UPDATE child SET status = '毕业' WHERE id = ?", {kids[2]});
    expectPlainForms("a child deleted, another graduated");

    s.db().exec("UPDATE child SET is_deleted = 0 WHERE id = ?", {kids[5]});               // restored
    // Moves a payment from a live child to a deleted one, so it has to leave the totals although
    // the payment itself isn't deleted. The next statement does the reverse and changes the method
    // in the same update.
    s.db().exec("UPDATE payment SET child_id = ? WHERE id = ?", {kids[1], payments[2]});  // to a deleted child
    s.db().exec("UPDATE payment SET child_id = ?, method = '银行转账' WHERE id = ?", {kids[3], payments[7]});
    // This payment belongs to kids[1], who is deleted by now. Restoring the payment alone must not
    // bring it back into the list.
    s.db().exec("UPDATE payment SET is_deleted = 0 WHERE id = ?", {payments[13]});
    s.db().exec("UPDATE payment SET is_deleted = 1 WHERE id = ?", {payments[9]});
    // A real DELETE, unlike the flag set on the line before; both have to lower the totals.
    s.db().exec("DELETE FROM payment WHERE id = ?", {payments[10]});
    s.db().exec("INSERT INTO child (id, name, class_id, child_no) VALUES (?, '王新来', ?, 'SD000900')", {orphan, a});
    // The payments moved or written to this child keep the old id and so drop out of the join,
    // among them the one moved here a few lines above.
    s.db().exec("UPDATE child SET id = 950 WHERE id = ?", {kids[3]});  // its payments are left without a child
    s.db().exec("DELETE FROM child WHERE id = ?", {kids[0]});
    expectPlainForms("rows changed directly");
}

// A file written before the kept count gains it at the next start, filled
// once from the payments already there.
TEST(PaymentQuery, AnOlderFileGainsTheCount) {
    TempDir dir;
    const std::string path = dir.file("sproutdesk.db");
    {
        // The inner block ends the first connection before the file is opened again, as a restart
        // would.
        auto db = store::Open(path, store::schemaScript());
        // Undoes what the current schema adds for the count: its triggers, its table and the mark
        // that it was built. With the triggers gone, the rows written below aren't counted by
        // anything.
        for (const char* name : {"insert", "delete", "update", "child_insert", "child_delete", "child_update"})
            db->exec(std::string("DROP TRIGGER trg_payment_count_") + name);
        db->exec("DROP TABLE payment_live_count");
        db->exec("DELETE FROM sys_config WHERE key = 'payment_count_built'");
        db->exec(
            "INSERT INTO child (id, name, class_id, child_no) VALUES (1, '王小明', 1, 'SD000001'), (2, '李小红', 1, "
            "'SD000002')");
        db->exec("UPDATE child SET is_deleted = 1 WHERE id = 2");
        // Ten payments each go to child 1, who is live, child 2, who is deleted, and child 3.
        // Child 1 gets i = 0, 3, 6 up to 27; the odd ones among them, 3, 9, 15, 21 and 27, are 微信.
        for (int i = 0; i < 30; ++i)
            db->exec(
                "INSERT INTO payment (child_id, item_id, period, amount, method, void) VALUES (?, 1, '2026-03', 100, "
                "?, ?)",
                {1 + i % 3, i % 2 ? "微信" : "现金", i % 5 == 0});  // child 3 has no row
    }
    auto db = store::Open(path, store::schemaScript());
    // Ten is the share of child 1. Two of those payments are voided (i = 0 and 15) and count all
    // the same. The page size of 1 shows that the total doesn't come from the rows returned.
    EXPECT_EQ(api::queryPayments(*db, {}, 1, 1).total, 10);
    EXPECT_EQ(api::queryPayments(*db, {0, "", "", "微信"}, 1, 1).total, 5);
    // Filled once: a later start keeps counting from there.
    db->exec("INSERT INTO payment (child_id, item_id, period, amount, method) VALUES (1, 1, '2026-04', 100, '微信')");
    // Closes the file before it is opened again; with a plain assignment the new connection would
    // be opened while the old one still existed.
    db.reset();
    db = store::Open(path, store::schemaScript());
    // Ten from before plus the one just added. Counting the rows already there once more at this
    // start would give 22.
    EXPECT_EQ(api::queryPayments(*db, {}, 1, 1).total, 11);
    EXPECT_EQ(api::queryPayments(*db, {0, "", "", "微信"}, 1, 1).total, 6);
}

}  // namespace
}  // namespace sd::test
