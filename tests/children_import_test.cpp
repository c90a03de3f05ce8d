// Importing children from a workbook: files of this program and as other
// spreadsheet programs store them (inline strings, rich text, shared strings),
// and on Linux as openpyxl writes them; every row under the create's rules;
// all-or-nothing and valid-rows-only; refused files.
#include "api/children_import.h"
#include "support/school.h"
#include "support/workbook_maker.h"
#include "support/workbook_reader.h"

namespace sd::test {
namespace {

using api::kImportMaxBytes;
using api::kImportMaxRows;

// The position of a title is what the tests build on: the column number given to withCell counts
// from 0 along this list, so 2 is the birthday, 3 the class and 7 the phone. goodRow lists its
// values in the same order, and the template's header is compared with this list, so a new or
// moved column has to change in all these places together.
const json kHeader = {"姓名",     "性别",   "出生日期", "班级",   "入园日期", "家长姓名", "关系",
                      "联系电话", "过敏史", "既往病史", "接送人", "状态",     "备注"};

// A row of the template's columns that passes every rule.
json goodRow(const std::string& name = "李小雨", const std::string& className = "太阳班") {
    // The row passes only if the test has added an active class of the given name, which is 太阳班
    // unless stated.
    return {name,          "女", "2021-03-15", className,   "2024-09-01", "李明", "父亲",
            "13912345678", "",   "",           "李明,张芳", "在园",       ""};
}

// The row is taken by value, so the caller's stays as it was and calls can be nested to change two
// cells of one row.
json withCell(json row, std::size_t col, json value) {
    row[col] = std::move(value);
    return row;
}

// extra carries options for the workbook, such as shared, rich or date1904. The header becomes
// sheet row 1, so the first data row is sheet row 2.
std::string workbookOf(const json& rows, json extra = json::object()) {
    json layout = std::move(extra);
    layout["rows"] = json::array({kHeader});
    for (const json& r : rows) layout["rows"].push_back(r);
    return makeWorkbook(layout);
}

// The workbook travels as the raw request body, with the mode in the query string. An empty token
// still sends the Authorization header, but with no session in it.
Reply importFile(TestServer& s, const std::string& mode, const std::string& bytes, const std::string& token) {
    return s.send("POST", "/api/children/import?mode=" + mode,
                  {{"Authorization", "Bearer " + token}, {"Content-Type", "application/octet-stream"}}, bytes);
}

// Counts deleted children too, so a zero means that no row was ever left in the table.
std::int64_t childCount(TestServer& s) { return s.db().queryInt("SELECT COUNT(*) FROM child"); }

json previewRows(TestServer& s, const std::string& bytes, const std::string& token) {
    Reply r = importFile(s, "preview", bytes, token);
    EXPECT_EQ(r.status, 200) << r.text;
    // A refused preview is recorded as a failure and gives an empty array, so callers check the
    // size before they index into it. ASSERT can't be used here, because it needs a function that
    // returns void.
    return r.status == 200 ? r.data()["rows"] : json::array();
}

TEST(ChildImport, TheExportOfEveryChildImportsIntoAnEmptyDatabase) {
    TestServer from;
    const std::string admin = from.sessionFor("admin");
    const std::int64_t sun = addClass(from, "太阳班");
    const std::int64_t moon = addClass(from, "月亮班");
    json a = validChild(sun);
    // In a workbook _x0041_ is the escape for the letter A. Here it is text a person typed, so it
    // must come back as these seven characters, with the line break after it.
    a["allergy"] = "花生_x0041_\n芒果";
    a["remark"] = "  ";
    json b = validChild(moon);
    b["name"] = "赵子龙";
    b["gender"] = "男";
    b["phone"] = "010-12345678";
    b["relation"] = "";
    b["status"] = "毕业";
    json c = validChild(sun);
    c["name"] = "钱多多";
    c["status"] = "离园";
    c["medical_history"] = "哮喘";
    for (const json& body : {a, b, c}) ASSERT_EQ(from.post("/api/children", body, admin).status, 200);
    Reply exported = from.get("/api/exports/children", admin);
    ASSERT_EQ(exported.status, 200);

    TestServer to;
    const std::string admin2 = to.sessionFor("admin");
    // Classes are added in the opposite order to the first server, so the same class has another
    // id here and the import has to find it by name.
    addClass(to, "月亮班");
    addClass(to, "太阳班");
    // This child, in a class of its own, takes the first child number, which pushes the imported
    // ones to SD000002 and on.
    addChild(to, addClass(to, "旧班"), "早来的");
    Reply preview = importFile(to, "preview", exported.text, admin2);
    ASSERT_EQ(preview.status, 200) << preview.text;
    EXPECT_EQ(preview.data()["total"], 3);
    EXPECT_EQ(preview.data()["valid"], 3);
    EXPECT_EQ(preview.data()["invalid"], 0);
    Reply done = importFile(to, "all", exported.text, admin2);
    ASSERT_EQ(done.status, 200) << done.text;
    EXPECT_EQ(done.data()["imported"], 3);

    // Reads the children keyed by name, so the names in this test must differ. The class is
    // compared by its name and the child number is left out, as ids and numbers differ between the
    // two databases.
    const auto children = [](TestServer& s) {
        std::map<std::string, json> out;
        for (const store::Row& r : s.db().query(
                 "SELECT c.child_no, c.name, c.gender, c.birthday, cl.name AS class_name, c.entry_date, c.guardian, "
                 "c.phone, c.relation, c.allergy, c.medical_history, c.pickup_person, c.status, c.remark "
                 "FROM child c JOIN class cl ON cl.id = c.class_id WHERE c.name <> '早来的'")) {
            json row;
            for (const char* k : {"gender", "birthday", "class_name", "entry_date", "guardian", "phone", "relation",
                                  "allergy", "medical_history", "pickup_person", "status", "remark"})
                row[k] = r.text(k);
            out[r.text("name")] = row;
        }
        return out;
    };
    EXPECT_EQ(children(to), children(from));
    // New numbers, after the child already there.
    EXPECT_EQ(to.db().queryInt("SELECT COUNT(*) FROM child WHERE child_no IN ('SD000002', 'SD000003', 'SD000004')"), 3);
}

TEST(ChildImport, EachRefusedRowCarriesTheCreatesMessage) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    addClass(s, "太阳班");
    addClass(s, "停用班", 0);
    const std::int64_t gone = addClass(s, "撤销班");
    // The row stays in the table, marked as deleted; its name must not be found by an import.
    s.db().exec("UPDATE class SET is_deleted = 1 WHERE id = ?", {gone});
    const json base = goodRow();
    // Most cases spoil one cell of a good row, often just past a limit: one character where a name
    // needs two, 101 where an allergy may have 100. The dates include a month 13, a 30 February
    // and tomorrow.
    const std::vector<std::pair<json, std::string>> cases = {
        {withCell(base, 0, "李"), "幼儿姓名需为 2—20 个字符"},
        {withCell(base, 1, "未知"), "请选择正确的性别"},
        {withCell(base, 2, nullptr), "请选择出生日期"},
        {withCell(base, 2, "2021-13-01"), "出生日期格式不正确"},
        {withCell(base, 2, "去年"), "出生日期格式不正确"},
        {withCell(base, 2, daysFromToday(1)), "出生日期不能晚于今天"},
        {withCell(base, 3, ""), "请选择班级"},
        {withCell(base, 4, nullptr), "请选择入园日期"},
        {withCell(base, 4, "2024/02/30"), "入园日期格式不正确"},
        {withCell(base, 5, nullptr), "家长姓名需为 1—20 个字符"},
        {withCell(base, 7, "12345"), "联系电话格式不正确，请填写 11 位手机号或带区号固话"},
        {withCell(base, 6, "舅舅"), "请选择正确的与幼儿关系"},
        {withCell(base, 8, repeat("敏", 101)), "过敏史不能超过 100 个字符"},
        {withCell(base, 9, repeat("病", 201)), "既往病史不能超过 200 个字符"},
        {withCell(base, 10, repeat("接", 201)), "接送人信息不能超过 200 个字符"},
        {withCell(base, 11, "转学"), "请选择正确的幼儿状态"},
        {withCell(base, 12, repeat("备", 201)), "备注不能超过 200 个字符"},
        {withCell(base, 3, "月亮班"), "班级不存在或已停用"},
        {withCell(base, 3, "停用班"), "班级不存在或已停用"},
        {withCell(base, 3, "撤销班"), "班级不存在或已停用"},
        // The create's order: its own rules, then the class.
        {withCell(withCell(base, 3, "月亮班"), 7, "123"), "联系电话格式不正确，请填写 11 位手机号或带区号固话"},
        {withCell(withCell(base, 0, ""), 1, "x"), "幼儿姓名需为 2—20 个字符"},
    };
    json rows = json::array();
    for (const auto& [row, message] : cases) rows.push_back(row);
    // A good row after all the bad ones shows that they don't stop the check.
    rows.push_back(base);
    const json got = previewRows(s, workbookOf(rows), admin);
    ASSERT_EQ(got.size(), cases.size() + 1);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Row numbers are those of the sheet: the header is row 1, so case 0 is reported as row 2.
        EXPECT_EQ(got[i]["row"], i + 2);
        EXPECT_EQ(got[i]["ok"], false) << cases[i].second;
        EXPECT_EQ(got[i]["message"], cases[i].second) << "row " << i + 2;
    }
    EXPECT_EQ(got.back()["ok"], true);
    EXPECT_EQ(got.back()["message"], "");
    // A preview stores nothing and writes no log entry, even with a valid row in the file.
    EXPECT_EQ(childCount(s), 0);
    EXPECT_EQ(logCount(s), 0);
}

TEST(ChildImport, DuplicatesOfARowOrALiveChildAreWarnedNotRefused) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    const std::int64_t sun = addClass(s, "太阳班");
    addChild(s, sun, "王小明");  // born 2021-05-01
    const std::int64_t left = addChild(s, sun, "删掉的");
    s.db().exec("UPDATE child SET is_deleted = 1 WHERE id = ?", {left});
    // A duplicate is the same name with the same birthday. The two 双胞胎 rows share goodRow's
    // 2021-03-15 and warn about each other; 王小明 born a day later is taken as another child.
    const json rows = {
        withCell(goodRow("王小明"), 2, "2021-05-01"),  // a live child
        withCell(goodRow("王小明"), 2, "2021-05-02"),  // another birthday
        goodRow("双胞胎"),
        goodRow("双胞胎"),                             // each other
        withCell(goodRow("删掉的"), 2, "2021-05-01"),  // only a deleted child
    };
    const json got = previewRows(s, workbookOf(rows), admin);
    ASSERT_EQ(got.size(), 5u);
    const char* expected[] = {"疑似重复", "", "疑似重复", "疑似重复", ""};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(got[i]["warning"], expected[i]) << i;
        EXPECT_EQ(got[i]["ok"], true) << i;
    }
    // The warning doesn't hold a row back: all five go in, duplicates included.
    Reply r = importFile(s, "all", workbookOf(rows), admin);
    EXPECT_EQ(r.data()["imported"], 5) << r.text;
}

// Dates, phones and texts in the forms spreadsheets hold them.
const json kFormsRows = {
    withCell(goodRow("日期格"), 2, {{"date", "2021-09-01"}}),
    withCell(goodRow("横线"), 2, "2021-09-01"),
    withCell(goodRow("斜线"), 2, "2021/9/1"),
    withCell(goodRow("中文"), 2, "2021年9月1日"),
    withCell(goodRow("日数"), 2, 44440),
    withCell(goodRow("带时间"), 2, "2021-09-01 08:30:00"),
    withCell(withCell(goodRow("号码数"), 7, 13912345678.0), 4, {{"date", "2024-09-01"}}),
    withCell(goodRow("  前后空格 "), 5, "　李明 "),
    withCell(goodRow("富文本"), 3, "太阳班"),
};
// The ninth data row stands in sheet row 10, so A10 is its name. It is stored as two runs of text
// that must be joined to 富文本.
const json kRichName = {{"A10", {"富", "文本"}}};

TEST(ChildImport, DatesPhonesAndTextsInTheFormsSpreadsheetsHold) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    addClass(s, "太阳班");
    const json& rows = kFormsRows;
    // The text of a cell can stand in the cell itself or in a table shared by the workbook; both
    // must read the same.
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "shared strings" : "inline strings");
        const json got = previewRows(s, workbookOf(rows, {{"shared", shared}, {"rich", kRichName}}), admin);
        ASSERT_EQ(got.size(), rows.size());
        // The first six rows hold one birthday in six forms. 44440 is a day number: 44197 is 1
        // January 2021, and 243 days later is 1 September.
        for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(got[i]["values"]["birthday"], "2021-09-01") << i;
        // The cell is a number, and must come out as plain digits with no decimal point or
        // exponent.
        EXPECT_EQ(got[6]["values"]["phone"], "13912345678");
        EXPECT_EQ(got[6]["values"]["entry_date"], "2024-09-01");
        EXPECT_EQ(got[7]["values"]["name"], "前后空格");
        // The spaces taken off include the full-width one in front of this name.
        EXPECT_EQ(got[7]["values"]["guardian"], "李明");
        EXPECT_EQ(got[8]["values"]["name"], "富文本");  // the runs, not the phonetic one
        for (const json& r : got) EXPECT_EQ(r["ok"], true) << r;
    }
    // A workbook that counts days from 1904.
    const json got = previewRows(
        s, workbookOf(json::array({withCell(goodRow(), 2, {{"date", "2021-09-01"}})}), {{"date1904", true}}), admin);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["values"]["birthday"], "2021-09-01");
}

// A header under a title, blank rows, a sheet after the data sheet.
json headerLowDown() {
    json layout;
    // The title is sheet row 1, the header row 2, and the children stand in rows 3 and 6 with two
    // blank rows between. The columns are in another order, one is unknown, one title ends in a
    // star, and gender and status are absent.
    layout["rows"] = {
        {"2025 级新生名单"},
        {"联系电话", "备用", "班级", "姓名", "出生日期", "入园日期", "家长姓名*"},
        {"13912345678", "x", "太阳班", "张一", "2021-01-01", "2024-09-01", "张父"},
        {nullptr, nullptr, nullptr},
        {"  ", "", nullptr},
        {"13912345678", "x", "太阳班", "张二", "2021-01-02", "2024-09-01", "张父"},
    };
    layout["sheets_after"] = {"别的表"};
    return layout;
}

TEST(ChildImport, ColumnsByTheirTitlesBlankAndExampleRowsSkipped) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    addClass(s, "太阳班");
    const json got = previewRows(s, makeWorkbook(headerLowDown()), admin);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0]["row"], 3);
    // The blank rows are left out of the result but still counted, so the number matches what a
    // person sees in the sheet.
    EXPECT_EQ(got[1]["row"], 6);
    EXPECT_EQ(got[1]["values"]["name"], "张二");
    EXPECT_EQ(got[1]["values"]["gender"], "男");  // as the create fills it in
    EXPECT_EQ(got[1]["values"]["status"], "在园");
    EXPECT_EQ(got[1]["ok"], true);

    // The template's example row, unchanged, is no child.
    Reply tpl = s.get("/api/children/import/template", admin);
    ASSERT_EQ(tpl.status, 200);
    Reply r = importFile(s, "preview", tpl.text, admin);
    // With the example skipped, the untouched template holds a header and nothing to import.
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.message(), "文件中没有幼儿数据");
}

#ifndef _WIN32
// The workbooks above, written by openpyxl, preview row for row the same.
TEST(ChildImport, OpenpyxlsWorkbooksPreviewAsTheMadeOnesDo) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    addClass(s, "太阳班");
    // Builds the layout and not the file, so that both workbook makers start from the same
    // description.
    const auto withRows = [](const json& rows, json extra) {
        extra["rows"] = json::array({kHeader});
        for (const json& r : rows) extra["rows"].push_back(r);
        return extra;
    };
    const json layouts = {
        withRows(kFormsRows, {{"rich", kRichName}}),
        withRows(kFormsRows, {{"rich", kRichName}, {"shared", true}}),
        withRows(json::array({withCell(goodRow(), 2, {{"date", "2021-09-01"}})}), {{"date1904", true}}),
        headerLowDown(),
    };
    for (const json& layout : layouts) {
        SCOPED_TRACE(layout.dump().substr(0, 200));
        const json made = previewRows(s, makeWorkbook(layout), admin);
        // Two refused previews would both be empty and so equal; this makes sure there is
        // something to compare.
        EXPECT_FALSE(made.empty());
        EXPECT_EQ(previewRows(s, makeWorkbookWithOpenpyxl(layout), admin), made);
    }
}
#endif

TEST(ChildImport, AllOrNothingAndValidRowsOnly) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    addClass(s, "太阳班");
    // The middle row has "1" as its phone number, which makes one bad row between two good ones.
    const std::string mixed = workbookOf({goodRow("甲一"), withCell(goodRow("乙二"), 7, "1"), goodRow("丙三")});

    Reply all = importFile(s, "all", mixed, admin);
    EXPECT_EQ(all.status, 400);
    EXPECT_EQ(all.message(), "有 1 行数据有误，未导入任何数据，请修改后重试");
    EXPECT_EQ(childCount(s), 0);
    EXPECT_EQ(logCount(s), 0);

    Reply valid = importFile(s, "valid", mixed, admin);
    ASSERT_EQ(valid.status, 200) << valid.text;
    EXPECT_EQ(valid.data(), json({{"imported", 2}}));
    EXPECT_EQ(childCount(s), 2);
    // One log entry covers the whole import, with the number of children in it, instead of an
    // entry for each child.
    EXPECT_EQ(lastLog(s), (std::vector<std::string>{"幼儿档案", "导入", "幼儿档案", "导入幼儿档案 2 条"}));
    EXPECT_EQ(logCount(s), 1);
    // The number follows from the row's id, padded to six digits: id 7 gives SD000007.
    EXPECT_EQ(s.db().queryInt("SELECT COUNT(*) FROM child WHERE child_no = 'SD' || printf('%06d', id)"), 2);

    Reply none = importFile(s, "valid", workbookOf(json::array({withCell(goodRow(), 7, "1")})), admin);
    EXPECT_EQ(none.status, 400);
    EXPECT_EQ(none.message(), "没有可导入的行");

    // A failure half-way leaves nothing behind.
    s.db().exec(
        "CREATE TRIGGER no_third BEFORE INSERT ON child WHEN NEW.name = '丙三' "
        "BEGIN SELECT RAISE(ABORT, 'forced'); END");
    Reply failed = importFile(s, "all", workbookOf({goodRow("丁四"), goodRow("丙三")}), admin);
    // The rows themselves are valid, so this is an error of the server (500), not of the file
    // (400).
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(childCount(s), 2);
    EXPECT_EQ(logCount(s), 1);
}

TEST(ChildImport, FilesThatCannotBeImportedAreRefusedAndChangeNothing) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    addClass(s, "太阳班");
    const std::string good = workbookOf(json::array({goodRow()}));
    json tooMany = json::array();
    // Runs up to and including the limit, which gives one row too many: 5001.
    for (std::size_t i = 0; i <= kImportMaxRows; ++i) tooMany.push_back(goodRow("学生" + std::to_string(i)));
    json noBirthday;
    noBirthday["rows"] = {{"姓名", "班级", "入园日期", "家长姓名", "联系电话"},
                          {"李小雨", "太阳班", "2024-09-01", "李明", "13912345678"}};
    json noHeader;
    noHeader["rows"] = json::array({json::array({"李小雨", "太阳班"})});  // not an object

    // The damaged workbook lacks its last 40 bytes, where a zip file keeps its closing record. The
    // one over 8 MB is a good workbook followed by as many zero bytes as the limit, so it is too
    // large by the workbook's own size.
    const struct {
        const char* name;
        std::string mode, body, message;
    } cases[] = {
        {"no file", "preview", "", "请选择要导入的文件"},
        {"no mode", "", good, "导入方式不正确"},
        {"another mode", "some", good, "导入方式不正确"},
        {"a text file", "all", "姓名,性别\n李小雨,女\n", "无法读取文件，请选择 Excel 工作簿（.xlsx）"},
        {"a damaged workbook", "all", good.substr(0, good.size() - 40), "无法读取文件，请选择 Excel 工作簿（.xlsx）"},
        {"no header", "preview", makeWorkbook(noHeader), "未找到表头（姓名、出生日期等），请使用导入模板"},
        {"a column missing", "all", makeWorkbook(noBirthday), "缺少“出生日期”列，请使用导入模板"},
        {"only the header", "valid", workbookOf(json::array()), "文件中没有幼儿数据"},
        {"5 001 rows", "preview", workbookOf(tooMany), "一次最多导入 5000 行，请分批导入"},
        {"over 8 MB", "all", good + std::string(kImportMaxBytes, '\0'), "文件不能超过 8 MB"},
    };
    for (const auto& c : cases) {
        Reply r = importFile(s, c.mode, c.body, admin);
        EXPECT_EQ(r.status, 400) << c.name;
        // The reply body has a code of its own beside the HTTP status; all these refusals share
        // 40000.
        EXPECT_EQ(r.code(), 40000) << c.name;
        EXPECT_EQ(r.message(), c.message) << c.name;
    }
    EXPECT_EQ(childCount(s), 0);
    EXPECT_EQ(logCount(s), 0);
    // Exactly 5 000 rows are taken.
    tooMany.erase(tooMany.end() - 1);
    Reply r = importFile(s, "preview", workbookOf(tooMany), admin);
    EXPECT_EQ(r.status, 200) << r.message();
    EXPECT_EQ(r.data()["total"], kImportMaxRows);
}

TEST(ChildImport, OnlyThePrincipalImports) {
    TestServer s;
    const std::int64_t sun = addClass(s, "太阳班");
    // The teacher belongs to the very class the row names, and is refused all the same.
    addTeacher(s, "teacher1", sun);
    const std::string teacher = s.sessionFor("teacher1");
    Reply r = importFile(s, "all", workbookOf(json::array({goodRow()})), teacher);
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.code(), 40300);
    EXPECT_EQ(s.get("/api/children/import/template", teacher).status, 403);
    // Without a session the answer is 401; the teacher above, who has one but not the right, gets
    // 403.
    EXPECT_EQ(importFile(s, "all", workbookOf(json::array({goodRow()})), "").status, 401);
    EXPECT_EQ(childCount(s), 0);
}

TEST(ChildImport, TheTemplateHasTheExportsColumnsListsAndNotes) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    addClass(s, "太阳班");
    // A disabled class, which must be missing from the template's class list below.
    addClass(s, "停用班", 0);
    addClass(s, "月亮班");
    Reply tpl = s.get("/api/children/import/template", admin);
    ASSERT_EQ(tpl.status, 200);
    // This form of the header parameter carries a percent-encoded UTF-8 file name, as a name
    // outside ASCII needs.
    EXPECT_NE(tpl.headers.find("Content-Disposition")->second.find("filename*=UTF-8''"), std::string::npos);
    const json book = readWorkbook(tpl.text);
    EXPECT_EQ(book["sheets"], json({"幼儿档案", "填写说明"}));
    EXPECT_EQ(book["active"], "幼儿档案");
    // A2 is the first cell that scrolls, so the header row stays in view.
    EXPECT_EQ(book["freeze"], "A2");
    json header = json::array();
    for (const json& cell : book["rows"][0]) header.push_back(cell["v"]);
    EXPECT_EQ(header, kHeader);
    for (const json& st : book["header_styles"]) EXPECT_TRUE(st["bold"].get<bool>());
    EXPECT_EQ(book["rows"].size(), 2u);  // the header and the example
    EXPECT_EQ(book["rows"][1][3]["v"], "太阳班");
    std::map<std::string, std::string> lists;
    for (const json& v : book["validations"]) lists[v["range"]] = v["list"];
    // Columns B, D, G and L are positions 1, 3, 6 and 11 of kHeader. Rows 2 to 5002 are 5001 rows,
    // enough for the example and 5000 children under it. The extra quotes belong to the value: a
    // list written out in a validation is a quoted string with commas.
    EXPECT_EQ(lists, (std::map<std::string, std::string>{{"B2:B5002", "\"男,女\""},
                                                         {"D2:D5002", "\"太阳班,月亮班\""},
                                                         {"G2:G5002", "\"父亲,母亲,祖辈,其他\""},
                                                         {"L2:L5002", "\"在园,离园,毕业\""}}));
    const json notes = book["sheet_rows"]["填写说明"];
    EXPECT_EQ(notes[0][0], "列名");
    EXPECT_EQ(notes[1][0], "姓名");
    // Class names fill the notes' fourth column from its second row, so the second active class is
    // in row 3.
    EXPECT_EQ(notes[2][3], "月亮班");

    // More classes than a literal list holds: the list reads the notes' cells.
    for (int i = 0; i < 40; ++i) addClass(s, "向日葵实验班第" + std::to_string(i) + "组");
    const json many = readWorkbook(s.get("/api/children/import/template", admin).text);
    bool ranged = false;
    for (const json& v : many["validations"])
        if (v["range"] == "D2:D5002") ranged = v["list"] == "'填写说明'!$D$2:$D$43";
    EXPECT_TRUE(ranged) << many["validations"];
}

}  // namespace
}  // namespace sd::test
