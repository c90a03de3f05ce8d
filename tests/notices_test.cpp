// Notices: the publishing rules and the canonical scope, who sees which
// notice, the order of the list, pinning, and voiding once.
#include <map>

#include "api/notices.h"
#include "support/school.h"
#include "util/text.h"

namespace sd::test {
namespace {

// A body that keeps the publishing rules, so a case spoils one field of it at a time. A JSON null
// scope leaves the key out, which is a different request from sending an empty string; both are
// tried below.
json notice(json scope = "all", const std::string& title = "春游通知") {
    json body{{"title", title}, {"content", "周五春游，请准时到园。"}, {"pinned", false}};
    if (!scope.is_null()) body["scope"] = std::move(scope);
    return body;
}

// Works on its own copy, so a shared base body stays as it was. Calls nest: with(with(base,
// "scope", "abc"), "title", "春") breaks two rules in one body.
json with(json body, const char* key, json value) {
    body[key] = std::move(value);
    return body;
}

// The id is chosen by the caller because the scope strings in the tables, such as "7" or "007",
// must name a known class. With deleted set to 1 the row exists but is marked as removed, which is
// a different case from an id with no row.
void addClassWithID(TestServer& s, std::int64_t id, const std::string& name, int deleted = 0) {
    s.db().exec("INSERT INTO class (id, name, created_at, updated_at, is_deleted) VALUES (?, ?, '', '', ?)",
                {id, name, deleted});
}

// Inserts the row directly, past the endpoint's checks. That allows chosen publishing times and
// scopes the endpoint refuses, such as "42" with no such class. Returns the new id.
std::int64_t addNotice(TestServer& s, const std::string& scope, const std::string& publishedAt, int pinned = 0,
                       int voided = 0) {
    return s.db()
        .exec(
            "INSERT INTO notice (title, content, scope, publisher, published_at, pinned, void, created_at, "
            "updated_at) VALUES ('通知', '内容', ?, '园长', ?, ?, ?, ?, ?)",
            {scope, publishedAt, pinned, voided, publishedAt, publishedAt})
        .lastInsertId;
}

TEST(Notices, RefusalsInOrder) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    // Class 7 has to exist for "7a" to mean something: a parser that stopped at the first letter
    // would read 7 and accept it.
    addClassWithID(s, 7, "太阳班");
    addClassWithID(s, 8, "已删班", 1);
    const json base = notice();
    // Lengths count characters after trimming, not bytes. A single "春" is three bytes in UTF-8 and
    // " 春 " is three characters before trimming, yet both are too short for a title. 51 and 2001
    // are one past the upper limits. The scope of twenty nines does not fit in 64 bits and must be
    // refused like an unknown class, not wrapped or turned into a server error.
    const std::vector<Refusal> cases = {
        {with(base, "title", "春"), "通知标题需为 2—50 个字符"},
        {with(base, "title", " 春 "), "通知标题需为 2—50 个字符"},
        {with(base, "title", repeat("春", 51)), "通知标题需为 2—50 个字符"},
        {with(base, "content", "   "), "通知内容需为 1—2000 个字符"},
        {with(base, "content", repeat("文", 2001)), "通知内容需为 1—2000 个字符"},
        {with(base, "scope", "ALL"), "通知发布范围不正确"},
        {with(base, "scope", "0"), "通知发布范围不正确"},
        {with(base, "scope", "-3"), "通知发布范围不正确"},
        {with(base, "scope", "abc"), "通知发布范围不正确"},
        {with(base, "scope", "7a"), "通知发布范围不正确"},
        {with(base, "scope", "8"), "通知发布范围不正确"},   // a deleted class
        {with(base, "scope", "99"), "通知发布范围不正确"},  // no class
        {with(base, "scope", "99999999999999999999"), "通知发布范围不正确"},
        // Several rules broken: the first answers.
        {with(with(base, "scope", "abc"), "title", "春"), "通知标题需为 2—50 个字符"},
        {with(with(base, "scope", "abc"), "content", ""), "通知内容需为 1—2000 个字符"},
    };
    // The last list holds raw bodies: nothing, JSON cut short, an array where an object belongs,
    // and fields of the wrong type, such as the number 1 for pinned.
    expectRefusals(s, "/api/notices", admin, cases,
                   {"", "{", "[]", R"({"scope": 7})", R"({"pinned": 1})", R"({"title": 5})"});
    // The server is new, so absolute zeros show that no refusal left a row or a log entry behind.
    EXPECT_EQ(s.db().queryInt("SELECT COUNT(*) FROM notice"), 0);
    EXPECT_EQ(logCount(s), 0);
}

TEST(Notices, CreateStoresTheCanonicalScope) {
    TestServer s;
    // The login "head" and the display name differ, so the check on publisher below can tell which
    // of the two is stored.
    s.addUser("head", "secret123", "principal", 0, "李园长");
    const std::string head = s.sessionFor("head");
    addClassWithID(s, 7, "太阳班");
    // Each body with the scope it must be stored under. A missing, empty or padded scope becomes
    // "all"; "007" and " +7 " are read as the number 7 and written back as "7". One spelling per
    // class matters because the list's scope filter compares text exactly.
    const struct {
        json body;
        const char* scope;
    } cases[] = {
        {notice(nullptr), "all"},
        {notice(""), "all"},
        {notice(" all "), "all"},
        {notice("7"), "7"},
        {notice("007"), "7"},
        {notice(" +7 "), "7"},
        {notice("all", "春游"), "all"},            // 2 characters
        {notice("all", repeat("春", 50)), "all"},  // 50
        {with(notice(), "content", repeat("文", 2000)), "all"},
        {with(notice(), "content", " \n第一行\n第二行 "), "all"},
    };
    for (const auto& tc : cases) {
        Reply r = s.post("/api/notices", tc.body, head);
        ASSERT_EQ(r.status, 200) << tc.body << r.text;
        const std::int64_t id = r.data()["id"];
        // The row is read from the database and not from the reply, so this checks what was kept.
        auto row = s.db().queryOne(
            "SELECT scope, publisher, title, content, pinned, void, published_at, created_at, "
            "updated_at FROM notice WHERE id = ?",
            {id});
        EXPECT_EQ(row->text("scope"), tc.scope) << tc.body;
        EXPECT_EQ(row->text("publisher"), "李园长");
        // Title and content are stored trimmed. In the two-line content the outer blanks go, while
        // the line break between the lines stays.
        EXPECT_EQ(row->text("title"), util::trim(tc.body["title"].get<std::string>()));
        EXPECT_EQ(row->text("content"), util::trim(tc.body["content"].get<std::string>()));
        EXPECT_EQ(row->integer("pinned"), 0);
        EXPECT_EQ(row->integer("void"), 0);
        // The three times must come from one reading of the clock. Separate readings could fall on
        // either side of a second and make these checks fail now and then.
        EXPECT_EQ(row->text("published_at"), row->text("created_at"));
        EXPECT_EQ(row->text("updated_at"), row->text("created_at"));
        EXPECT_EQ(lastLog(s), (std::vector<std::string>{"通知公告", "新增", row->text("title"), "发布园内通知"}));
    }
    Reply pinned = s.post("/api/notices", with(notice(), "pinned", true), head);
    EXPECT_EQ(s.db().queryInt("SELECT pinned FROM notice WHERE id = ?", {pinned.data()["id"].get<std::int64_t>()}), 1);
    // Ten cases and the pinned notice make eleven entries, one for each accepted notice.
    EXPECT_EQ(logCount(s), static_cast<std::int64_t>(std::size(cases)) + 1);
}

TEST(Notices, EachAccountSeesItsOwn) {
    TestServer s;
    addClassWithID(s, 7, "太阳班");
    addClassWithID(s, 8, "月亮班");
    addClassWithID(s, 9, "旧班", 1);
    addTeacher(s, "t7", 7);
    // A teacher without a class, who is left with the notices for "all".
    s.addUser("t_none", "secret123", "teacher");
    const std::int64_t all = addNotice(s, "all", "2026-03-01 08:00:00");
    const std::int64_t seven = addNotice(s, "7", "2026-03-02 08:00:00");
    const std::int64_t eight = addNotice(s, "8", "2026-03-03 08:00:00");
    const std::int64_t deletedClass = addNotice(s, "9", "2026-03-04 08:00:00");
    const std::int64_t noClass = addNotice(s, "42", "2026-03-05 08:00:00");
    // The newest notice and open to everyone, so it would head the unfiltered lists below if
    // deleted rows were not left out.
    const std::int64_t gone = addNotice(s, "all", "2026-03-06 08:00:00");
    s.db().exec("UPDATE notice SET is_deleted = 1 WHERE id = ?", {gone});
    const std::string admin = s.sessionFor("admin"), t7 = s.sessionFor("t7"), none = s.sessionFor("t_none");

    using IDs = std::vector<std::int64_t>;
    // Ids are in the expected order, newest first. The notices share the content 内容, so in the
    // query with keyword and scope the keyword matches them all and the scope alone picks one: the
    // two conditions are joined by "and". "07" finds nothing because the filter, unlike
    // publishing, does not rewrite numbers.
    const struct {
        const std::string& token;
        std::string query;
        IDs ids;
    } cases[] = {
        {admin, "", {noClass, deletedClass, eight, seven, all}},
        {admin, "?scope=all", {all}},
        {admin, "?scope=%207%20", {seven}},  // trimmed, then exact
        {admin, "?scope=07", {}},
        {admin, "?keyword=内容&scope=8", {eight}},
        {admin, "?keyword=nothing", {}},
        {t7, "", {seven, all}},
        {t7, "?scope=7", {seven}},
        {t7, "?scope=all", {all}},
        {t7, "?scope=8", {}},  // narrows, never widens
        {none, "", {all}},
        {none, "?scope=7", {}},
    };
    for (const auto& tc : cases) EXPECT_EQ(listIDs(s, "/api/notices" + tc.query, tc.token), tc.ids) << tc.query;

    // class_name: the class of the scope, a deleted one too; empty for "all" and a missing class.
    std::map<std::int64_t, std::string> names;
    // The reply stays in a variable so that the list outlives the loop walking over it.
    const Reply listed = s.get("/api/notices", admin);
    for (const auto& row : listed.data()["list"]) names[row["id"]] = row["class_name"];
    // Comparing the whole map also fails on an extra row, such as the deleted notice.
    EXPECT_EQ(names, (std::map<std::int64_t, std::string>{
                         {all, ""}, {seven, "太阳班"}, {eight, "月亮班"}, {deletedClass, "旧班"}, {noClass, ""}}));
    // The whole object is compared, so a field added to or dropped from the reply fails here.
    // Pinned and void are the numbers 0 and 1: in this JSON library 0 does not equal false.
    const json first = s.get("/api/notices?scope=7", t7).data()["list"][0];
    EXPECT_EQ(first, (json{{"id", seven},
                           {"title", "通知"},
                           {"content", "内容"},
                           {"scope", "7"},
                           {"class_name", "太阳班"},
                           {"publisher", "园长"},
                           {"published_at", "2026-03-02 08:00:00"},
                           {"pinned", 0},
                           {"void", 0},
                           {"created_at", "2026-03-02 08:00:00"}}));
}

TEST(Notices, PinnedFirstThenLatestThenHighestID) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    const std::int64_t old = addNotice(s, "all", "2026-03-01 08:00:00");
    const std::int64_t a = addNotice(s, "all", "2026-03-05 08:00:00");
    const std::int64_t b = addNotice(s, "all", "2026-03-05 08:00:00");  // same second, higher id
    // The oldest date of the five, so only the pin can bring it to the top.
    const std::int64_t pinnedOld = addNotice(s, "all", "2026-02-01 08:00:00", 1);
    // A voided notice keeps its place by date, between a and old.
    const std::int64_t voided = addNotice(s, "all", "2026-03-04 08:00:00", 0, 1);
    EXPECT_EQ(listIDs(s, "/api/notices", admin), (std::vector<std::int64_t>{pinnedOld, b, a, voided, old}));

    // With two to a page the order splits into pinnedOld, b, then a, voided, then old. The total
    // counts the five notices, not the two on this page.
    Reply page = s.get("/api/notices?page=2&page_size=2", admin);
    EXPECT_EQ(page.data()["total"], 5);
    EXPECT_EQ(page.data()["list"][0]["id"], a);
    EXPECT_EQ(page.data()["list"][1]["void"], 1);
    // A page past the end is an empty list, not an error.
    EXPECT_EQ(s.get("/api/notices?page=9", admin).data()["list"], json::array());
}

TEST(Notices, PinAndVoid) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    addTeacher(s, "t7", 0);
    const std::string teacher = s.sessionFor("t7");
    const std::int64_t id = s.post("/api/notices", notice("all", "放假通知"), admin).data()["id"];
    const std::string path = "/api/notices/" + std::to_string(id);
    // Taken after publishing, which writes an entry itself; later checks count from here.
    const std::int64_t logs = logCount(s);

    // The notice is looked up before the body is read.
    s.db().exec("UPDATE notice SET is_deleted = 1 WHERE id = ?", {addNotice(s, "all", "2026-03-01 08:00:00")});
    // In a new database the published notice has id 1, so "2" is the one just marked deleted. It
    // must answer like an id that never existed.
    for (const char* missing : {"abc", "0", "-1", "99999", "2"}) {
        const std::string p = std::string("/api/notices/") + missing;
        // The pin request carries broken JSON and still gets 404, which is what shows the order of
        // the two checks.
        for (Reply miss : {s.putRaw(p + "/pin", "{", admin), s.put(p + "/void", json::object(), admin)}) {
            EXPECT_EQ(miss.status, 404) << missing;
            EXPECT_EQ(miss.code(), 40400);
            EXPECT_EQ(miss.message(), "通知不存在") << missing;
        }
    }
    // The notice exists this time, so the body is what gets refused. Only a JSON boolean will do:
    // neither 1 nor "true" is converted.
    for (const char* raw : {"", "{", R"({"pinned": 1})", R"({"pinned": "true"})"})
        EXPECT_EQ(s.putRaw(path + "/pin", raw, admin).message(), "参数格式不正确") << raw;
    for (Reply r : {s.put(path + "/pin", json{{"pinned", true}}, teacher), s.put(path + "/void", json{}, teacher),
                    s.post("/api/notices", notice(), teacher)})
        EXPECT_EQ(r.status, 403);
    EXPECT_EQ(logCount(s), logs);

    // Pinning twice in a row is accepted and logged both times, unlike voiding, which works once.
    const struct {
        bool pinned;
        const char* action;
    } pins[] = {{true, "置顶"}, {true, "置顶"}, {false, "取消置顶"}, {true, "置顶"}};
    for (const auto& p : pins) {
        Reply r = s.put(path + "/pin", json{{"pinned", p.pinned}}, admin);
        ASSERT_EQ(r.status, 200);
        EXPECT_TRUE(r.data().is_null());
        EXPECT_EQ(s.db().queryInt("SELECT pinned FROM notice WHERE id = ?", {id}), p.pinned ? 1 : 0);
        EXPECT_EQ(lastLog(s),
                  (std::vector<std::string>{"通知公告", p.action, "放假通知", std::string(p.action) + "通知"}));
    }

    // The body is not JSON, yet the request succeeds: voiding needs nothing but the id in the
    // path.
    Reply voided = s.putRaw(path + "/void", "not read", admin);
    ASSERT_EQ(voided.status, 200) << voided.text;
    EXPECT_EQ(lastLog(s), (std::vector<std::string>{"通知公告", "作废", "放假通知", "作废通知"}));
    Reply again = s.put(path + "/void", json{}, admin);
    EXPECT_EQ(again.status, 400);
    EXPECT_EQ(again.message(), "该通知已作废");
    EXPECT_EQ(s.get("/api/notices", teacher).data()["list"][0]["void"], 1);  // still listed
    // Voiding does not freeze the pin; a voided notice can still be taken down from the top.
    EXPECT_EQ(s.put(path + "/pin", json{{"pinned", false}}, admin).status, 200);
    // Four pins, one void and this last unpin add six entries. The refused second void adds none.
    EXPECT_EQ(logCount(s), logs + std::size(pins) + 2);
}

// A double click on "void": one applies and is logged, the others are refused.
TEST(Notices, RacingVoidsApplyOnce) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    // A race may not show in one try, so it is repeated with a new notice and a new log count each
    // round.
    for (int round = 0; round < 10; ++round) {
        const std::int64_t id = addNotice(s, "all", "2026-03-01 08:00:00");
        const std::int64_t logs = logCount(s);
        // Eight identical requests. If checking and marking were separate steps, two of them could
        // both find the notice still valid and both succeed.
        const auto replies = sendTogether(
            s, 8, "PUT", "/api/notices/" + std::to_string(id) + "/void", [](int) { return json{}; }, admin);
        int applied = 0;
        for (const Reply& r : replies) {
            if (r.status == 200) {
                ++applied;
            } else {
                // The losers must get the ordinary refusal, not a server error or a locked
                // database.
                EXPECT_EQ(r.status, 400);
                EXPECT_EQ(r.message(), "该通知已作废");
            }
        }
        EXPECT_EQ(applied, 1);
        EXPECT_EQ(logCount(s), logs + 1);
    }
}

}  // namespace
}  // namespace sd::test
