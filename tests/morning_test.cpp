// Morning health checks: the batch's rules in their order, rounding and the
// abnormal rule, the teacher lock and the principal's overwrite, the roster
// and the record list.
#include "api/morning.h"
#include "support/school.h"

namespace sd::test {
namespace {

// The save route takes POST. The roster and list tests read the results back through GET paths of
// their own.
constexpr const char* kBatch = "/api/morning-checks/batch";

// gtest builds a new fixture object, and with it a new TestServer, for every test. The teacher
// session belongs to the sun class, while the principal's has no class of its own, so the two take
// different paths through the same requests. The three children are in sun; moon serves as the
// class a teacher may not touch.
class Morning : public ::testing::Test {
protected:
    void SetUp() override {
        sun = addClass(s, "太阳班");
        moon = addClass(s, "月亮班");
        teacherID = addTeacher(s, "t_sun", sun, "孙老师");
        teacher = s.sessionFor("t_sun");
        admin = s.sessionFor("admin");
        jia = addChild(s, sun, "甲甲");
        yi = addChild(s, sun, "乙乙");
        bing = addChild(s, sun, "丙丙");
    }
    // A classID of 0 turns into sun, so this helper cannot send a body without a class; such a
    // body is written out by hand. The empty default date is sent as it is, and the server stores
    // the check under today.
    json batch(std::vector<json> items, std::int64_t classID = 0, const std::string& date = "") {
        return json{{"date", date}, {"class_id", classID ? classID : sun}, {"items", std::move(items)}};
    }
    // The base item is normal and checked. update() replaces keys of the same name and keeps the
    // others: with a temperature of 38 in extra, checked stays true and 36.6 is gone. extra must
    // be a JSON object, or update() throws.
    static json item(std::int64_t childID, json extra = json::object()) {
        json j{{"child_id", childID}, {"checked", true}, {"temperature", 36.6}};
        j.update(extra);
        return j;
    }
    // Counts soft-deleted rows too, since the query has no is_deleted condition.
    std::int64_t checks() { return s.db().queryInt("SELECT COUNT(*) FROM morning_check"); }

    TestServer s;
    std::int64_t sun = 0, moon = 0, teacherID = 0, jia = 0, yi = 0, bing = 0;
    std::string teacher, admin;
};

// Many rows break more than one rule, and the expected message tells which rule is tested first.
// The sequence is date format, future date, class, empty batch, child, temperature, item values,
// handling, then note length. Moving a check in the handler changes the message of such a row even
// when each rule still works.
TEST_F(Morning, BatchRefusalsInTheirOrder) {
    const std::int64_t other = addChild(s, moon, "外班");
    const std::int64_t left = addChild(s, sun, "已离园", "离园");
    const std::int64_t gone = addChild(s, sun, "已删除");
    s.db().exec("UPDATE child SET is_deleted = 1 WHERE id = ?", {gone});
    const std::string tomorrow = daysFromToday(1);
    // The limit counts characters, not bytes: 201 of these take 603 bytes in UTF-8, while 200 of
    // them, 600 bytes, are accepted by the rounding test.
    const std::string over200 = repeat("字", 201);

    // The range is tested after rounding to tenths: 42.05 becomes 42.1 and is refused, 33.94
    // becomes 33.9 and is refused, yet 33.95 becomes 34.0 and passes elsewhere. The last list
    // holds raw bodies that are empty, broken JSON, or JSON with a wrong type in some field.
    expectRefusals(
        s, kBatch, teacher,
        {
            {batch({}, moon, "2026-3-1"), "晨检日期格式不正确"},
            {batch({}, moon, "2026-02-30"), "晨检日期格式不正确"},
            {batch({}, moon, tomorrow), "不能录入未来日期的晨检"},
            {batch({item(jia)}, moon), "请选择班级"},
            {batch({}), "没有可保存的晨检记录"},
            {batch({item(other)}), "花名册中的幼儿不存在或已离园"},
            {batch({item(left)}), "花名册中的幼儿不存在或已离园"},
            {batch({item(gone)}), "花名册中的幼儿不存在或已离园"},
            {batch({item(jia, {{"temperature", 42.05}, {"mental", "坏"}})}), "甲甲 的体温超出合理范围（34—42℃）"},
            {batch({item(jia, {{"temperature", 33.94}})}), "甲甲 的体温超出合理范围（34—42℃）"},
            {batch({item(jia, {{"temperature", -36.5}})}), "甲甲 的体温超出合理范围（34—42℃）"},
            {batch({item(jia, {{"mental", "坏"}, {"handle", "x"}})}), "晨检项目取值不正确"},
            {batch({item(jia, {{"mouth", "异 常"}})}), "晨检项目取值不正确"},
            {batch({item(jia, {{"temperature", 37.25}, {"abnormal_note", over200}})}), "甲甲 晨检异常，请选择处理方式"},
            {batch({item(jia, {{"skin", "异常"}, {"handle", "送医"}})}), "甲甲 晨检异常，请选择处理方式"},
            {batch({item(jia, {{"abnormal_note", over200}})}), "异常备注不能超过 200 个字符"},
            {batch({item(jia, {{"handle_remark", over200}})}), "异常备注不能超过 200 个字符"},
            // The remark is counted as sent: a trailing space is a character.
            {batch({item(jia, {{"handle_remark", repeat("字", 200) + " "}})}), "异常备注不能超过 200 个字符"},
        },
        {"", "{", "[]", R"({"items": "x"})", R"({"items": [1]})", R"({"date": 5})", R"({"class_id": "1"})",
         R"({"items": [{"temperature": "37"}]})", R"({"items": [{"checked": 1}]})"});
    // The principal must name a class.
    Reply r = s.post(kBatch, json{{"items", {item(jia)}}}, admin);
    // The principal gets the same message for a missing class as the teacher does for naming a
    // class other than its own.
    EXPECT_EQ(r.message(), "请选择班级");
    // Checked once after all the refusals above, so a row left behind by an earlier one would show
    // up here as well.
    EXPECT_EQ(checks(), 0);
    EXPECT_EQ(logCount(s), 0);
}

// All cases go out in one batch with a child apiece, because a second check of the same child on
// the same day would run into the teacher lock. The abnormal rule works on the rounded value:
// 37.25 is stored as 37.3 and is abnormal, 37.24 as 37.2 and is normal.
TEST_F(Morning, RoundingResultsAndHandling) {
    std::vector<std::int64_t> kids;
    // kids[i] is not bounds-checked, so a new case needs another child here, and the log text
    // below spells out the 9 as well.
    for (int i = 0; i < 9; ++i) kids.push_back(addChild(s, sun, "童" + std::to_string(i)));
    const std::string remark200 = repeat("注", 200);
    const struct {
        // Merged over the base item, whose temperature is 36.6. A stored 36.5 therefore shows the
        // server's own default for null or 0, not a value the test sent.
        json extra;
        double temperature;
        int abnormal;
        const char* handle;
        std::string note, remark;
    } cases[] = {
        {{{"temperature", 37.25}, {"handle", " 留观 "}}, 37.3, 1, "留观", "", ""},
        {{{"temperature", 37.24}, {"handle", "就医"}}, 37.2, 0, "", "", ""},
        {{{"temperature", 33.95}}, 34.0, 0, "", "", ""},
        {{{"temperature", 42.0}, {"handle", "家长接回"}}, 42.0, 1, "家长接回", "", ""},
        {{{"temperature", nullptr}}, 36.5, 0, "", "", ""},
        {{{"temperature", 0}, {"mental", " "}, {"skin", ""}}, 36.5, 0, "", "", ""},
        // A normal check drops its handling but keeps both notes; the remark untrimmed.
        {{{"handle", "就医"}, {"abnormal_note", " 轻咳 "}, {"handle_remark", " 多喝水 "}},
         36.6,
         0,
         "",
         "轻咳",
         " 多喝水 "},
        {{{"skin", "异常"},
          {"handle", "家长接回"},
          {"abnormal_note", "  " + repeat("疹", 200) + "  "},
          {"handle_remark", remark200}},
         36.6,
         1,
         "家长接回",
         repeat("疹", 200),
         remark200},
        {{{"mouth", "异常"}, {"handle", "留观"}}, 36.6, 1, "留观", "", ""},
    };
    std::vector<json> items;
    for (std::size_t i = 0; i < std::size(cases); ++i) items.push_back(item(kids[i], cases[i].extra));
    // Unchecked items are skipped without any check.
    items.push_back(json{{"child_id", 999999}, {"checked", false}, {"temperature", 99}, {"mental", "坏"}});
    // The unchecked item names an unknown child and 99 degrees, yet the batch passes and the
    // inserted count stays at nine.
    Reply r = s.post(kBatch, batch(items), teacher);
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.data(), (json{{"inserted", std::size(cases)}, {"updated", 0}}));

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto row = s.db().queryOne(
            "SELECT check_date, temperature, mental, skin, mouth, abnormal, handle, abnormal_note, handle_remark, "
            "checker_id, checker_name FROM morning_check WHERE child_id = ?",
            {kids[i]});
        // The row is dereferenced next, so a missing one must end the test here.
        ASSERT_TRUE(row) << i;
        EXPECT_EQ(row->text("check_date"), util::today());
        EXPECT_DOUBLE_EQ(row->real("temperature"), cases[i].temperature) << i;
        EXPECT_EQ(row->integer("abnormal"), cases[i].abnormal) << i;
        EXPECT_EQ(row->text("handle"), cases[i].handle) << i;
        EXPECT_EQ(row->text("abnormal_note"), cases[i].note) << i;
        EXPECT_EQ(row->text("handle_remark"), cases[i].remark) << i;
        for (const char* col : {"mental", "skin", "mouth"})
            EXPECT_TRUE(row->text(col) == "正常" || row->text(col) == "异常") << i;
        // The request carries no checker; the id and name come from the session that sent it.
        EXPECT_EQ(row->integer("checker_id"), teacherID);
        EXPECT_EQ(row->text("checker_name"), "孙老师");
    }
    // kids[5] sent mental as a space, skin as an empty string and no mouth. The loop above accepts
    // either word, so this query is what pins blank and absent values to 正常.
    EXPECT_EQ(s.db().queryInt("SELECT COUNT(*) FROM morning_check WHERE mental = '正常' AND skin = '正常' AND "
                              "mouth = '正常' AND child_id = ?",
                              {kids[5]}),
              1);
    // The log entry reads module, action, date of the checks, summary. Other tests pick the action
    // by index 1 and the summary by index 3.
    EXPECT_EQ(lastLog(s),
              (std::vector<std::string>{"晨检管理", "新增", util::today(), "晨检录入 新增 9 条，修改 0 条"}));
}

// Calls the function directly and needs no server. The default applies after rounding: 0.04 rounds
// to 0 and becomes 36.5. Negative readings stay negative, -37.25 giving -37.3, so it is the
// batch's range check that turns them away.
TEST(MorningTemperature, RoundsTenthsHalfAwayFromZero) {
    const std::pair<double, double> cases[] = {
        {37.25, 37.3}, {37.24, 37.2}, {33.95, 34.0}, {42.05, 42.1},
        {0, 36.5},     {0.04, 36.5},  {-0.04, 36.5}, {-37.25, -37.3},
    };
    for (auto [in, want] : cases) EXPECT_DOUBLE_EQ(api::roundTemperature(in), want) << in;
}

// Items are saved one by one, not as a unit. The lock stops the batch at the first child who
// already has a check for that day, even one saved by the same teacher: jia before it stays saved,
// bing after it is not reached.
TEST_F(Morning, TeacherLockKeepsEarlierSavesAndLogsThem) {
    ASSERT_EQ(s.post(kBatch, batch({item(yi)}), teacher).status, 200);
    // Taken after the first save, so the differences below count the later requests alone.
    const std::int64_t before = logCount(s);

    Reply r =
        s.post(kBatch, batch({item(jia), item(yi, {{"temperature", 38}, {"handle", "留观"}}), item(bing)}), teacher);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.message(), "乙乙 的晨检记录已锁定，如需修改请联系园长");
    // The refusal carries no counts, although one child was saved; the log entry is where that
    // save is recorded.
    EXPECT_FALSE(r.body.contains("data"));
    EXPECT_EQ(s.db().queryInt("SELECT COUNT(*) FROM morning_check WHERE child_id = ?", {jia}), 1);
    EXPECT_EQ(s.db().queryInt("SELECT COUNT(*) FROM morning_check WHERE child_id = ?", {bing}), 0);
    // The locked row keeps 36.6 from the first save, not the 38 just sent.
    EXPECT_DOUBLE_EQ(s.db().queryOne("SELECT temperature FROM morning_check WHERE child_id = ?", {yi})->real(0), 36.6);
    EXPECT_EQ(logCount(s), before + 1);
    EXPECT_EQ(lastLog(s),
              (std::vector<std::string>{"晨检管理", "新增", util::today(), "晨检录入 新增 1 条，修改 0 条"}));

    // Refused at its first item: nothing saved, nothing logged.
    EXPECT_EQ(s.post(kBatch, batch({item(yi), item(bing)}), teacher).status, 400);
    // A refusal with nothing saved adds no entry, whereas a successful batch with nothing checked
    // does get one.
    EXPECT_EQ(logCount(s), before + 1);
    // Leaving out the saved children succeeds.
    r = s.post(kBatch, batch({item(jia, {{"checked", false}}), item(bing)}), teacher);
    // jia's locked row causes no refusal here, because an unchecked item is passed over before the
    // lock is looked at.
    EXPECT_EQ(r.data(), (json{{"inserted", 1}, {"updated", 0}}));

    // The same child twice in one batch meets the row the first inserted.
    const std::int64_t ding = addChild(s, sun, "丁丁");
    r = s.post(kBatch, batch({item(ding), item(ding)}), teacher);
    EXPECT_EQ(r.message(), "丁丁 的晨检记录已锁定，如需修改请联系园长");
    // The first of the two items was saved before the second met the lock, so one insert is
    // logged.
    EXPECT_EQ(lastLog(s)[3], "晨检录入 新增 1 条，修改 0 条");
}

// The principal is not held by the lock. An existing row is updated in place: its created_at
// stays, while the readings, the checker and updated_at change.
TEST_F(Morning, PrincipalOverwritesAndBecomesTheChecker) {
    const std::string lastYear = daysFromToday(-365);
    ASSERT_EQ(s.post(kBatch, batch({item(jia)}, 0, lastYear), teacher).status, 200);
    // Moves both stamps far into the past. Without this, an update within the same second as the
    // insert could leave updated_at looking unchanged.
    s.db().exec("UPDATE morning_check SET created_at = '2020-01-01 00:00:00', updated_at = '2020-01-01 00:00:00'");

    Reply r = s.post(
        kBatch,
        batch({item(jia, {{"temperature", 38.0}, {"handle", "就医"}, {"handle_remark", "已通知"}})}, 0, lastYear),
        admin);
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.data(), (json{{"inserted", 0}, {"updated", 1}}));
    auto row = s.db().queryOne("SELECT * FROM morning_check");
    // One row in all shows that the check was overwritten rather than added beside the old one.
    EXPECT_EQ(checks(), 1);
    EXPECT_DOUBLE_EQ(row->real("temperature"), 38.0);
    EXPECT_EQ(row->integer("abnormal"), 1);
    EXPECT_EQ(row->text("handle"), "就医");
    EXPECT_EQ(row->text("checker_name"), "园长");
    EXPECT_EQ(row->integer("checker_id"), s.db().queryInt("SELECT id FROM sys_user WHERE username = 'admin'"));
    EXPECT_EQ(row->text("created_at"), "2020-01-01 00:00:00");
    EXPECT_NE(row->text("updated_at"), "2020-01-01 00:00:00");
    EXPECT_EQ(row->text("check_date"), lastYear);
    // The action is 修改 here, with updates and no inserts. A batch with both, or with neither, is
    // logged as 新增 below.
    EXPECT_EQ(lastLog(s), (std::vector<std::string>{"晨检管理", "修改", lastYear, "晨检录入 新增 0 条，修改 1 条"}));

    // Twice in one batch for the principal: one insert, one update.
    r = s.post(kBatch, batch({item(yi), item(yi, {{"temperature", 36.9}})}), admin);
    EXPECT_EQ(r.data(), (json{{"inserted", 1}, {"updated", 1}}));
    // The later item wins, since items are applied in the order sent.
    EXPECT_DOUBLE_EQ(s.db().queryOne("SELECT temperature FROM morning_check WHERE child_id = ?", {yi})->real(0), 36.9);
    EXPECT_EQ(lastLog(s)[1], "新增");

    // Nothing checked: still a success, logged with 0 and 0.
    r = s.post(kBatch, batch({json{{"child_id", bing}, {"checked", false}}}), teacher);
    EXPECT_EQ(r.data(), (json{{"inserted", 0}, {"updated", 0}}));
    EXPECT_EQ(lastLog(s),
              (std::vector<std::string>{"晨检管理", "新增", util::today(), "晨检录入 新增 0 条，修改 0 条"}));
}

// A database error in the middle behaves like the lock: what was saved before it stays and is
// logged, and the rest is not tried. The reply is a general 500 message without the database's
// text.
TEST_F(Morning, FailurePartWayLogsWhatWasSaved) {
    // SQLite takes no bound parameters inside a trigger, so the id is joined into the text. ABORT
    // undoes the failing statement alone, leaving jia's earlier insert in place.
    s.db().exec("CREATE TRIGGER fail_second BEFORE INSERT ON morning_check WHEN NEW.child_id = " + std::to_string(yi) +
                " BEGIN SELECT RAISE(ABORT, 'forced'); END");
    Reply r = s.post(kBatch, batch({item(jia), item(yi), item(bing)}), teacher);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.message(), "系统处理失败，请稍后重试");
    EXPECT_EQ(checks(), 1);
    EXPECT_EQ(lastLog(s),
              (std::vector<std::string>{"晨检管理", "新增", util::today(), "晨检录入 新增 1 条，修改 0 条"}));
}

// The roster starts from the children now enrolled in the class and attaches that day's checks. A
// child who has left is missing from it even with a check on that day, and a child without a check
// still gets a line.
TEST_F(Morning, RosterOfOneClassAndDay) {
    const std::int64_t left = addChild(s, sun, "已离园", "离园");
    addChild(s, moon, "外班");
    s.db().exec("UPDATE child SET allergy = '花生' WHERE id = ?", {yi});
    const std::string day = "2026-03-02";
    // 37.5 is abnormal, so the item needs a handling or the whole setup would be refused.
    ASSERT_EQ(
        s.post(kBatch, batch({item(jia, {{"temperature", 37.5}, {"handle", "留观"}}), item(yi)}, 0, day), admin).status,
        200);
    // A soft-deleted check counts for nothing.
    s.db().exec("INSERT INTO morning_check (child_id, check_date, is_deleted) VALUES (?, ?, 1)", {bing, day});
    s.db().exec("INSERT INTO morning_check (child_id, check_date) VALUES (?, ?)", {left, day});

    Reply r = s.get("/api/morning-checks/roster?date=" + day, teacher);
    ASSERT_EQ(r.status, 200) << r.text;
    const json& d = r.data();
    EXPECT_EQ(d["date"], day);
    EXPECT_EQ(d["class_id"], sun);
    // The total splits into checked and unchecked, 3 = 2 + 1. The abnormal child is one of the
    // checked, not a third group.
    EXPECT_EQ(d["total"], 3);
    EXPECT_EQ(d["checked"], 2);
    EXPECT_EQ(d["abnormal"], 1);
    EXPECT_EQ(d["unchecked"], 1);
    ASSERT_EQ(d["list"].size(), 3u);
    EXPECT_EQ(d["list"][0]["child_id"], jia);
    EXPECT_DOUBLE_EQ(d["list"][0]["temperature"].get<double>(), 37.5);
    EXPECT_EQ(d["list"][0]["handle"], "留观");
    EXPECT_EQ(d["list"][0]["checker_name"], "园长");
    EXPECT_EQ(d["list"][1]["allergy"], "花生");
    EXPECT_EQ(d["list"][1]["class_name"], "太阳班");
    // Compares the whole object, so a field added to the roster must be added here too. child_no
    // is copied from the reply and thus not tested. A check_id of 0 with temperature 0.0 and empty
    // texts marks an unchecked child.
    EXPECT_EQ(d["list"][2], (json{{"child_id", bing},
                                  {"child_no", d["list"][2]["child_no"]},
                                  {"name", "丙丙"},
                                  {"gender", "男"},
                                  {"class_name", "太阳班"},
                                  {"allergy", ""},
                                  {"medical_history", ""},
                                  {"check_id", 0},
                                  {"temperature", 0.0},
                                  {"mental", ""},
                                  {"skin", ""},
                                  {"mouth", ""},
                                  {"abnormal", 0},
                                  {"abnormal_note", ""},
                                  {"handle", ""},
                                  {"handle_remark", ""},
                                  {"checker_name", ""},
                                  {"leave_type", ""},
                                  {"symptom", ""}}));

    // No valid date: today, future days allowed; no checks there.
    r = s.get("/api/morning-checks/roster?date=2026-13-01", teacher);
    EXPECT_EQ(r.data()["date"], util::today());
    // Reading a future day is allowed, while saving a check for one is refused.
    EXPECT_EQ(s.get("/api/morning-checks/roster?date=" + daysFromToday(3), teacher).data()["checked"], 0);

    const std::int64_t deleted = addClass(s, "已删班");
    s.db().exec("UPDATE class SET is_deleted = 1 WHERE id = ?", {deleted});
    const std::int64_t empty = addClass(s, "空班");
    EXPECT_EQ(s.get("/api/morning-checks/roster", admin).message(), "请选择班级");
    // A soft-deleted class and an id that was never used give the same answer.
    EXPECT_EQ(s.get("/api/morning-checks/roster?class_id=" + std::to_string(deleted), admin).message(), "班级不存在");
    EXPECT_EQ(s.get("/api/morning-checks/roster?class_id=999", admin).message(), "班级不存在");
    r = s.get("/api/morning-checks/roster?class_id=" + std::to_string(empty), admin);
    // An existing class without children is a success with an empty array, not null and not an
    // error.
    EXPECT_EQ(r.data()["list"], json::array());
    EXPECT_EQ(r.data()["total"], 0);
}

TEST_F(Morning, ListFiltersAndDefaults) {
    const std::int64_t other = addChild(s, moon, "甲外班");
    const std::int64_t left = addChild(s, sun, "甲离园");
    const std::int64_t gone = addChild(s, sun, "甲删除");
    // Writes straight to the table, past the batch's rules, and returns the new row's id. Columns
    // left out take their table defaults, which the temperature check near the end relies on.
    auto add = [&](std::int64_t child, const std::string& day, int abnormal) {
        return s.db()
            .exec("INSERT INTO morning_check (child_id, check_date, abnormal, created_at) VALUES (?, ?, ?, ?)",
                  {child, day, abnormal, day + " 08:00:00"})
            .lastInsertId;
    };
    const std::string today = util::today();
    // Insertion order matters: t2 gets its id after t1, and the expected lists put the later row
    // of a day first.
    const std::int64_t t1 = add(jia, today, 0), t2 = add(other, today, 1);
    const std::int64_t m1 = add(jia, "2026-03-01", 1), m2 = add(yi, "2026-03-01", 0), m3 = add(left, "2026-03-02", 1);
    add(gone, "2026-03-02", 1);
    add(bing, "2026-03-03", 0);
    s.db().exec("UPDATE morning_check SET is_deleted = 1 WHERE child_id = ?", {bing});
    // The two children differ in effect: the one who left keeps its check m3 in the list, while
    // the deleted one's check disappears.
    s.db().exec("UPDATE child SET status = '离园' WHERE id = ?", {left});
    s.db().exec("UPDATE child SET is_deleted = 1 WHERE id = ?", {gone});
    const std::string jiaNo = s.db().queryOne("SELECT child_no FROM child WHERE id = ?", {jia})->text(0);

    // With no valid date the list shows today; a single date, from or to, means that one day, so
    // date_from=2026-03-01 leaves out m3 of the 2nd. Reversed dates give an empty list. The
    // abnormal filter reacts to 1 and ignores true. The keyword is trimmed, and an underscore
    // matches every name, as the LIKE wildcard does.
    const struct {
        std::string query;
        std::vector<std::int64_t> ids;
    } cases[] = {
        {"", {t2, t1}},
        {"date_from=2026-3-1", {t2, t1}},
        {"date_from=2026-03-01", {m2, m1}},
        {"date_to=2026-03-02", {m3}},
        {"date_from=2026-03-01&date_to=2026-03-03", {m3, m2, m1}},
        {"date_from=2026-03-03&date_to=2026-03-01", {}},
        {"date_from=2026-03-01&date_to=2099-01-01&class_id=" + std::to_string(moon), {t2}},
        {"date_from=2026-03-01&date_to=2099-01-01&abnormal=1", {t2, m3, m1}},
        {"date_from=2026-03-01&date_to=2099-01-01&abnormal=true", {t2, t1, m3, m2, m1}},
        {"date_from=2026-03-01&date_to=2099-01-01&keyword=%20甲%20", {t2, t1, m3, m1}},
        {"date_from=2026-03-01&date_to=2099-01-01&keyword=" + jiaNo, {}},  // names only
        {"date_from=2026-03-01&date_to=2099-01-01&keyword=_", {t2, t1, m3, m2, m1}},
    };
    // The ids are compared in sequence, so this tests the sorting as well as the filters.
    for (const auto& tc : cases) EXPECT_EQ(listIDs(s, "/api/morning-checks?" + tc.query, admin), tc.ids) << tc.query;

    Reply r = s.get("/api/morning-checks?date_from=2026-03-01&date_to=2026-03-03&page=2&page_size=2", admin);
    // The total counts all matches, not the page. The three rows run m3, m2, m1, so page 2 of size
    // 2 holds m1 alone.
    EXPECT_EQ(r.data()["total"], 3);
    EXPECT_EQ(r.data()["page"], 2);
    ASSERT_EQ(r.data()["list"].size(), 1u);
    const json& row = r.data()["list"][0];
    EXPECT_EQ(row["id"], m1);
    EXPECT_EQ(row["child_name"], "甲甲");
    EXPECT_EQ(row["class_name"], "太阳班");
    EXPECT_DOUBLE_EQ(row["temperature"].get<double>(), 36.5);
    EXPECT_EQ(row["created_at"], "2026-03-01 08:00:00");
    // Fixes the number of fields in a list row; adding one to the reply means changing this
    // figure.
    EXPECT_EQ(row.size(), 15u);

    // A teacher sees its own class whatever it leaves out.
    EXPECT_EQ(listIDs(s, "/api/morning-checks", teacher), (std::vector<std::int64_t>{t1}));
}

}  // namespace
}  // namespace sd::test
