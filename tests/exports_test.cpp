// The spreadsheet downloads: every export read back by a real spreadsheet
// reader, their column rules, their log entries, the row cap and who may
// export.
#include <condition_variable>
#include <mutex>
#include <set>

#include "api/export_step.h"
#include "support/raw_connection.h"
#include "support/school.h"
#include "support/workbook_reader.h"

namespace sd::test {
namespace {

// One row of the table that drives the tests over all exports. module, target and detailBefore
// hold the expected log fields. An empty detailBefore marks the attendance summary, whose log
// detail opens with a month instead.
struct ExportCase {
    const char* path;
    const char* sheet;  // also the file name's base
    const char* module;
    const char* target;
    std::vector<std::string> titles;
    const char* detailBefore = "导出 ";  // the log detail: this, the row count, " 条"
};

// Built on the first call and shared by reference afterwards. Both the layout test and the
// permission test walk this table, so an export added here is covered by both.
const std::vector<ExportCase>& exportCases() {
    static const std::vector<ExportCase> cases = {
        {"/api/exports/children",
         "幼儿档案",
         "幼儿档案",
         "幼儿档案",
         {"学号", "姓名", "性别", "出生日期", "班级", "入园日期", "家长姓名", "关系", "联系电话", "过敏史", "既往病史",
          "接送人", "状态", "备注"}},
        {"/api/exports/classes",
         "班级列表",
         "班级管理",
         "班级列表",
         {"班级名称", "班型", "带班老师", "额定人数", "在园人数", "状态", "创建时间"}},
        {"/api/exports/morning-checks",
         "晨检记录",
         "晨检管理",
         "晨检记录",
         {"日期", "学号", "姓名", "班级", "体温(℃)", "精神状态", "皮肤", "口腔咽部", "结果", "异常备注", "处理方式",
          "处理备注", "晨检人", "登记时间"}},
        {"/api/exports/attendance-records",
         "接送记录",
         "接送考勤",
         "接送记录",
         {"日期", "学号", "姓名", "班级", "签到时间", "签退时间", "接送人", "代接人", "关系", "委托人", "状态",
          "操作人"}},
        {"/api/exports/attendance-summary",
         "考勤汇总",
         "接送考勤",
         "考勤汇总",
         {"学号", "姓名", "班级", "出勤天数", "签退天数", "请假天数", "病假", "事假"},
         ""},
        {"/api/exports/health-followups",
         "因病缺勤追踪",
         "接送考勤",
         "因病缺勤追踪",
         {"日期", "学号", "姓名", "班级", "症状", "诊断", "回访结果", "返园日期", "复课证明", "回访人", "回访时间"}},
        {"/api/exports/notices",
         "通知公告",
         "通知公告",
         "通知列表",
         {"标题", "范围", "状态", "置顶", "发布人", "发布时间", "内容"}},
        {"/api/exports/payments",
         "收费台账",
         "收费登记",
         "收费台账",
         {"月份", "学号", "姓名", "班级", "收费项目", "金额(元)", "缴费方式", "缴费日期", "状态", "作废原因", "操作人",
          "备注", "登记时间"}},
        {"/api/exports/users",
         "账号列表",
         "用户管理",
         "账号列表",
         {"登录账号", "姓名", "角色", "绑定班级", "创建时间"}},
        {"/api/exports/logs", "操作日志", "操作日志", "操作日志", {"时间", "账号", "模块", "操作", "对象", "详情"}},
    };
    return cases;
}

// Titles whose columns are expected at width 40; the others are expected at 18. The lookup
// compares whole titles, so "备注" does not cover "异常备注" or "处理备注", which need their own entries.
const std::set<std::string> kWideTitles = {"内容",   "备注",     "详情",     "代接人",   "委托人",   "接送人",
                                           "过敏史", "作废原因", "异常备注", "处理备注", "既往病史", "回访结果"};

// Zero-based index to sheet column, good for A to Z only. The longest title lists have 14 entries,
// so k = 13 gives "N".
std::string columnLetter(std::size_t k) { return std::string(1, static_cast<char>('A' + k)); }

// An absent header reads as an empty string, so it shows up as a failed comparison in the caller
// and does not dereference the end iterator.
std::string header(const Reply& r, const char* name) {
    const auto it = r.headers.find(name);
    return it == r.headers.end() ? "" : it->second;
}

// Cells are compared as the reader reports them, type tag and value together. A count stored as
// text would therefore not equal number(2), and an amount such as "0.29" has to be a text cell. A
// blank cell is compared with nullptr.
json text(const std::string& v) { return json{{"t", "s"}, {"v", v}}; }
json number(std::int64_t v) { return json{{"t", "n"}, {"v", v}}; }

// The downloaded workbook as the reader sees it, after the reply's headers
// have been checked against the export's file name.
json download(TestServer& s, const std::string& path, const std::string& token, const std::string& base) {
    // The name can differ from one call to the next, so it is taken on both sides of the request
    // and the reply may match either one.
    const std::string before = api::exportFilename(base);
    const Reply r = s.get(path, token);
    const std::string after = api::exportFilename(base);
    // Not a fatal assertion, because those need a function returning void. The reply's first 200
    // bytes are printed to show the server's error text.
    EXPECT_EQ(r.status, 200) << path << " " << r.text.substr(0, 200);
    if (r.status != 200) return json::object();
    EXPECT_EQ(header(r, "Content-Type"), api::kWorkbookContentType);
    // The test client decodes percent-escapes in header values; the bytes on
    // the wire are checked by RawReplyCarriesThePercentEncodedName.
    const std::string disposition = header(r, "Content-Disposition");
    // The filename* form carries the charset and an empty language tag between the quotes; the
    // encoded name follows directly.
    const std::string prefix = "attachment; filename*=UTF-8''";
    EXPECT_TRUE(disposition == prefix + before || disposition == prefix + after) << disposition;
    return readWorkbook(r.text);
}

// Data rows only (the header row dropped).
json dataRows(const json& book) {
    // Works on a copy, so the caller's workbook keeps its header row. The emptiness check matters
    // because erasing the first element of an empty array is not allowed.
    json rows = book["rows"];
    if (!rows.empty()) rows.erase(rows.begin());
    return rows;
}

// Walks the whole table on one server with the default query of each export. The expected row
// count is taken from the workbook itself, so the log entry is held to what was really written and
// not to a fixed number.
TEST(Exports, EveryExportIsOneStyledFrozenSheetAndLogsItsCount) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    for (const ExportCase& ec : exportCases()) {
        SCOPED_TRACE(ec.path);
        // Taken afresh for each export, since every pass of the loop adds an entry. Those entries
        // also become rows of the operation log export at the end of the table.
        const std::int64_t logsBefore = logCount(s);
        const json book = download(s, ec.path, admin, ec.sheet);
        EXPECT_EQ(book["sheets"], json::array({ec.sheet}));
        EXPECT_EQ(book["active"], ec.sheet);
        // A freeze at A2 keeps what lies above row 2 in view, that is the title row, and no
        // column.
        EXPECT_EQ(book["freeze"], "A2");
        EXPECT_EQ(book["active_pane"], "bottomLeft");
        const json& header = book["rows"][0];
        // Fatal, because the loop below indexes the header, the widths and the styles by the
        // position of each expected title.
        ASSERT_EQ(header.size(), ec.titles.size());
        for (std::size_t k = 0; k < ec.titles.size(); ++k) {
            EXPECT_EQ(header[k], text(ec.titles[k]));
            // The stored width may be up to one unit above the nominal one: for 18, a width of
            // 18.7 passes and 19 does not.
            const double expected = kWideTitles.count(ec.titles[k]) ? 40 : 18;
            const double width = book["widths"][columnLetter(k)];
            EXPECT_TRUE(width >= expected && width < expected + 1) << ec.titles[k] << " " << width;
            const json& style = book["header_styles"][k];
            EXPECT_TRUE(style["bold"].get<bool>());
            EXPECT_EQ(style["fill_color"], "EEF3FF");
            EXPECT_EQ(style["borders"]["bottom"]["style"], "thin");
        }
        EXPECT_EQ(logCount(s), logsBefore + 1);
        // The title row is not counted: a sheet of four rows must be logged as three.
        const std::size_t rows = book["rows"].size() - 1;
        // The summary was requested without a month, so its detail names the current one. A day of
        // "2026-03-02" is cut to its first seven characters and gives "2026-03 共 ", then the count
        // and " 条".
        const std::string detailBefore = *ec.detailBefore ? ec.detailBefore : util::today().substr(0, 7) + " 共 ";
        EXPECT_EQ(lastLog(s), (std::vector<std::string>{ec.module, "导出", ec.target,
                                                        detailBefore + std::to_string(rows) + " 条"}));
    }
}

// The reply's head as it crosses the socket, without a client's decoding.
std::string rawHead(TestServer& s, const std::string& path, const std::string& token) {
    // A socket of our own: send the request by hand and keep every byte.
    RawConnection conn(s.port());
    // A fatal assertion cannot be used in a function that returns a string. The failure is
    // recorded here, and the empty head also fails the caller's searches.
    if (!conn.connected()) {
        ADD_FAILURE() << "connect failed";
        return "";
    }
    // The blank line ends the request head, and Connection: close asks the server not to keep the
    // connection open after its reply.
    conn.send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.port()) +
              "\r\nAuthorization: Bearer " + token + "\r\nConnection: close\r\n\r\n");
    return conn.readHead();
}

TEST(Exports, RawReplyCarriesThePercentEncodedName) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    const std::string before = api::exportFilename("班级列表");
    const std::string head = rawHead(s, "/api/exports/classes", admin);
    const std::string after = api::exportFilename("班级列表");
    const std::string line = "Content-Disposition: attachment; filename*=UTF-8''";
    // The line break is part of the searched text, so nothing may follow the encoded name in this
    // header. As in download, the name computed before or after the request will do.
    EXPECT_TRUE(head.find(line + api::encodePathSegment(before) + "\r\n") != std::string::npos ||
                head.find(line + api::encodePathSegment(after) + "\r\n") != std::string::npos)
        << head;
    // A literal that does not pass through encodePathSegment. The check above uses that helper for
    // its expectation, so a mistake in the helper shared with the server would show only here. It
    // also fixes upper-case hex digits and an unescaped underscore.
    EXPECT_NE(head.find("%E7%8F%AD%E7%BA%A7%E5%88%97%E8%A1%A8_"), std::string::npos);
}

// The teacher asks for the very class she is bound to and is still refused, so the refusal depends
// on the role and not on which class is requested.
TEST(Exports, OnlyThePrincipalMayExport) {
    TestServer s;
    const std::int64_t cls = addClass(s, "太阳班");
    addChild(s, cls);
    addTeacher(s, "teacher1", cls);
    const std::string teacher = s.sessionFor("teacher1");
    for (const ExportCase& ec : exportCases()) {
        const Reply r = s.get(std::string(ec.path) + "?class_id=" + std::to_string(cls), teacher);
        EXPECT_EQ(r.status, 403) << ec.path;
        EXPECT_EQ(r.code(), 40300);
        EXPECT_EQ(r.message(), "当前账号无权限执行该操作");
    }
    // An absolute zero: refused exports leave no entry, and neither may the setup steps above.
    EXPECT_EQ(logCount(s), 0);
}

// The children are created in a known order, so newest first means 陈小雨, 李小红, 王小明, with the
// soft-deleted 赵小刚 skipped. Children who have left or graduated stay in the export unless a status
// is asked for.
TEST(Exports, ChildrenOfOneClassOrOfAllNewestFirst) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    const std::int64_t sun = addClass(s, "太阳班"), moon = addClass(s, "月亮班");
    addChild(s, sun, "王小明");
    addChild(s, moon, "李小红", "离园");
    const std::int64_t gone = addChild(s, sun, "赵小刚");
    const std::int64_t last = addChild(s, sun, "陈小雨", "毕业", "02112345678");
    s.db().exec("UPDATE child SET is_deleted = 1 WHERE id = ?", {gone});
    // Fills the optional columns so that each has a value to compare. The spaces around the remark
    // are deliberate: this export must keep them, unlike the detail column of the log export.
    s.db().exec(
        "UPDATE child SET gender = '女', relation = '母亲', allergy = '花生', medical_history = '无', "
        "pickup_person = '陈妈妈', remark = '  留意 ' WHERE id = ?",
        {last});

    // Column 1 holds the name; reading "v" drops the cell's type tag.
    auto names = [](const json& rows) {
        std::vector<std::string> out;
        for (const json& r : rows) out.push_back(r[1]["v"]);
        return out;
    };
    const json all = dataRows(download(s, "/api/exports/children", admin, "幼儿档案"));
    EXPECT_EQ(names(all), (std::vector<std::string>{"陈小雨", "李小红", "王小明"}));
    // The child number is "SD" and the id padded with zeros to six digits: id 4 has one digit,
    // gets five zeros and becomes SD000004. The phone number is expected as text, which keeps its
    // leading zero.
    EXPECT_EQ(all[0],
              (json::array({text("SD" + std::string(6 - std::to_string(last).size(), '0') + std::to_string(last)),
                            text("陈小雨"), text("女"), text("2021-05-01"), text("太阳班"), text("2024-09-01"),
                            text("王大明"), text("母亲"), text("02112345678"), text("花生"), text("无"), text("陈妈妈"),
                            text("毕业"), text("  留意 ")})));
    EXPECT_EQ(lastLog(s)[3], "导出 3 条");

    const json sunRows =
        dataRows(download(s, "/api/exports/children?class_id=" + std::to_string(sun), admin, "幼儿档案"));
    EXPECT_EQ(names(sunRows), (std::vector<std::string>{"陈小雨", "王小明"}));
    // Both filters must hold together; 李小红 is the one child who matches the status and the
    // keyword.
    const json filtered = dataRows(download(s, "/api/exports/children?status=离园&keyword=李", admin, "幼儿档案"));
    EXPECT_EQ(names(filtered), (std::vector<std::string>{"李小红"}));
}

// The two classes differ in each derived column: state word, teacher and number of children.
TEST(Exports, ClassesWithStateWordsAndNumberCells) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    const std::int64_t sun = addClass(s, "太阳班");
    addClass(s, "停办班", 0, "大班");
    addTeacher(s, "teacher1", sun, "张老师");
    addChild(s, sun);
    addChild(s, sun, "李小红", "离园");
    const json rows = dataRows(download(s, "/api/exports/classes", admin, "班级列表"));
    ASSERT_EQ(rows.size(), 2u);
    // Capacity and head count are number cells. The count is 1 although the class has two
    // children, because the one marked 离园 is not counted.
    EXPECT_EQ(rows[0], (json::array({text("太阳班"), text("小班"), text("张老师"), number(30), number(1), text("启用"),
                                     text("2026-01-01 00:00:00")})));
    // A class without a teacher gives a blank cell, while its head count is still written as 0.
    EXPECT_EQ(rows[1], (json::array({text("停办班"), text("大班"), nullptr, number(30), number(0), text("停用"),
                                     text("2026-01-01 00:00:00")})));
    const json onlyOff = dataRows(download(s, "/api/exports/classes?status=0", admin, "班级列表"));
    ASSERT_EQ(onlyOff.size(), 1u);
    EXPECT_EQ(onlyOff[0][0], text("停办班"));
    // A status that is not a number is ignored and does not match nothing, so both classes come
    // back.
    EXPECT_EQ(dataRows(download(s, "/api/exports/classes?status=x", admin, "班级列表")).size(), 2u);
}

// The scope column holds either "all" or a class id as text, and the export has to turn both into
// words.
TEST(Exports, NoticesWithScopeStateAndPin) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    // Deleted before its notice is added: the export must still show the class's name for the
    // scope, not the bare id.
    const std::int64_t gone = addClass(s, "旧班");
    s.db().exec("UPDATE class SET is_deleted = 1 WHERE id = ?", {gone});
    auto notice = [&](const char* title, const std::string& scope, int pinned, int voided, const char* at) {
        s.db().exec(
            "INSERT INTO notice (title, content, scope, publisher, published_at, pinned, void, created_at, updated_at) "
            "VALUES (?, '内容文字', ?, '园长', ?, ?, ?, ?, ?)",
            {title, scope, at, pinned, voided, at, at});
    };
    // Published a day before the other notice but pinned, so it must come first in the sheet.
    notice("春游", "all", 1, 0, "2026-01-30 09:00:00");
    notice("旧班通知", std::to_string(gone), 0, 1, "2026-01-31 09:00:00");
    const json rows = dataRows(download(s, "/api/exports/notices", admin, "通知公告"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (json::array({text("春游"), text("全园"), text("正常"), text("置顶"), text("园长"),
                                     text("2026-01-30 09:00:00"), text("内容文字")})));
    // Voided notices stay in the export under their own state word. An unpinned notice has a blank
    // cell in the pin column, not a word.
    EXPECT_EQ(rows[1], (json::array({text("旧班通知"), text("旧班"), text("已作废"), nullptr, text("园长"),
                                     text("2026-01-31 09:00:00"), text("内容文字")})));
    const json all = dataRows(download(s, "/api/exports/notices?scope=all&keyword=春", admin, "通知公告"));
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0][0], text("春游"));
}

// Reads the stored number back, so the tests need not rebuild it from the id. The child has to
// exist, because the result is dereferenced without a check.
std::string childNo(TestServer& s, std::int64_t child) {
    return s.db().queryOne("SELECT child_no FROM child WHERE id = ?", {child})->text(0);
}

// Two classes with a child each, a soft-deleted child, and the principal.
struct DailyFixture {
    TestServer s;
    // Members are initialised in the order they are declared. The session, the classes and the
    // children all use s, and the children use the class ids, so this order must be kept.
    std::string admin = s.sessionFor("admin");
    std::int64_t sun = addClass(s, "太阳班"), moon = addClass(s, "月亮班");
    std::int64_t ming = addChild(s, sun, "王小明"), hong = addChild(s, moon, "李小红"),
                 gone = addChild(s, sun, "赵已删");
    // Runs after all members exist. The deleted child's id stays in gone, so tests can attach
    // records to it and check that they are left out.
    DailyFixture() { s.db().exec("UPDATE child SET is_deleted = 1 WHERE id = ?", {gone}); }
};

TEST(Exports, MorningChecksWithTemperaturesAndResults) {
    DailyFixture f;
    TestServer& s = f.s;
    // The abnormal flag drives the mood, note, handling and remark together; with 0 the last three
    // are empty text. Skin and throat are not set here, yet the export must show 正常 for them.
    auto check = [&](std::int64_t child, const std::string& day, double temperature, int abnormal, int deleted = 0) {
        s.db().exec(
            "INSERT INTO morning_check (child_id, check_date, temperature, mental, abnormal, abnormal_note, handle, "
            "handle_remark, checker_name, created_at, is_deleted) VALUES (?, ?, ?, ?, ?, ?, ?, ?, '孙老师', ?, ?)",
            {child, day, temperature, abnormal ? "萎靡" : "正常", abnormal, abnormal ? "发热" : "",
             abnormal ? "家长接回" : "", abnormal ? "已通知家长" : "", day + " 08:10:00", deleted});
    };
    check(f.ming, "2026-03-02", 36.5, 0);
    check(f.hong, "2026-03-03", 37, 1);
    check(f.ming, "2026-03-03", 38.25, 1, 1);  // soft-deleted
    check(f.gone, "2026-03-03", 36.6, 0);      // its child is deleted
    // Outside the March range used below; it is there for the request without valid days.
    check(f.ming, util::today(), 36.8, 0);

    const std::string range = "/api/exports/morning-checks?date_from=2026-03-01&date_to=2026-03-31";
    const json rows = dataRows(download(s, range, f.admin, "晨检记录"));
    ASSERT_EQ(rows.size(), 2u);
    // The temperature is text with one decimal, so a stored 37 must read "37.0". The later day
    // comes first, which puts 李小红 ahead of 王小明.
    EXPECT_EQ(rows[0],
              (json::array({text("2026-03-03"), text(childNo(s, f.hong)), text("李小红"), text("月亮班"), text("37.0"),
                            text("萎靡"), text("正常"), text("正常"), text("异常"), text("发热"), text("家长接回"),
                            text("已通知家长"), text("孙老师"), text("2026-03-03 08:10:00")})));
    EXPECT_EQ(rows[1][4], text("36.5"));
    EXPECT_EQ(rows[1][8], text("正常"));
    EXPECT_EQ(rows[1][9], nullptr);  // empty text
    EXPECT_EQ(lastLog(s), (std::vector<std::string>{"晨检管理", "导出", "晨检记录", "导出 2 条"}));

    // With abnormal=1 the download takes another base name, which the helper checks in the header.
    // One row remains, since the other abnormal check is soft-deleted.
    EXPECT_EQ(dataRows(download(s, range + "&abnormal=1", f.admin, "晨检异常台账")).size(), 1u);
    // The class has three checks in the range, but one is deleted and one belongs to a deleted
    // child, so one row is left.
    EXPECT_EQ(dataRows(download(s, range + "&class_id=" + std::to_string(f.sun), f.admin, "晨检记录")).size(), 1u);
    // Without valid days, today's checks only.
    const json todays = dataRows(download(s, "/api/exports/morning-checks?date_from=2026-02-30", f.admin, "晨检记录"));
    // February 30 has the shape of a date but is no calendar day. It must not act as a lower
    // bound, or the March checks could appear here.
    ASSERT_EQ(todays.size(), 1u);
    EXPECT_EQ(todays[0][4], text("36.8"));
}

TEST(Exports, AttendanceRecordsWithTheDayState) {
    DailyFixture f;
    TestServer& s = f.s;
    const std::int64_t lu = addChild(s, f.sun, "陆小天"), he = addChild(s, f.sun, "何小雨");
    // The pickup and proxy fields are filled only when there is a check-out time, so a child still
    // present has none of them.
    auto att = [&](std::int64_t child, const std::string& in, const std::string& out, const std::string& leave) {
        s.db().exec(
            "INSERT INTO attendance (child_id, att_date, check_in_at, check_out_at, pickup_person, proxy_name, "
            "proxy_relation, proxy_entrust, leave_type, operator_name) VALUES (?, '2026-03-02', ?, ?, ?, ?, ?, ?, ?, "
            "'孙老师')",
            {child, in, out, out.empty() ? "" : "张阿姨", out.empty() ? "" : "张阿姨", out.empty() ? "" : "邻居",
             out.empty() ? "" : "王大明", leave});
    };
    att(f.ming, "2026-03-02 08:00:00", "2026-03-02 17:00:00", "病假");  // leave wins over the times
    att(f.hong, "2026-03-02 08:01:00", "2026-03-02 17:01:00", "");
    att(lu, "2026-03-02 08:02:00", "", "");
    // A record with neither times nor leave: the row exists, and its state must be 未签到.
    att(he, "", "", "");
    att(f.gone, "2026-03-02 08:03:00", "", "");

    const std::string day = "/api/exports/attendance-records?date_from=2026-03-02&date_to=2026-03-02";
    const json rows = dataRows(download(s, day, f.admin, "接送记录"));
    ASSERT_EQ(rows.size(), 4u);
    // The state is column 10. Rows come newest first, so the states read backwards from the insert
    // order: no times, in only, in and out, then leave. The fifth record belongs to the deleted
    // child and is dropped.
    std::vector<json> states;
    for (const json& r : rows) states.push_back(r[10]);
    EXPECT_EQ(states, (std::vector<json>{text("未签到"), text("在园"), text("已签退"), text("请假（病假）")}));
    EXPECT_EQ(rows[2], (json::array({text("2026-03-02"), text(childNo(s, f.hong)), text("李小红"), text("月亮班"),
                                     text("2026-03-02 08:01:00"), text("2026-03-02 17:01:00"), text("张阿姨"),
                                     text("张阿姨"), text("邻居"), text("王大明"), text("已签退"), text("孙老师")})));
    EXPECT_EQ(lastLog(s), (std::vector<std::string>{"接送考勤", "导出", "接送记录", "导出 4 条"}));

    // The class and the keyword narrow the same day: three live children of this class have
    // records, and only 陆小天 contains 小天.
    const json sun =
        dataRows(download(s, day + "&class_id=" + std::to_string(f.sun) + "&keyword=小天", f.admin, "接送记录"));
    ASSERT_EQ(sun.size(), 1u);
    EXPECT_EQ(sun[0][2], text("陆小天"));
    // Without valid days, today's rows only: none here.
    EXPECT_EQ(dataRows(download(s, "/api/exports/attendance-records", f.admin, "接送记录")).size(), 0u);
    // An export without rows is still a successful export and gets its log entry, with a count of
    // 0.
    EXPECT_EQ(lastLog(s)[3], "导出 0 条");
}

// Unlike the other exports, this one has a row for each child, not for each record, and its log
// detail starts with the month that was really used.
TEST(Exports, AttendanceSummaryCountsAsNumbersAndLogsTheMonthUsed) {
    DailyFixture f;
    TestServer& s = f.s;
    const std::string month = util::today().substr(0, 7);
    auto att = [&](std::int64_t child, const std::string& day, bool in, bool out, const std::string& leave) {
        s.db().exec(
            "INSERT INTO attendance (child_id, att_date, check_in_at, check_out_at, leave_type) VALUES (?, ?, ?, ?, ?)",
            {child, day, in ? day + " 08:00:00" : "", out ? day + " 17:00:00" : "", leave});
    };
    att(f.ming, "2026-03-02", true, true, "");
    att(f.ming, "2026-03-03", true, false, "");
    att(f.ming, "2026-03-04", false, false, "病假");
    att(f.ming, "2026-03-05", false, false, "事假");
    att(f.hong, month + "-01", true, true, "");

    const json march = dataRows(download(s, "/api/exports/attendance-summary?month=2026-03", f.admin, "考勤汇总"));
    ASSERT_EQ(march.size(), 2u);  // every live child, by class then child
    // Two days with a check-in give 2, one with a check-out gives 1, and the two leave days give
    // 2, split into one sick and one personal.
    EXPECT_EQ(march[0], (json::array({text(childNo(s, f.ming)), text("王小明"), text("太阳班"), number(2), number(1),
                                      number(2), number(1), number(1)})));
    // No record in March still yields a row, with zeros as numbers and not blank cells. This
    // child's only record lies in the current month.
    EXPECT_EQ(march[1], (json::array({text(childNo(s, f.hong)), text("李小红"), text("月亮班"), number(0), number(0),
                                      number(0), number(0), number(0)})));
    EXPECT_EQ(lastLog(s), (std::vector<std::string>{"接送考勤", "导出", "考勤汇总", "2026-03 共 2 条"}));

    // A month not seven bytes long is the current one, and is logged as used.
    const json now = dataRows(download(
        s, "/api/exports/attendance-summary?month=2026-3&class_id=" + std::to_string(f.moon), f.admin, "考勤汇总"));
    // The month "2026-3" has six bytes, so the current month is used. The class filter leaves only
    // 李小红, whose one check-in there gives the 1 below.
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0][3], number(1));
    EXPECT_EQ(lastLog(s)[3], month + " 共 1 条");
}

TEST(Exports, PaymentsInYuanWithVoidsAndTheirReasons) {
    DailyFixture f;
    TestServer& s = f.s;
    // Amounts are passed in fen, a hundredth of a yuan. Payment day and creation time are both
    // derived from the period, so a later period is also a later payment.
    auto pay = [&](std::int64_t child, std::int64_t item, const std::string& period, std::int64_t fen,
                   const std::string& method, int voided, const std::string& reason) {
        s.db().exec(
            "INSERT INTO payment (child_id, item_id, period, amount, method, paid_at, operator, void, void_reason, "
            "remark, created_at) VALUES (?, ?, ?, ?, ?, ?, '园长', ?, ?, '', ?)",
            {child, item, period, fen, method, period + "-05", voided, reason, period + "-05 09:00:00"});
    };
    pay(f.ming, 1, "2026-01", 180000, "微信", 0, "");
    pay(f.hong, 2, "2026-01", 60000, "现金", 1, "金额录错");
    pay(f.ming, 2, "2026-02", 29, "现金", 0, "");
    pay(f.gone, 1, "2026-02", 180000, "微信", 0, "");  // a deleted child's payment is left out
    // Relies on the third call above having received id 3 in a fresh table. Keep the order of the
    // calls, or the remark lands on another payment.
    s.db().exec("UPDATE payment SET remark = '补缴' WHERE id = 3");

    const json rows = dataRows(download(s, "/api/exports/payments", f.admin, "收费台账"));
    ASSERT_EQ(rows.size(), 3u);
    // 29 fen must become "0.29", with the leading zero and two decimals; 180000 becomes "1800.00"
    // below. A payment that is not void has a blank reason.
    EXPECT_EQ(rows[0], (json::array({text("2026-02"), text(childNo(s, f.ming)), text("王小明"), text("太阳班"),
                                     text("伙食费"), text("0.29"), text("现金"), text("2026-02-05"), text("有效"),
                                     nullptr, text("园长"), text("补缴"), text("2026-02-05 09:00:00")})));
    EXPECT_EQ(rows[1][5], text("600.00"));
    // A voided payment stays in the ledger, with its state and reason, and is included in the
    // logged count of 3.
    EXPECT_EQ(rows[1][8], text("已作废"));
    EXPECT_EQ(rows[1][9], text("金额录错"));
    EXPECT_EQ(rows[2][5], text("1800.00"));
    EXPECT_EQ(rows[2][8], text("有效"));
    EXPECT_EQ(lastLog(s), (std::vector<std::string>{"收费登记", "导出", "收费台账", "导出 3 条"}));

    // Each way the list is read (by month, by the children, newest first)
    // exports exactly the list's rows in the list's order.
    for (const std::string& query : std::vector<std::string>{
             "", "?period=2026-01", "?class_id=" + std::to_string(f.sun), "?keyword=小红&method=现金",
             "?period=2026-02&class_id=" + std::to_string(f.sun), "?method=支付宝"}) {
        SCOPED_TRACE(query);
        // The separator depends on whether the query already has a question mark. A page size of
        // 200 holds all the payments of this test, so one page is the whole list.
        const json list =
            s.get("/api/payments" + query + std::string(query.empty() ? "?" : "&") + "page_size=200", f.admin)
                .data()["list"];
        std::vector<std::string> expected, exported;
        for (const json& r : list)
            expected.push_back(r["child_name"].get<std::string>() + " " + r["period"].get<std::string>());
        for (const json& r : dataRows(download(s, "/api/exports/payments" + query, f.admin, "收费台账")))
            exported.push_back(r[2]["v"].get<std::string>() + " " + r[0]["v"].get<std::string>());
        // Comparing whole vectors checks the count and the order as well as the contents. For 支付宝,
        // which no payment uses, both sides are empty.
        EXPECT_EQ(exported, expected);
    }
}

TEST(Exports, UsersWithRoleNamesAndClasses) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    addTeacher(s, "teacher1", addClass(s, "太阳班"), "张老师");
    // Class 0 stands for no class, and the export must then leave the class cell blank.
    addTeacher(s, "teacher2", 0, "李老师");
    const json rows = dataRows(download(s, "/api/exports/users", admin, "账号列表"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][0], text("admin"));
    EXPECT_EQ(rows[0][2], text("园长"));
    EXPECT_EQ(rows[1][0], text("teacher1"));
    EXPECT_EQ(rows[1][1], text("张老师"));
    EXPECT_EQ(rows[1][2], text("老师"));
    EXPECT_EQ(rows[1][3], text("太阳班"));
    EXPECT_EQ(rows[2][3], nullptr);
    // Part of the display name is enough for a match: 李老 finds 李老师, whose account is teacher2.
    const json one = dataRows(download(s, "/api/exports/users?keyword=李老", admin, "账号列表"));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0][0], text("teacher2"));
}

TEST(Exports, LogsLeaveOutTheirOwnEntryAndTrimTheDetail) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    // Written straight to the table to control times and text. The second detail has spaces in
    // front and a tab behind, which the export must trim.
    s.db().exec(
        "INSERT INTO sys_log (user_id, username, module, action, target, detail, created_at, updated_at) VALUES "
        "(1, 'admin', '登录', '登录', 'admin', '登录成功', '2026-01-30 08:00:00', '2026-01-30 08:00:00'), "
        "(1, 'admin', '幼儿档案', '新增', '王小明', '  新增幼儿档案 SD000001\t', '2026-01-31 08:05:09', "
        "'2026-01-31 08:05:09')");
    const json rows = dataRows(download(s, "/api/exports/logs", admin, "操作日志"));
    // The export writes a log entry of its own, but its sheet must hold only the two entries that
    // were there before.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (json::array({text("2026-01-31 08:05:09"), text("admin"), text("幼儿档案"), text("新增"),
                                     text("王小明"), text("新增幼儿档案 SD000001")})));
    EXPECT_EQ(lastLog(s), (std::vector<std::string>{"操作日志", "导出", "操作日志", "导出 2 条"}));

    // The first export's entry is in the second; the second's own is not.
    const json again = dataRows(download(s, "/api/exports/logs", admin, "操作日志"));
    // The two inserted entries and the first export's entry; a fourth row would mean this export
    // had listed itself.
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(again[0][3], text("导出"));
    EXPECT_EQ(again[0][5], text("导出 2 条"));

    // Both bounds name the same day, and an entry from 08:00 that day is found, so the upper bound
    // takes in the whole day.
    const json filtered = dataRows(
        download(s, "/api/exports/logs?module=登录&date_from=2026-01-30&date_to=2026-01-30", admin, "操作日志"));
    ASSERT_EQ(filtered.size(), 1u);
    EXPECT_EQ(filtered[0][5], text("登录成功"));
}

TEST(Exports, AtMostOneHundredThousandRowsInListOrder) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    // One recursive statement creates 100001 entries, one more than the cap. They all share one
    // timestamp, so time alone cannot order them, and the tie has to fall in the list's order, the
    // last inserted first.
    s.db().exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100001) "
        "INSERT INTO sys_log (user_id, username, module, action, target, detail, created_at, updated_at) "
        "SELECT 1, 'admin', '登录', '登录', 'row' || i, '', '2026-01-31 08:00:00', '2026-01-31 08:00:00' FROM n");
    const Reply r = s.get("/api/exports/logs", admin);
    ASSERT_EQ(r.status, 200);
    const json size = readWorkbookSize(r.text);
    // The total happens to equal the number of inserted entries, so the count alone does not show
    // which row was cut. The first and last rows do: the sheet runs from row100001 down to row2,
    // and row1, the oldest, is dropped.
    EXPECT_EQ(size["rows"], 100001);  // the header and 100000 rows
    EXPECT_EQ(size["first"][4], "row100001");
    EXPECT_EQ(size["last"][4], "row2");
    EXPECT_EQ(lastLog(s)[3], "导出 100000 条");
}

TEST(Exports, AFailedQueryAnswers500AndLogsNothing) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    // Makes the export's own query fail with a real database error. The session is created before
    // the rename, so only the request meets the altered schema.
    s.db().exec("ALTER TABLE class RENAME TO class_gone");
    const Reply r = s.get("/api/exports/classes", admin);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.code(), 50000);
    EXPECT_EQ(r.message(), "系统处理失败，请稍后重试");
    // The entry states a row count, so a query that fails must leave none behind.
    EXPECT_EQ(logCount(s), 0);
}

TEST(Exports, AFailedWorkbookAnswers500AndKeepsTheLogEntry) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    // A sheet name the writer refuses: the step fails after its log entry.
    static const api::ExportLayout broken{"坏[表]", "操作日志", "操作日志", {api::textColumn("时间", "created_at")}};
    // The route is added for this test only but goes through the real sendExport, so it exercises
    // the same sequence of query, log entry and workbook as the shipped exports. The handler needs
    // no capture because the layout is static, which also keeps it alive for the server's threads.
    s.server().addRoute({"GET", "/api/test/broken-export", api::Access::Principal, [](api::Context& c) {
                             api::sendExport(
                                 c, broken, [](store::Executor&, api::RowSink&, std::int64_t, std::int64_t) {
                                     api::ListPage page;
                                     // These rows are returned in the page and not pushed through
                                     // the sink; they must be counted in the log entry all the
                                     // same.
                                     page.list = json::array({json{{"created_at", "a"}}, json{{"created_at", "b"}}});
                                     return page;
                                 });
                         }});
    const Reply r = s.get("/api/test/broken-export", admin);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.code(), 50000);
    // The error reply must not be labelled as a workbook, or a client would save the error text as
    // a spreadsheet.
    EXPECT_NE(header(r, "Content-Type"), api::kWorkbookContentType);
    // The query succeeded, so its count of 2 is already logged when the workbook fails, and the
    // entry stays. The next test shows the other side: a failing query logs nothing.
    EXPECT_EQ(lastLog(s), (std::vector<std::string>{"操作日志", "导出", "操作日志", "导出 2 条"}));
}

TEST(Exports, AQueryFailingAfterManyRowsAnswers500AndLogsNothing) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    // Rows reach the workbook while the list is still being read; the read
    // then fails.
    static const api::ExportLayout layout{"操作日志", "操作日志", "操作日志", {api::textColumn("时间", "created_at")}};
    s.server().addRoute({"GET", "/api/test/failing-export", api::Access::Principal, [](api::Context& c) {
                             api::sendExport(
                                 c, layout,
                                 [](store::Executor&, api::RowSink& sink, std::int64_t, std::int64_t) -> api::ListPage {
                                     for (int i = 0; i < 20000; ++i)
                                         sink.take(json{{"created_at", "2026-01-31 08:00:00"}});
                                     // Thrown after 20000 rows went to the sink. The client must
                                     // still get a plain 500, so no part of a successful reply may
                                     // have been sent while rows were being collected.
                                     throw store::DatabaseError("the file went away");
                                 });
                         }});
    const Reply r = s.get("/api/test/failing-export", admin);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.code(), 50000);
    EXPECT_EQ(r.message(), "系统处理失败，请稍后重试");
    EXPECT_EQ(logCount(s), 0);
}

// Holds two exports in the middle of their queries, starts a third, and checks that it waits while
// ordinary reads are answered. Then it releases the two and expects all three to finish.
TEST(Exports, TwoRunAtOnceTheNextWaitsAndShortReadsGoOn) {
    TestServer s;
    const std::string admin = s.sessionFor("admin");
    // At least one child is needed: the held export blocks inside its row callback, and with no
    // rows it would not block and holding would stay at 0.
    addChild(s, addClass(s, "大一班"));
    // An export that holds its database reader in the middle of its list
    // until it is let go.
    std::mutex mu;
    std::condition_variable cv;
    // Read and written only under mu; it is the condition that cv stands for.
    bool letGo = false;
    // Atomic, because server threads raise it while the test thread polls it without a lock.
    std::atomic<int> holding{0};
    static const api::ExportLayout layout{"幼儿档案", "幼儿档案", "幼儿档案", {api::textColumn("姓名", "name")}};
    // The handler captures the test's locals by reference, so the requests must be finished before
    // the test returns; the joins below see to that.
    s.server().addRoute({"GET", "/api/test/held-export", api::Access::Principal, [&](api::Context& c) {
                             api::sendExport(c, layout,
                                             [&](store::Executor& db, api::RowSink&, std::int64_t, std::int64_t) {
                                                 // The wait sits inside the row callback so that the
                                                 // query is still open and its reader still taken.
                                                 // Each export blocks at its first row, so holding
                                                 // reaches 2 only when both are inside their queries.
                                                 db.each("SELECT name FROM child", {}, [&](const store::Row&) {
                                                     ++holding;
                                                     std::unique_lock lock(mu);
                                                     // The predicate covers early wake-ups and also a
                                                     // callback that comes here after the release, which
                                                     // then passes straight through.
                                                     cv.wait(lock, [&] { return letGo; });
                                                 });
                                                 return api::ListPage{};
                                             });
                         }});
    api::ExportTurns& turns = s.server().services().exports;
    // One slot for each client, so the threads do not write to the same element. 0 means not
    // answered yet, and -1 that no reply arrived.
    std::vector<int> statuses(3, 0);
    std::vector<std::thread> clients;
    auto download = [&](int i, const std::string& path) {
        // i and path are captured by value because they end with this call, while the thread goes
        // on using them.
        clients.emplace_back([&, i, path] {
            httplib::Client cli("127.0.0.1", s.port());
            // A held export sends nothing until it is released, so the client has to wait longer
            // than the checks in between take.
            cli.set_read_timeout(60);
            auto r = cli.Get(path, {{"Authorization", "Bearer " + admin}});
            statuses[i] = r ? r->status : -1;
        });
    };
    download(0, "/api/test/held-export");
    download(1, "/api/test/held-export");
    while (holding < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Started only after both others are inside their queries; otherwise it could take one of the
    // two turns itself and the held export would be the one waiting.
    download(2, "/api/exports/children");
    while (turns.waiting() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // The third export has been seen waiting by now, so exactly two hold a turn.
    EXPECT_EQ(turns.running(), 2);
    EXPECT_EQ(s.get("/api/children", admin).status, 200);  // readers are left for it
    EXPECT_EQ(s.get("/api/logs", admin).status, 200);
    EXPECT_EQ(turns.waiting(), 1);
    // Still 0: the third client has had no answer while both turns are taken.
    EXPECT_EQ(statuses[2], 0) << "the third export ran beside two others";
    {
        // Set under the lock so that a callback between testing the condition and going to sleep
        // cannot miss the change.
        std::lock_guard lock(mu);
        letGo = true;
    }
    // Both held exports wait on the same variable, so one wake-up would not be enough.
    cv.notify_all();
    // Must come before the statuses are compared, since the client threads write them, and before
    // the captured locals go away.
    for (auto& t : clients) t.join();
    EXPECT_EQ(statuses, (std::vector<int>{200, 200, 200}));
    // Every turn must have been given back, by the two held exports as well as the one that
    // queued.
    EXPECT_EQ(turns.running(), 0);
    EXPECT_EQ(turns.waiting(), 0);
}

}  // namespace
}  // namespace sd::test
