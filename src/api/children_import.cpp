// Importing children from a workbook. Each row is read into the create's own
// record and goes through its normalize and validate, so a row is refused
// exactly as the same child typed into the dialog would be.
#include "api/children_import.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <set>

#include "api/children.h"
#include "api/children_payload.h"
#include "api/export_step.h"
#include "api/logs.h"
#include "api/response.h"
#include "api/vocab.h"
#include "export/sheet_reader.h"
#include "util/text.h"

namespace sd::api {
namespace {

constexpr const char* kModule = "幼儿档案";
// The header may sit below a title or two.
constexpr std::size_t kHeaderSearchRows = 10;
// Rows the reader takes: more than the limit of data rows below the lowest header.
constexpr std::size_t kReadRows = kImportMaxRows + kHeaderSearchRows + 2;
// The template's drop-downs and their rows: the example and the limit.
constexpr std::uint32_t kTemplateLastRow = kImportMaxRows + 1;

// What one row holds, as texts, under the create's field names.
struct ImportValues {
    std::string name, gender, birthday, class_name, entry_date, guardian, relation, phone, allergy, medical_history,
        pickup_person, status, remark;
};

// One entry drives the whole import: the header match, the cell read, the preview's JSON and both
// template sheets loop over this table. A new column therefore needs an entry here, a field in
// ImportValues and its two copies in checkRow.
struct ImportColumn {
    const char* title;  // the export's title
    const char* key;
    // Pointer to member, so a loop can read or write the same field of whichever ImportValues it
    // holds, as in values.*col.field.
    std::string ImportValues::*field;
    // Sends the cell through the date conversions of cellValue instead of taking its text as it
    // stands.
    bool date = false;
    bool required = false;  // a file without it could import no row
    const char* rule = "";  // the template's note
};

// The export's columns less 学号, in its order.
const std::vector<ImportColumn>& importColumns() {
    // Built once, on first use. The position in this vector is also the index into columnOf while
    // reading and the column number in the template, so the order here is the template's order.
    static const std::vector<ImportColumn> columns{
        {"姓名", "name", &ImportValues::name, false, true, "必填，2—20 个字"},
        {"性别", "gender", &ImportValues::gender, false, false, "男 或 女；不填为男"},
        {"出生日期", "birthday", &ImportValues::birthday, true, true,
         "必填，日期，如 2021-09-01、2021/9/1 或 2021年9月1日；不能晚于今天"},
        {"班级", "class_name", &ImportValues::class_name, false, true, "必填，启用中的班级名称（见下拉列表）"},
        {"入园日期", "entry_date", &ImportValues::entry_date, true, true, "必填，日期，写法同出生日期"},
        {"家长姓名", "guardian", &ImportValues::guardian, false, true, "必填，1—20 个字"},
        {"关系", "relation", &ImportValues::relation, false, false, "父亲、母亲、祖辈、其他，可不填"},
        {"联系电话", "phone", &ImportValues::phone, false, true,
         "必填，11 位手机号或带区号固话，如 13800138000、010-12345678"},
        {"过敏史", "allergy", &ImportValues::allergy, false, false, "可不填，最多 100 个字"},
        {"既往病史", "medical_history", &ImportValues::medical_history, false, false, "可不填，最多 200 个字"},
        {"接送人", "pickup_person", &ImportValues::pickup_person, false, false,
         "可不填，多人用逗号分隔，最多 200 个字"},
        {"状态", "status", &ImportValues::status, false, false, "在园、离园、毕业；不填为在园"},
        {"备注", "remark", &ImportValues::remark, false, false, "可不填，最多 200 个字"},
    };
    return columns;
}

// The template's example row; a row still equal to it (whatever its class) is skipped.
const ImportValues& exampleRow() {
    // Initialized by position, so the texts follow the member order of ImportValues (relation
    // before phone). The dates are written in the form dateText returns; in another form the
    // example read back from a file would no longer compare equal.
    static const ImportValues example{"王小米",
                                      "女",
                                      "2021-09-01",
                                      "",
                                      "2024-09-01",
                                      "王建国",
                                      "父亲",
                                      "13800138000",
                                      "无",
                                      "",
                                      "王建国，李芳",
                                      "在园",
                                      "示例行：原样保留时导入会跳过"};
    return example;
}

// Compares the values as read, before checkRow fills in defaults. One changed cell other than the
// class turns the example into data, and so does a file without one of the columns the example
// fills, since that field then stays empty.
bool isExample(const ImportValues& v) {
    ImportValues copy = v;
    // The template puts a real class name into the example, so the class is blanked to match the
    // empty one in exampleRow.
    copy.class_name = "";
    for (const ImportColumn& col : importColumns())
        if (copy.*col.field != exampleRow().*col.field) return false;
    return true;
}

// A number as a person would have typed it: a phone kept as a number keeps
// its digits, without ".0" or an exponent.
std::string numberText(double v) {
    char buf[64];
    // Whole numbers below 1e15 are printed in full: 13800138000.0 gives "13800138000". Fractions
    // and larger values take the general format with 15 significant digits, which may use an
    // exponent.
    if (std::floor(v) == v && std::fabs(v) < 1e15) std::snprintf(buf, sizeof buf, "%.0f", v);
    else std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}

// Reads up to maxDigits digits at i and moves i past them; false when there is no digit at i. The
// cap also keeps out from overflowing. Digits beyond it stay unread, for the caller's next check
// to stumble on.
bool readNumber(std::string_view s, std::size_t& i, int maxDigits, int& out) {
    const std::size_t start = i;
    out = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && static_cast<int>(i - start) < maxDigits)
        out = out * 10 + (s[i++] - '0');
    return i > start;
}

bool skip(std::string_view s, std::size_t& i, std::string_view what) {
    // substr shortens at the end of the text, so a tail that is too short just fails to match. It
    // throws when i is past the end, so i must never exceed s.size(); both helpers advance only
    // over characters they have matched.
    if (s.substr(i, what.size()) != what) return false;
    i += what.size();
    return true;
}

// 2021-09-01, 2021/9/1, 2021.9.1 and 2021年9月1日 (a time after it is dropped)
// as 2021-09-01; any other text stays as it is, for validate to refuse.
std::string dateText(const std::string& text) {
    // For "2021年9月1日" the steps give y = 2021, the separator 年, m = 9, 月, d = 1 and an optional 日,
    // and the result is "2021-09-01". Each early return hands back the input unchanged.
    std::string_view s = text;
    std::size_t i = 0;
    int y = 0, m = 0, d = 0;
    // The year needs exactly four digits: "21/9/1" stops with i at 2 and is returned as it is.
    if (!readNumber(s, i, 4, y) || i != 4) return text;
    const bool chinese = skip(s, i, "年");
    if (!chinese && !skip(s, i, "-") && !skip(s, i, "/") && !skip(s, i, ".")) return text;
    // The same separator twice: 2021/9/1, not 2021/9-1.
    const std::string sep = chinese ? "月" : std::string(1, s[i - 1]);
    // Month and day take one or two digits and their range is not checked here: "2021/13/1"
    // becomes "2021-13-01", and the decision is left to validate.
    if (!readNumber(s, i, 2, m) || !skip(s, i, sep)) return text;
    if (!readNumber(s, i, 2, d)) return text;
    if (chinese) skip(s, i, "日");
    // The date must end here or be followed by a space or T. In "2021-09-011" the third digit of
    // the day is left over, so the text is returned unchanged.
    if (i < s.size() && s[i] != ' ' && s[i] != 'T') return text;
    if (i < s.size()) {
        // Only a time of day may follow.
        for (std::size_t k = i + 1; k < s.size(); ++k)
            if (!((s[k] >= '0' && s[k] <= '9') || s[k] == ':' || s[k] == '.')) return text;
    }
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    return buf;
}

// Turns a cell into the text a user would have typed into the dialog, so the later checks deal
// with one form only. The date system of the workbook (date1904) matters just for dates stored as
// serial numbers.
std::string cellValue(const workbook::SheetCell& cell, bool date, bool date1904) {
    using Kind = workbook::SheetCell::Kind;
    if (cell.kind == Kind::Number) {
        if (date) {
            const std::string d = workbook::serialDate(cell.number, date1904);
            // A number that gives no date is kept as digits rather than emptied, so validate
            // reports a wrong format and not a missing date.
            return d.empty() ? numberText(cell.number) : d;
        }
        return numberText(cell.number);
    }
    if (cell.kind == Kind::Boolean) return cell.number != 0 ? "TRUE" : "FALSE";
    const std::string text = util::trim(cell.text);
    return date ? dateText(text) : text;
}

// A header text as the user may have marked it ("姓名*").
std::string headerText(const workbook::SheetCell& cell) {
    std::string t = util::trim(cell.text);
    while (!t.empty() && t.back() == '*') t.pop_back();
    // Trimmed a second time because removing the stars can expose a space: "姓名 *" becomes "姓名 "
    // and then "姓名".
    return util::trim(t);
}

// An empty message marks a row that can be imported; the import counts and selects rows by it. A
// warning is only shown in the preview and does not hold the row back.
struct ImportRow {
    // The row's number as the sheet gives it, not its index in the list, so titles, blank rows and
    // the skipped example do not shift what the user is told.
    std::int64_t row = 0;
    ImportValues values;
    // What insertChild receives; values holds the same data as texts for the preview.
    childPayload payload;
    std::string message, warning;
};

// Holds either a refusal and no rows, or an empty refusal and at least one row.
struct ImportFile {
    std::vector<ImportRow> rows;
    std::string refusal;  // the whole file is refused
};

struct LiveClasses {
    std::map<std::string, std::int64_t> byName;  // enabled, live
    std::vector<std::string> names;              // in the order of the screens
};

LiveClasses liveClasses(store::Executor& db) {
    LiveClasses out;
    for (const store::Row& r : db.query("SELECT id, name FROM class WHERE is_deleted = 0 AND status = 1 ORDER BY id")) {
        // emplace keeps the first entry, so if two classes had one name, the lower id would be
        // used, while names would list both.
        out.byName.emplace(r.text("name"), r.integer("id"));
        out.names.push_back(r.text("name"));
    }
    return out;
}

// No class has this id: a class named that is not live and enabled passes
// validate's "请选择班级" and is refused by the class check after it.
constexpr std::int64_t kUnknownClass = std::numeric_limits<std::int64_t>::max();

void checkRow(ImportRow& r, const LiveClasses& classes) {
    const ImportValues& v = r.values;
    childPayload& p = r.payload;
    // Designated initializers have to follow the member order of childPayload, where phone comes
    // before relation; the assignment to r.values below follows ImportValues, where it is the
    // other way round.
    p = childPayload{.name = v.name,
                     .gender = v.gender,
                     .birthday = v.birthday,
                     .class_id = 0,
                     .entry_date = v.entry_date,
                     .guardian = v.guardian,
                     .phone = v.phone,
                     .relation = v.relation,
                     .allergy = v.allergy,
                     .medical_history = v.medical_history,
                     .pickup_person = v.pickup_person,
                     .status = v.status,
                     .remark = v.remark};
    const std::string className = util::trim(v.class_name);
    if (!className.empty()) {
        // An empty class name leaves class_id at 0, which validate refuses as not chosen. A name
        // that is not found gets kUnknownClass, which is positive and passes that rule, so the
        // row's other mistakes are still reported first.
        const auto it = classes.byName.find(className);
        p.class_id = it == classes.byName.end() ? kUnknownClass : it->second;
    }
    // Has to come before validate: it trims the texts and fills the defaults, so an empty gender
    // is judged as 男 and an empty status as 在园.
    p.normalize();
    // The create's rules in its order, then its class check in the words of a file.
    r.message = p.validate();
    if (r.message.empty() && p.class_id == kUnknownClass) r.message = "班级不存在或已停用";
    // What will be stored, as the preview shows it.
    r.values = ImportValues{.name = p.name,
                            .gender = p.gender,
                            .birthday = p.birthday,
                            .class_name = className,
                            .entry_date = p.entry_date,
                            .guardian = p.guardian,
                            .relation = p.relation,
                            .phone = p.phone,
                            .allergy = p.allergy,
                            .medical_history = p.medical_history,
                            .pickup_person = p.pickup_person,
                            .status = p.status,
                            .remark = p.remark};
}

// Rows whose name and birthday another row or a live child has.
void markDuplicates(std::vector<ImportRow>& rows, store::Executor& db) {
    // The line break keeps the end of the name apart from the start of the birthday.
    const auto key = [](const std::string& name, const std::string& birthday) { return name + '\n' + birthday; };
    // The live children are loaded once and compared in memory, which spares a query for each of
    // up to 5000 rows.
    std::set<std::string> live;
    for (const store::Row& r : db.query("SELECT name, birthday FROM child WHERE is_deleted = 0"))
        live.insert(key(r.text("name"), r.text("birthday")));
    std::map<std::string, int> inFile;
    // Counted in full before any row is marked, so the first of two equal rows gets the warning as
    // well as the second. Refused rows count too.
    for (const ImportRow& r : rows) ++inFile[key(r.payload.name, r.payload.birthday)];
    for (ImportRow& r : rows) {
        const std::string k = key(r.payload.name, r.payload.birthday);
        if (inFile[k] > 1 || live.count(k)) r.warning = "疑似重复";
    }
}

// Reads the file in a fixed order: open the sheet, find the header, map its columns, read and
// check the rows, then mark duplicates. A failure that concerns the whole file returns early with
// a refusal; mistakes in a single row end up in that row's message.
ImportFile readImportFile(const std::string& bytes, store::Executor& db) {
    ImportFile out;
    workbook::Sheet sheet;
    try {
        // kReadRows is 5000 + 10 + 2 = 5012. With a header in the tenth row and the example below
        // it, 5001 data rows still fit, so the limit check further down gets to see the row that
        // is one too many.
        sheet = workbook::readFirstSheet(bytes, kReadRows);
    } catch (const workbook::ReadError&) {
        out.refusal = "无法读取文件，请选择 Excel 工作簿（.xlsx）";
        return out;
    }

    // The row count stands for "not found". The loop stops once a row containing 姓名 has replaced
    // it.
    std::size_t header = sheet.rows.size();
    for (std::size_t i = 0; i < sheet.rows.size() && i < kHeaderSearchRows && header == sheet.rows.size(); ++i)
        for (const auto& [col, cell] : sheet.rows[i].cells)
            if (headerText(cell) == "姓名") header = i;
    if (header == sheet.rows.size()) {
        out.refusal = "未找到表头（姓名、出生日期等），请使用导入模板";
        return out;
    }
    // Column of each field; the first of two columns of one title counts.
    std::vector<std::size_t> columnOf(importColumns().size(), std::string::npos);
    // Columns are matched by title, so a file may order them freely, and columns with unknown
    // titles are ignored.
    for (const auto& [col, cell] : sheet.rows[header].cells) {
        const std::string title = headerText(cell);
        for (std::size_t k = 0; k < importColumns().size(); ++k)
            if (title == importColumns()[k].title && columnOf[k] == std::string::npos) columnOf[k] = col;
    }
    // Without a required column each row would fail on the same field, so the file is refused once
    // with the column's name. A missing optional column just leaves its field empty.
    for (std::size_t k = 0; k < importColumns().size(); ++k)
        if (importColumns()[k].required && columnOf[k] == std::string::npos) {
            out.refusal = std::string("缺少“") + importColumns()[k].title + "”列，请使用导入模板";
            return out;
        }

    const LiveClasses classes = liveClasses(db);
    for (std::size_t i = header + 1; i < sheet.rows.size(); ++i) {
        const workbook::SheetRow& row = sheet.rows[i];
        ImportRow r;
        r.row = row.number;
        bool blank = true;
        for (std::size_t k = 0; k < importColumns().size(); ++k) {
            const workbook::SheetCell* cell = columnOf[k] == std::string::npos ? nullptr : row.at(columnOf[k]);
            if (!cell) continue;
            std::string& field = r.values.*importColumns()[k].field;
            field = cellValue(*cell, importColumns()[k].date, sheet.date1904);
            // A row is blank when none of the known columns holds text; content in other columns
            // does not make it data.
            blank = blank && field.empty();
        }
        if (blank || isExample(r.values)) continue;
        // Tested before the push, after blank rows and the example are skipped: exactly 5000
        // children pass and the next one refuses the file. The rows are cleared so that a refusal
        // comes without rows.
        if (out.rows.size() == kImportMaxRows) {
            out.rows.clear();
            out.refusal = "一次最多导入 " + std::to_string(kImportMaxRows) + " 行，请分批导入";
            return out;
        }
        checkRow(r, classes);
        out.rows.push_back(std::move(r));
    }
    if (out.rows.empty()) {
        out.refusal = "文件中没有幼儿数据";
        return out;
    }
    // Runs after every row has been normalized, since it compares the names and birthdays of the
    // payloads.
    markDuplicates(out.rows, db);
    return out;
}

json previewRow(const ImportRow& r) {
    json values = json::object();
    for (const ImportColumn& col : importColumns()) values[col.key] = r.values.*col.field;
    return json{{"row", r.row},
                {"values", std::move(values)},
                {"ok", r.message.empty()},
                {"message", r.message},
                {"warning", r.warning}};
}

// The file is read and checked anew in each mode and nothing is kept from a preview, so the import
// judges the rows against the classes as they are at that moment.
void handleChildImport(Context& c) {
    const std::string mode = queryStr(c, "mode");
    if (mode != "preview" && mode != "all" && mode != "valid") return badRequest(c, "导入方式不正确");
    if (c.req.body.empty()) return badRequest(c, "请选择要导入的文件");
    // The size is written out in this message and again in the route below; both have to change
    // together with kImportMaxBytes.
    if (c.req.body.size() > kImportMaxBytes) return badRequest(c, "文件不能超过 8 MB");

    ImportFile file = readImportFile(c.req.body, c.db());
    if (!file.refusal.empty()) return badRequest(c, file.refusal);
    std::size_t valid = 0;
    for (const ImportRow& r : file.rows) valid += r.message.empty();
    const std::size_t invalid = file.rows.size() - valid;

    if (mode == "preview") {
        json rows = json::array();
        for (const ImportRow& r : file.rows) rows.push_back(previewRow(r));
        return ok(c,
                  json{{"total", file.rows.size()}, {"valid", valid}, {"invalid", invalid}, {"rows", std::move(rows)}});
    }
    // "all" imports everything or nothing, while "valid" goes on and leaves out the refused rows.
    // With 10 rows of which 2 are refused, "all" answers with an error and "valid" imports 8.
    if (mode == "all" && invalid > 0)
        return badRequest(c, "有 " + std::to_string(invalid) + " 行数据有误，未导入任何数据，请修改后重试");
    if (valid == 0) return badRequest(c, "没有可导入的行");

    // Taken once, so all children of one import carry the same time.
    const std::string now = nowText();
    c.db().transaction([&](store::Executor& tx) {
        for (const ImportRow& r : file.rows)
            if (r.message.empty()) insertChild(tx, r.payload, now);
    });
    writeLog(c, kModule, "导入", kModule, "导入幼儿档案 " + std::to_string(valid) + " 条");
    ok(c, json{{"imported", valid}});
}

void handleChildImportTemplate(Context& c) {
    const LiveClasses classes = liveClasses(c.db());
    std::vector<std::string> titles;
    for (const ImportColumn& col : importColumns()) titles.push_back(col.title);

    // Declared outside the try because the finished book is sent after it.
    std::unique_ptr<workbook::Writer> book;
    try {
        book = std::make_unique<workbook::Writer>("幼儿档案", titles);
        ImportValues example = exampleRow();
        // Gives the example a class that exists here; without any class the cell stays empty.
        if (!classes.names.empty()) example.class_name = classes.names.front();
        for (std::size_t k = 0; k < importColumns().size(); ++k)
            book->text(k, (example.*importColumns()[k].field).c_str());
        book->endRow();

        const auto columnOfTitle = [&](std::string_view title) {
            for (std::size_t k = 0; k < importColumns().size(); ++k)
                if (title == importColumns()[k].title) return k;
            return std::string::npos;
        };
        // These lists repeat values that validate checks against vocab, so a change there needs
        // the same change here.
        book->listValidation(columnOfTitle("性别"), kTemplateLastRow, {"男", "女"}, "");
        book->listValidation(columnOfTitle("关系"), kTemplateLastRow, {"父亲", "母亲", "祖辈", "其他"}, "");
        book->listValidation(columnOfTitle("状态"), kTemplateLastRow, {"在园", "离园", "毕业"}, "");
        // A long class list is read from the notes sheet, where the classes stand in column D.
        const std::string classCells =
            "='填写说明'!$D$2:$D$" + std::to_string(std::max<std::size_t>(classes.names.size(), 1) + 1);
        book->listValidation(columnOfTitle("班级"), kTemplateLastRow, classes.names, classCells);

        book->addSheet("填写说明", {"列名", "填写要求", "", "可选班级"});
        // Long enough for the column rules, an empty row and the note, or for the class list if
        // that is longer. With 13 columns the note falls on index 14 and at least 16 rows are
        // written.
        const std::size_t rows = std::max(importColumns().size() + 3, classes.names.size());
        for (std::size_t i = 0; i < rows; ++i) {
            if (i < importColumns().size()) {
                book->text(0, importColumns()[i].title);
                book->text(1, importColumns()[i].rule);
            } else if (i == importColumns().size() + 1) {
                // The row limit in this note is plain text and has to follow kImportMaxRows.
                book->text(0, "说明");
                book->text(1, "第 2 行是示例，原样保留时导入会跳过；学号由系统生成；每次最多导入 5000 行");
            }
            if (i < classes.names.size()) book->text(3, classes.names[i].c_str());
            book->endRow();
        }
    } catch (const workbook::WorkbookError& e) {
        return serverError(c, e.what());
    }
    writeExcel(c, "幼儿档案导入模板.xlsx", *book);
}

}  // namespace

std::vector<Route> childImportRoutes() {
    return {
        {"GET", "/api/children/import/template", Access::Principal, handleChildImportTemplate},
        {"POST", "/api/children/import", Access::Principal, handleChildImport, false, "文件不能超过 8 MB"},
    };
}

}  // namespace sd::api
