// Children's records: the sixteen rules, numbering, the class scope of
// teachers, the delete rule, and the lists and options.
#include "api/children.h"
#include "support/school.h"

namespace sd::test {
namespace {

std::int64_t childCount(TestServer& s) { return s.db().queryInt("SELECT COUNT(*) FROM child"); }

// Takes the body by value and returns the changed copy, so a shared base stays as it was and calls
// can nest: with(with(base, "gender", "x"), "name", "") breaks two fields at once.
json with(json body, const char* key, json value) {
    body[key] = std::move(value);
    return body;
}

// One valid body is broken one field at a time, then two at a time. A double fault shows which
// rule runs earlier, so swapping two checks can fail here even if each message stays right.
TEST(Children, RefusalsInOrder) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    const std::int64_t a = addClass(s, "太阳班");
    // The third argument is the class status: this class exists but is disabled. It must get the
    // same answer as the unknown id 99999.
    const std::int64_t off = addClass(s, "停用班", 0);
    const json base = validChild(a);
    // Limits are probed one step past the edge, in characters rather than bytes: 21 times 李 is 63
    // bytes of UTF-8, while AcceptedBoundaries passes 20 of them, 60 bytes. 2023-02-29 has the
    // right shape but is no calendar day. A class id of 0 or -3 counts as not chosen, whereas
    // 99999 is chosen but not found. The last row shows that the class lookup comes after the
    // status rule.
    const std::vector<Refusal> cases = {
        {with(base, "name", "李"), "幼儿姓名需为 2—20 个字符"},
        {with(base, "name", repeat("李", 21)), "幼儿姓名需为 2—20 个字符"},
        {with(base, "gender", "未知"), "请选择正确的性别"},
        {with(base, "birthday", " "), "请选择出生日期"},
        {with(base, "birthday", "2026-2-3"), "出生日期格式不正确"},
        {with(base, "birthday", "2023-02-29"), "出生日期格式不正确"},
        {with(base, "birthday", daysFromToday(1)), "出生日期不能晚于今天"},
        {with(base, "birthday", "2999-12-31"), "出生日期不能晚于今天"},
        {with(base, "birthday", "9999-12-31"), "出生日期不能晚于今天"},
        {with(base, "class_id", 0), "请选择班级"},
        {with(base, "class_id", -3), "请选择班级"},
        {with(base, "entry_date", ""), "请选择入园日期"},
        {with(base, "entry_date", "2024/09/01"), "入园日期格式不正确"},
        {with(base, "guardian", ""), "家长姓名需为 1—20 个字符"},
        {with(base, "guardian", repeat("王", 21)), "家长姓名需为 1—20 个字符"},
        {with(base, "phone", ""), "联系电话格式不正确，请填写 11 位手机号或带区号固话"},
        {with(base, "relation", "舅舅"), "请选择正确的与幼儿关系"},
        {with(base, "allergy", repeat("敏", 101)), "过敏史不能超过 100 个字符"},
        {with(base, "medical_history", repeat("病", 201)), "既往病史不能超过 200 个字符"},
        {with(base, "pickup_person", repeat("接", 201)), "接送人信息不能超过 200 个字符"},
        {with(base, "status", "转学"), "请选择正确的幼儿状态"},
        {with(base, "remark", repeat("备", 201)), "备注不能超过 200 个字符"},
        {with(base, "class_id", off), "请选择启用状态的班级"},
        {with(base, "class_id", 99999), "请选择启用状态的班级"},
        // Several rules broken: the first answers.
        {with(with(base, "gender", "x"), "name", ""), "幼儿姓名需为 2—20 个字符"},
        {with(with(base, "remark", repeat("备", 201)), "phone", "123"),
         "联系电话格式不正确，请填写 11 位手机号或带区号固话"},
        {with(with(base, "class_id", off), "status", "x"), "请选择正确的幼儿状态"},
    };
    expectRefusals(s, "/api/children", admin, cases,
                   {"", "{", "null", R"({"class_id": "1"})", R"({"name": 12})", R"({"class_id": 1.5})"});
    // The count ignores is_deleted, so 0 proves that no insert survived, not merely that a record
    // is hidden.
    EXPECT_EQ(childCount(s), 0);
    EXPECT_EQ(logCount(s), 0);
}

TEST(Children, AcceptedBoundaries) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    const json base = validChild(addClass(s, "太阳班"));
    // Today is the latest birthday accepted, one day before the first refused one. An empty
    // relation passes although an unknown one such as 舅舅 is refused, so the field is optional.
    const json accepted[] = {
        with(base, "birthday", util::today()),
        with(base, "entry_date", daysFromToday(30)),  // no rule but the form
        with(base, "allergy", repeat("敏", 100)),
        with(base, "medical_history", repeat("病", 200)),
        with(base, "name", repeat("李", 20)),
        with(base, "guardian", "王"),
        with(base, "relation", ""),
        with(base, "status", "毕业"),
    };
    for (const json& body : accepted) {
        Reply r = s.post("/api/children", body, admin);
        EXPECT_EQ(r.status, 200) << body << r.text;
    }
}

TEST(Children, PhonePattern) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    const json base = validChild(addClass(s, "太阳班"));
    // A mobile number has 11 digits: 138 and 199 pass, 128 fails on its second digit, and 10 or 12
    // digits fail. A landline needs the leading 0 of its area code and then 7 or 8 digits, with or
    // without the hyphen; six or nine are refused. Outer spaces are trimmed, inner ones are not,
    // and full-width digits do not count as digits.
    const struct {
        const char* phone;
        bool accepted;
    } cases[] = {
        {"13800138000", true},
        {"19912345678", true},
        {"010-12345678", true},
        {"0755-1234567", true},
        {"01012345678", true},
        {"07551234567", true},
        {" 13800138000 ", true},
        {"12812345678", false},
        {"1381234567", false},
        {"138001380001", false},
        {"138 0013 8000", false},
        {"10-12345678", false},
        {"010-123456", false},
        {"0755-123456789", false},
        {"", false},
        {"１３８００１３８０００", false},
    };
    for (const auto& tc : cases) {
        Reply r = s.post("/api/children", with(base, "phone", tc.phone), admin);
        EXPECT_EQ(r.status, tc.accepted ? 200 : 400) << tc.phone;
        if (!tc.accepted) {
            EXPECT_EQ(r.message(), "联系电话格式不正确，请填写 11 位手机号或带区号固话");
        }
    }
}

TEST(Children, CreateNumbersAndStoresTheRecord) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    const std::int64_t a = addClass(s, "太阳班");
    // Blank status and gender ask for the defaults. The expected record below overrides gender
    // with 男 but not the status, so the default status must equal the one validChild carries.
    json body = with(with(validChild(a), "status", ""), "gender", "");
    body["name"] = "  李小雨 ";
    Reply r = s.post("/api/children", body, admin);
    ASSERT_EQ(r.status, 200) << r.text;
    // The number is the id padded to six digits after SD: 1 gives SD000001.
    EXPECT_EQ(r.data(), (json{{"id", 1}, {"child_no", "SD000001"}}));
    EXPECT_EQ(lastLog(s), (std::vector<std::string>{"幼儿档案", "新增", "李小雨", "新增幼儿档案 SD000001"}));

    Reply detail = s.get("/api/children/1", admin);
    ASSERT_EQ(detail.status, 200);
    json expected = validChild(a);
    // update() overwrites gender and adds the three fields made by the server. Whole objects are
    // compared, so a field added to or dropped from the detail answer fails the test.
    expected.update(json{{"id", 1}, {"child_no", "SD000001"}, {"class_name", "太阳班"}, {"gender", "男"}});
    EXPECT_EQ(detail.data(), expected);

    // Ids are never reused, so neither are numbers.
    ASSERT_EQ(s.post("/api/children", validChild(a), admin).data()["child_no"], "SD000002");
    // Deleting the newest record is the case that matters: numbering from the highest live record
    // would hand out SD000002 again.
    ASSERT_EQ(s.del("/api/children/2", admin).status, 200);
    EXPECT_EQ(s.post("/api/children", validChild(a), admin).data()["child_no"], "SD000003");
    // Moves SQLite's AUTOINCREMENT counter so that the next id is 1234567. The number then grows
    // to seven digits, since six is the minimum width and not a cut-off.
    s.db().exec("UPDATE sqlite_sequence SET seq = 1234566 WHERE name = 'child'");
    EXPECT_EQ(s.post("/api/children", validChild(a), admin).data()["child_no"], "SD1234567");
}

// The row and its number are one write: a failing second statement leaves no row behind.
TEST(Children, FailedNumberingLeavesNoRecord) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    const std::int64_t a = addClass(s, "太阳班");
    // The trigger lets the INSERT through and aborts the UPDATE that writes the number.
    // RAISE(ABORT) undoes just the statement that failed, so the inserted row disappears only if
    // the request rolls back its transaction.
    s.db().exec(
        "CREATE TRIGGER refuse_number BEFORE UPDATE OF child_no ON child "
        "BEGIN SELECT RAISE(ABORT, 'numbering refused'); END");
    Reply r = s.post("/api/children", validChild(a), admin);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.code(), 50000);
    EXPECT_EQ(r.message(), "系统处理失败，请稍后重试");
    EXPECT_EQ(childCount(s), 0);
    EXPECT_EQ(logCount(s), 0);
}

TEST(Children, UpdateKeepsNumberAndMayStayInADisabledClass) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    const std::int64_t a = addClass(s, "太阳班");
    const std::int64_t id = addChild(s, a, "王小明");
    // Disabled after the child is already in it. Creating a child in such a class is refused, but
    // an edit that leaves the child where it is must still pass.
    s.db().exec("UPDATE class SET status = 0 WHERE id = ?", {a});
    const std::string path = "/api/children/" + std::to_string(id);

    json body = with(validChild(a), "name", "王小亮");
    Reply r = s.put(path, body, admin);
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_TRUE(r.data().is_null());
    // child_no and created_at must survive the update, the rest must be written. The phone proves
    // it: addChild's default is 13800138000, and validChild brings 13912345678.
    auto row = s.db().queryOne("SELECT child_no, name, created_at, phone FROM child WHERE id = ?", {id});
    EXPECT_EQ(row->text(0), "SD000001");
    EXPECT_EQ(row->text(1), "王小亮");
    EXPECT_EQ(row->text(2), "2026-01-01 00:00:00");
    EXPECT_EQ(row->text(3), "13912345678");
    EXPECT_EQ(lastLog(s), (std::vector<std::string>{"幼儿档案", "修改", "王小亮", "修改幼儿档案 SD000001"}));

    // An unknown class has its own wording on update; on create the same id answers 请选择启用状态的班级.
    EXPECT_EQ(s.put(path, with(body, "class_id", 99999), admin).message(), "所选班级不存在");
    EXPECT_EQ(s.put(path, with(body, "birthday", daysFromToday(1)), admin).message(), "出生日期不能晚于今天");
    EXPECT_EQ(s.putRaw(path, "{", admin).message(), "参数格式不正确");

    // The record test comes before the body is read.
    s.db().exec("UPDATE child SET is_deleted = 1 WHERE id = ?", {addChild(s, a, "已删")});
    // Id 2 is the record just flagged as deleted, the second child of this database; adding
    // another child earlier would shift it.
    for (const char* missing : {"abc", "0", "-1", "99999", "2"}) {
        const std::string p = std::string("/api/children/") + missing;
        // The PUT carries "{" on purpose: if the body were parsed first, it would get the
        // parameter error seen above instead of 404.
        for (Reply miss : {s.putRaw(p, "{", admin), s.get(p, admin), s.del(p, admin)}) {
            EXPECT_EQ(miss.status, 404) << missing;
            EXPECT_EQ(miss.message(), "幼儿档案不存在") << missing;
        }
    }
}

TEST(Children, TeachersKeepToTheirClass) {
    TestServer s;
    const std::int64_t a = addClass(s, "太阳班");
    const std::int64_t b = addClass(s, "月亮班");
    addTeacher(s, "t_sun", a);
    s.addUser("t_none", "secret123", "teacher");
    const std::string teacher = s.sessionFor("t_sun");
    const std::string none = s.sessionFor("t_none");
    const std::int64_t mine = addChild(s, a, "甲");
    const std::int64_t theirs = addChild(s, b, "乙");
    const std::string minePath = "/api/children/" + std::to_string(mine);
    const std::string theirPath = "/api/children/" + std::to_string(theirs);

    // The requests are sent while this array is being filled, top to bottom; the loop below just
    // inspects the answers. Moving one's own child to class b is worded differently from touching
    // a child already there. The "{" body for the other class's child still gets 403, so the scope
    // is checked before the body is parsed. Asking a list for a foreign class is refused rather
    // than answered with an empty list.
    const struct {
        Reply reply;
        const char* message;
    } refused[] = {
        {s.post("/api/children", validChild(b), teacher), "只能录入本班幼儿档案"},
        {s.post("/api/children", validChild(a), none), "只能录入本班幼儿档案"},
        {s.put(minePath, validChild(b), teacher), "只能将幼儿保留在本班"},
        {s.put(theirPath, validChild(b), teacher), "只能修改本班幼儿档案"},
        {s.putRaw(theirPath, "{", teacher), "只能修改本班幼儿档案"},
        {s.get(theirPath, teacher), "无权查看其他班级的幼儿档案"},
        {s.get(minePath, none), "无权查看其他班级的幼儿档案"},
        {s.get("/api/children", none), "当前账号未绑定班级，请联系园长"},
        {s.get("/api/children?class_id=" + std::to_string(b), teacher), "当前账号未绑定班级，请联系园长"},
        {s.get("/api/options/children", none), "当前账号未绑定班级，请联系园长"},
        {s.get("/api/options/children?class_id=" + std::to_string(b), teacher), "当前账号未绑定班级，请联系园长"},
        {s.del(minePath, teacher), "当前账号无权限执行该操作"},
    };
    for (const auto& tc : refused) {
        EXPECT_EQ(tc.reply.status, 403) << tc.message;
        EXPECT_EQ(tc.reply.code(), 40300);
        EXPECT_EQ(tc.reply.message(), tc.message);
    }
    // The two rows are 甲 and 乙 from the setup, so neither refused POST added one.
    EXPECT_EQ(childCount(s), 2);
    EXPECT_EQ(s.db().queryInt("SELECT class_id FROM child WHERE id = ?", {mine}), a);
    EXPECT_EQ(logCount(s), 0);

    // Within its class a teacher works as the principal does.
    EXPECT_EQ(s.post("/api/children", validChild(a), teacher).status, 200);
    EXPECT_EQ(s.put(minePath, validChild(a), teacher).status, 200);
    EXPECT_EQ(s.get(minePath, teacher).status, 200);
    // The total is 甲 plus the child just posted. Without class_id the list must narrow itself to
    // the teacher's class; 乙 in the other class would make it 3.
    for (const std::string& query : {std::string(""), "?class_id=" + std::to_string(a)}) {
        Reply list = s.get("/api/children" + query, teacher);
        EXPECT_EQ(list.data()["total"], 2) << query;
        for (const auto& row : list.data()["list"]) EXPECT_EQ(row["class_id"], a);
        EXPECT_EQ(s.get("/api/options/children" + query, teacher).data().size(), 2u);
    }
}

TEST(Children, DeleteRefusedOnlyByLiveCareRecords) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    const std::int64_t a = addClass(s, "太阳班");
    // Live attendance or morning_check rows block the deletion. The same rows flagged is_deleted
    // do not, nor does a voided payment. A null sql stands for a child without related rows.
    const struct {
        const char* sql;  // a row for child ?
        bool blocks;
    } cases[] = {
        {"INSERT INTO attendance (child_id, att_date) VALUES (?, '2026-01-05')", true},
        {"INSERT INTO morning_check (child_id, check_date) VALUES (?, '2026-01-05')", true},
        {"INSERT INTO attendance (child_id, att_date, is_deleted) VALUES (?, '2026-01-05', 1)", false},
        {"INSERT INTO morning_check (child_id, check_date, is_deleted) VALUES (?, '2026-01-05', 1)", false},
        {"INSERT INTO payment (child_id, item_id, period, amount, void) VALUES (?, 1, '2026-01', 100, 1)", false},
        {nullptr, false},
    };
    for (const auto& tc : cases) {
        // A new child per case keeps the rows of one case from deciding the next.
        const std::int64_t id = addChild(s, a, "王小明");
        if (tc.sql) s.db().exec(tc.sql, {id});
        Reply r = s.del("/api/children/" + std::to_string(id), admin);
        const char* what = tc.sql ? tc.sql : "no rows";
        if (tc.blocks) {
            EXPECT_EQ(r.status, 400) << what;
            EXPECT_EQ(r.message(), "该幼儿已产生晨检或接送记录，不能删除，请将状态改为离园");
            EXPECT_EQ(s.db().queryInt("SELECT is_deleted FROM child WHERE id = ?", {id}), 0);
        } else {
            EXPECT_EQ(r.status, 200) << what;
            EXPECT_EQ(s.db().queryInt("SELECT is_deleted FROM child WHERE id = ?", {id}), 1);
            // Rebuilds the expected number from the id: the first deletable case is the third
            // child, hence SD000003. The cast makes the argument match %lld whatever type int64_t
            // is.
            char no[16];
            std::snprintf(no, sizeof no, "SD%06lld", static_cast<long long>(id));
            EXPECT_EQ(lastLog(s),
                      (std::vector<std::string>{"幼儿档案", "删除", "王小明", std::string("删除幼儿档案 ") + no}));
        }
    }
}

TEST(Children, ListFiltersNewestFirst) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    const std::int64_t a = addClass(s, "太阳班");
    const std::int64_t b = addClass(s, "月亮班");
    const std::int64_t c1 = addChild(s, a, "张一", "在园", "13800000001", "张爸");
    const std::int64_t c2 = addChild(s, a, "李二", "离园", "13800000002", "李妈");
    const std::int64_t c3 = addChild(s, b, "王三", "在园", "13800000003", "赵奶奶");
    // This deleted child shares the surname 张 and the class with c1, so it would show up in the
    // plain, class and keyword lists if the flag were not tested.
    s.db().exec("UPDATE child SET is_deleted = 1 WHERE id = ?", {addChild(s, a, "张删")});

    auto ids = [&](const std::string& path) { return listIDs(s, path, admin); };
    using V = std::vector<std::int64_t>;
    EXPECT_EQ(ids("/api/children"), (V{c3, c2, c1}));
    EXPECT_EQ(ids("/api/children?class_id=" + std::to_string(a)), (V{c2, c1}));
    EXPECT_EQ(ids("/api/children?status=%E5%9C%A8%E5%9B%AD"), (V{c3, c1}));  // 在园
    EXPECT_EQ(ids("/api/children?keyword=%E5%BC%A0"), (V{c1}));              // 张: name
    EXPECT_EQ(ids("/api/children?keyword=0002"), (V{c2}));                   // phone
    EXPECT_EQ(ids("/api/children?keyword=%E8%B5%B5"), (V{c3}));              // 赵: guardian
    EXPECT_EQ(ids("/api/children?keyword=SD000001"), (V{c1}));               // number
    // No record contains an underscore, yet all three come back: it acts as the one-character
    // wildcard it is in SQL LIKE.
    EXPECT_EQ(ids("/api/children?keyword=_"), (V{c3, c2, c1}));
    // Here an unknown class is a filter that matches nothing; the class screen's route below
    // answers 404 for the same id.
    EXPECT_EQ(ids("/api/children?class_id=99999"), V{});

    // Three records at two per page: page 1 holds c3 and c2, page 2 the remaining c1. The total
    // counts the matches, not the rows on the page.
    Reply page = s.get("/api/children?page=2&page_size=2", admin);
    EXPECT_EQ(page.data()["total"], 3);
    EXPECT_EQ(page.data()["page_size"], 2);
    ASSERT_EQ(page.data()["list"].size(), 1u);
    EXPECT_EQ(page.data()["list"][0]["class_name"], "太阳班");

    // The class screen's list: every status, 404 for no class.
    EXPECT_EQ(ids("/api/classes/" + std::to_string(a) + "/children"), (V{c2, c1}));
    EXPECT_EQ(ids("/api/classes/" + std::to_string(a) + "/children?keyword=%E6%9D%8E"), (V{c2}));
    for (const char* missing : {"abc", "99999", "0"}) {
        Reply r = s.get(std::string("/api/classes/") + missing + "/children", admin);
        EXPECT_EQ(r.status, 404) << missing;
        EXPECT_EQ(r.message(), "班级不存在");
    }
}

TEST(Children, OptionsAreTheThirtyNewest) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    const std::int64_t a = addClass(s, "太阳班");
    const std::int64_t b = addClass(s, "月亮班");
    // The guardian's name occurs nowhere else, so the last check would find this child if
    // guardians were searched.
    const std::int64_t oldest = addChild(s, a, "最早", "在园", "13800000000", "特别家长");
    // Brings the total to 32 children once the newest is added, two more than the options hold. i
    // = 29 is odd, so the last one made here is 离园 and must come second: children who have left
    // are offered too.
    for (int i = 0; i < 30; ++i) addChild(s, a, "幼儿" + std::to_string(i), i % 2 ? "离园" : "毕业");
    const std::int64_t newest = addChild(s, b, "最新");

    Reply r = s.get("/api/options/children", admin);
    ASSERT_EQ(r.status, 200);
    ASSERT_EQ(r.data().size(), 30u);
    EXPECT_EQ(r.data()[0], (json{{"id", newest},
                                 {"child_no", "SD000032"},
                                 {"name", "最新"},
                                 {"class_name", "月亮班"},
                                 {"status", "在园"},
                                 {"phone", "13800138000"},
                                 {"guardian", "王大明"}}));
    EXPECT_EQ(r.data()[1]["status"], "离园");
    EXPECT_EQ(s.get("/api/options/children?class_id=" + std::to_string(b), admin).data().size(), 1u);
    // This child is 32nd from the top and so outside the plain list; finding it proves that the
    // keyword is applied before the cut to thirty.
    EXPECT_EQ(s.get("/api/options/children?keyword=SD000001", admin).data()[0]["id"], oldest);
    // The guardian is not searched here.
    EXPECT_EQ(s.get("/api/options/children?keyword=%E7%89%B9%E5%88%AB", admin).data(), json::array());
}

TEST(Children, ScopedChildDecidesAccessToOneChild) {
    TestServer s;
    const std::int64_t a = addClass(s, "太阳班");
    const std::int64_t b = addClass(s, "月亮班");
    const std::int64_t mine = addChild(s, a, "甲");
    const std::int64_t theirs = addChild(s, b, "乙", "离园");
    const std::int64_t removed = addChild(s, a, "丙");
    s.db().exec("UPDATE child SET is_deleted = 1 WHERE id = ?", {removed});
    // The last field is the class id. The principal's is 0 just like the classless teacher's, so
    // the role has to decide, not the class id alone.
    const api::currentUser principal{1, "admin", "园长", "principal", 0};
    const api::currentUser teacher{2, "t", "老师", "teacher", a};
    const api::currentUser classless{3, "n", "老师", "teacher", 0};
    // user is a reference, so the accounts above must outlive this array. 乙 is 离园 and still open
    // to the principal, so the status plays no part, while the deleted flag shuts out even the
    // principal.
    const struct {
        const api::currentUser& user;
        std::int64_t child;
        bool ok;
    } cases[] = {
        {principal, mine, true},  {principal, theirs, true}, {teacher, mine, true},
        {teacher, theirs, false}, {classless, mine, false},  {principal, removed, false},
        {principal, 0, false},    {principal, -1, false},    {principal, 99999, false},
    };
    for (const auto& tc : cases) {
        auto got = api::scopedChild(s.db(), tc.user, tc.child);
        EXPECT_EQ(got.ok, tc.ok) << tc.user.Username << " " << tc.child;
        // A refusal gives id 0 and an empty name, the same for a missing child, a deleted one and
        // one of another class.
        EXPECT_EQ(got.id, tc.ok ? tc.child : 0);
        EXPECT_EQ(got.name, tc.ok ? (tc.child == mine ? "甲" : "乙") : "");
    }
}

}  // namespace
}  // namespace sd::test
