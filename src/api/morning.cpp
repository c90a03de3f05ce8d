// The morning health checks. A saved check is locked for teachers; only the
// principal overwrites one, and becomes its checker.
#include "api/morning.h"

#include <cmath>

#include "api/classes.h"
#include "api/day_range.h"
#include "api/health_alerts.h"
#include "api/logs.h"
#include "api/read_payload.h"
#include "api/vocab.h"
#include "util/text.h"

namespace sd::api {
namespace {

// Three handlers serve a class's day: the roster, the batch save and the filtered list. In a
// batch, each ticked item goes through saveItem, which finds the child, has checkItem round,
// default and judge the values, and then inserts or updates one row. BatchCounts carries the
// outcome back to the handler for the alerts, the log entry and the reply. Both reads build their
// rows on checkColumns, so a check has the same keys in either.
constexpr const char* kModule = "晨检管理";
// Counted in characters, not bytes. The refusal text in checkItem spells the number out, so the
// two must change together.
constexpr std::size_t kNoteLimit = 200;

struct morningItem {
    std::int64_t child_id = 0;
    // Starts false, and the batch handler skips an item whose flag is false without looking at its
    // other values.
    bool checked = false;
    double temperature = 0;
    std::string mental, skin, mouth, abnormal_note, handle, handle_remark;

    template <class F>
    void fields(F& f) {
        f("child_id", child_id);
        f("checked", checked);
        f("temperature", temperature);
        f("mental", mental);
        f("skin", skin);
        f("mouth", mouth);
        f("abnormal_note", abnormal_note);
        f("handle", handle);
        f("handle_remark", handle_remark);
    }
};

struct morningBatchRequest {
    std::string date;
    std::int64_t class_id = 0;
    std::vector<morningItem> items;

    template <class F>
    void fields(F& f) {
        f("date", date);
        f("class_id", class_id);
        f("items", items);
    }

    // Has to run before validate, which has no case of its own for a blank date: here a blank one
    // becomes today.
    void normalize() {
        date = util::trim(date);
        if (date.empty()) date = today();
    }

    std::string validate() const {
        if (!util::isValidDate(date)) return "晨检日期格式不正确";
        if (util::isAfterToday(date)) return "不能录入未来日期的晨检";
        return "";
    }
};

// One check as it is written.
struct MorningCheck {
    double temperature = 0;
    std::string mental, skin, mouth;
    bool abnormal = false;
    std::string abnormalNote, handle, handleRemark;
};

// The item's own rules after its child was found, in their order: the first
// refusal, or "" with the check to write.
std::string checkItem(const morningItem& item, const std::string& name, MorningCheck& out) {
    // Rounded before any test, so the range and the fever limit judge the value that is stored:
    // 37.25 becomes 37.3 and counts as abnormal, 42.04 becomes 42.0 and still passes.
    out.temperature = roundTemperature(item.temperature);
    if (out.temperature < 34.0 || out.temperature > 42.0) return name + " 的体温超出合理范围（34—42℃）";
    // Each pair is a source in the item and its target in the check. The target is written before
    // it is judged, so after a refusal out is half filled and must not be saved.
    for (auto [from, to] : {std::pair{&item.mental, &out.mental}, {&item.skin, &out.skin}, {&item.mouth, &out.mouth}}) {
        *to = util::trim(*from);
        // A blank finding counts as normal. It is filled in ahead of the vocabulary test, so an
        // empty word is never stored.
        if (to->empty()) *to = "正常";
        if (!vocab::contains(vocab::checkResults(), *to)) return "晨检项目取值不正确";
    }
    // One sign is enough: 37.3 with three normal findings is abnormal, and so is 36.5 with one
    // abnormal finding; 37.2 with three normal ones is not.
    out.abnormal = out.temperature >= 37.3 || out.mental == "异常" || out.skin == "异常" || out.mouth == "异常";
    out.handle = util::trim(item.handle);
    out.abnormalNote = util::trim(item.abnormal_note);
    if (out.abnormal && !vocab::contains(vocab::checkHandling(), out.handle)) return name + " 晨检异常，请选择处理方式";
    // A normal check keeps no handling, even if the request sent one; the two notes are kept
    // either way.
    if (!out.abnormal) out.handle.clear();
    // The abnormal note is measured after trimming, the handling remark as it was sent, so spaces
    // around the remark count towards the 200 and are stored with it.
    if (util::utf8Length(out.abnormalNote) > kNoteLimit || util::utf8Length(item.handle_remark) > kNoteLimit)
        return "异常备注不能超过 200 个字符";
    out.handleRemark = item.handle_remark;
    return "";
}

// saveItem raises a count only after its statement has returned, so when a later item is refused
// or throws, the numbers still tell what was written.
struct BatchCounts {
    std::int64_t inserted = 0, updated = 0;
    bool abnormal = false;  // an abnormal check was saved: a case for the outbreak check
};

// Saves one checked item, or answers why not.
std::string saveItem(Context& c, const std::string& date, std::int64_t classID, const morningItem& item,
                     BatchCounts& n) {
    store::Database& db = c.db();
    // The class comes from the caller's scope, not from the item, so a child id of another class
    // finds nothing and is refused just like a child who has left.
    auto child =
        db.queryOne("SELECT name FROM child WHERE id = ? AND class_id = ? AND is_deleted = 0 AND status = '在园'",
                    {item.child_id, classID});
    if (!child) return "花名册中的幼儿不存在或已离园";
    const std::string name = child->text("name");
    MorningCheck m;
    if (std::string refusal = checkItem(item, name, m); !refusal.empty()) return refusal;

    const currentUser& u = *c.user;
    const std::string now = nowText();
    // 0 stands for no live check of this child on this day. A child listed twice in one batch
    // meets its own fresh row the second time: a teacher is refused as locked, while the principal
    // gets one insert and one update.
    const std::int64_t existing = db.queryInt(
        "SELECT id FROM morning_check WHERE child_id = ? AND check_date = ? AND is_deleted = 0", {item.child_id, date});
    if (existing == 0) {
        db.exec(
            "INSERT INTO morning_check (child_id, check_date, temperature, mental, skin, mouth, abnormal, "
            "abnormal_note, handle, handle_remark, checker_id, checker_name, created_at, updated_at, is_deleted) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)",
            {item.child_id, date, m.temperature, m.mental, m.skin, m.mouth, m.abnormal, m.abnormalNote, m.handle,
             m.handleRemark, u.ID, u.RealName, now, now});
        ++n.inserted;
        n.abnormal = n.abnormal || m.abnormal;
        return "";
    }
    // Comes after checkItem, so a teacher who resends a saved child with a temperature out of
    // range hears about the temperature first, not about the lock.
    if (!u.IsPrincipal()) return name + " 的晨检记录已锁定，如需修改请联系园长";
    // created_at is left alone, so it keeps the time of the first save, while the checker and
    // updated_at move to this one.
    db.exec(
        "UPDATE morning_check SET temperature = ?, mental = ?, skin = ?, mouth = ?, abnormal = ?, abnormal_note = ?, "
        "handle = ?, handle_remark = ?, checker_id = ?, checker_name = ?, updated_at = ? WHERE id = ?",
        {m.temperature, m.mental, m.skin, m.mouth, m.abnormal, m.abnormalNote, m.handle, m.handleRemark, u.ID,
         u.RealName, now, existing});
    ++n.updated;
    n.abnormal = n.abnormal || m.abnormal;
    return "";
}

// The action word says "modified" only when nothing was inserted: 0 new and 2 changed gives 修改, 3
// new and 2 changed gives 新增, and so does a batch that wrote nothing.
void logBatch(const Context& c, const std::string& date, const BatchCounts& n) {
    const char* action = n.updated > 0 && n.inserted == 0 ? "修改" : "新增";
    writeLog(c, kModule, action, date,
             "晨检录入 新增 " + std::to_string(n.inserted) + " 条，修改 " + std::to_string(n.updated) + " 条");
}

void handleMorningBatch(Context& c) {
    morningBatchRequest p;
    if (!readPayload(c, p)) return;
    const ClassScope scope = classScope(getUser(c), p.class_id);
    // A class ID of 0 means all classes in the list's filter, but a batch needs one definite
    // class, so it is refused here.
    if (!scope.allowed || scope.classID <= 0) return badRequest(c, "请选择班级");
    // Only an empty list is refused. A list in which no item is ticked passes, is logged with two
    // zeros and is answered as a success.
    if (p.items.empty()) return badRequest(c, "没有可保存的晨检记录");

    // Items are saved one by one; a refusal or failure part-way keeps what
    // was saved before it, and the log says what that was.
    BatchCounts n;
    std::string refusal;
    try {
        for (const morningItem& item : p.items) {
            if (!item.checked) continue;
            refusal = saveItem(c, p.date, scope.classID, item, n);
            if (!refusal.empty()) break;
        }
    } catch (...) {
        // Logged here because the exception skips the logging below; the rethrow then leaves the
        // reply to whoever catches it.
        if (n.inserted + n.updated > 0) logBatch(c, p.date, n);
        throw;
    }
    // Stands before the refusal is answered because earlier items stay saved: if the first child
    // is saved as abnormal and the second is refused, the case still has to reach the alerts.
    if (n.abnormal) raiseAlertsAfterCase(c.db(), scope.classID, p.date);
    if (!refusal.empty()) {
        if (n.inserted + n.updated > 0) logBatch(c, p.date, n);
        return badRequest(c, refusal);
    }
    logBatch(c, p.date, n);
    ok(c, json{{"inserted", n.inserted}, {"updated", n.updated}});
}

void handleMorningRoster(Context& c) {
    std::string date = queryDate(c, "date");
    if (date.empty()) date = today();
    const ClassScope scope = classScope(getUser(c), queryInt(c, "class_id"));
    if (!scope.allowed || scope.classID <= 0) return badRequest(c, "请选择班级");
    // Without this test an unknown class would come back as an empty roster, looking the same as a
    // class with no children.
    if (!classExists(c.db(), scope.classID)) return badRequest(c, "班级不存在");
    ok(c, queryMorningRoster(c.db(), scope.classID, date));
}

void handleMorningList(Context& c) {
    const auto filter = morningFilters(c);
    if (!filter) return forbidden(c, "当前账号未绑定班级，请联系园长");
    const PageParams p = pageParams(c);
    paged(c, queryMorningList(c.db(), *filter, p.page, p.pageSize), p);
}

// The check's own columns, shared by morningRow and morningRosterItem; a
// missing check (NULLs of a left join) reads as 0 and empty texts.
json checkColumns(const store::Row& r) {
    // Checks saved by the batch lie between 34.0 and 42.0, so a temperature of 0 cannot be
    // mistaken for a reading.
    return json{{"temperature", r.real("temperature")},
                {"mental", r.text("mental")},
                {"skin", r.text("skin")},
                {"mouth", r.text("mouth")},
                {"abnormal", r.integer("abnormal")},
                {"abnormal_note", r.text("abnormal_note")},
                {"handle", r.text("handle")},
                {"handle_remark", r.text("handle_remark")},
                {"checker_name", r.text("checker_name")}};
}

}  // namespace

double roundTemperature(double celsius) {
    // The test is on the rounded tenths, so 0.04 also turns into 36.5, which then passes the range
    // test in checkItem. Otherwise 36.66 gives 367 tenths and 36.7.
    const double tenths = std::round(celsius * 10);
    return tenths == 0 ? 36.5 : tenths / 10;
}

std::optional<MorningFilter> morningFilters(const Context& c) {
    const ClassScope scope = classScope(getUser(c), queryInt(c, "class_id"));
    if (!scope.allowed) return std::nullopt;
    const DayRange days = dayRangeOrToday(queryDate(c, "date_from"), queryDate(c, "date_to"), today());
    // Only the exact text "1" turns the abnormal filter on; any other value leaves it off.
    return MorningFilter{.classID = scope.classID,
                         .dateFrom = days.from,
                         .dateTo = days.to,
                         .keyword = queryStr(c, "keyword"),
                         .abnormalOnly = queryStr(c, "abnormal") == "1"};
}

ListPage queryMorningList(store::Executor& db, const MorningFilter& f, std::int64_t page, std::int64_t pageSize,
                          RowSink* sink) {
    // Checks of a deleted child disappear from the list, but those of a child who has left stay,
    // since status is not tested. The class filter goes by the child's present class, so after a
    // move the old checks are listed under the new class.
    Conditions where("m.is_deleted = 0 AND c.is_deleted = 0");
    where.add("m.check_date >= ?", {f.dateFrom})
        .add("m.check_date <= ?", {f.dateTo})
        .addIf(f.classID > 0, "c.class_id = ?", {f.classID})
        .addIf(!f.keyword.empty(), "c.name LIKE ?", {likeValue(f.keyword)})
        .addIf(f.abnormalOnly, "m.abnormal = 1");
    // The count needs the join to child because the conditions name its columns. The class join
    // only adds a name and, being a left join, drops no row. The id in the order settles ties
    // within a day, so pages do not shuffle.
    static const PageQuery q{
        .countFrom = "morning_check m JOIN child c ON c.id = m.child_id",
        .select =
            "SELECT m.id, m.check_date, c.name AS child_name, c.child_no, cl.name AS class_name, m.temperature, "
            "m.mental, "
            "m.skin, m.mouth, m.abnormal, m.abnormal_note, m.handle, m.handle_remark, m.checker_name, m.created_at "
            "FROM morning_check m JOIN child c ON c.id = m.child_id LEFT JOIN class cl ON cl.id = c.class_id",
        .orderBy = "m.check_date DESC, m.id DESC"};
    // morningRow: one check as the list and the export show it.
    return queryPage(db, q, where, page, pageSize, sink, [](const store::Row& r) {
        json row = checkColumns(r);
        row.update(json{{"id", r.integer("id")},
                        {"check_date", r.text("check_date")},
                        {"child_name", r.text("child_name")},
                        {"child_no", r.text("child_no")},
                        {"class_name", r.text("class_name")},
                        {"created_at", r.text("created_at")}});
        return row;
    });
}

json queryMorningRoster(store::Executor& db, std::int64_t classID, const std::string& date) {
    json list = json::array();
    std::int64_t checked = 0, abnormal = 0;
    // The date and deletion tests for checks and attendance sit in the ON clauses: in WHERE they
    // would drop the children who have no check or leave that day. The date is bound twice, once
    // for each join.
    for (const store::Row& r :
         db.query("SELECT c.id, c.child_no, c.name, c.gender, cl.name AS class_name, c.allergy, c.medical_history, "
                  "m.id AS check_id, m.temperature, m.mental, m.skin, m.mouth, m.abnormal, m.abnormal_note, m.handle, "
                  "m.handle_remark, m.checker_name, IFNULL(a.leave_type, '') AS leave_type, "
                  "IFNULL(a.symptom, '') AS symptom "
                  "FROM child c LEFT JOIN class cl ON cl.id = c.class_id "
                  "LEFT JOIN morning_check m ON m.child_id = c.id AND m.check_date = ? AND m.is_deleted = 0 "
                  "LEFT JOIN attendance a ON a.child_id = c.id AND a.att_date = ? AND a.is_deleted = 0 "
                  "WHERE c.is_deleted = 0 AND c.status = '在园' AND c.class_id = ? ORDER BY c.id ASC",
                  {date, date, classID})) {
        // morningRosterItem: a child without a check shows 0 and empty texts.
        const std::int64_t checkID = r.integer("check_id");
        // The comparison adds 1 or 0. With 25 children, 20 checks and 2 of them abnormal, the
        // reply says total 25, checked 20, abnormal 2 and unchecked 5.
        checked += checkID > 0;
        abnormal += checkID > 0 && r.integer("abnormal") == 1;
        json item = checkColumns(r);
        item.update(json{{"child_id", r.integer("id")},
                         {"child_no", r.text("child_no")},
                         {"name", r.text("name")},
                         {"gender", r.text("gender")},
                         {"class_name", r.text("class_name")},
                         {"allergy", r.text("allergy")},
                         {"medical_history", r.text("medical_history")},
                         {"check_id", checkID},
                         {"leave_type", r.text("leave_type")},
                         {"symptom", r.text("symptom")}});
        list.push_back(std::move(item));
    }
    // Taken before the list is moved into the reply below; its size could not be relied on
    // afterwards.
    const auto total = static_cast<std::int64_t>(list.size());
    return json{{"date", date},       {"class_id", classID},  {"list", std::move(list)},     {"total", total},
                {"checked", checked}, {"abnormal", abnormal}, {"unchecked", total - checked}};
}

// The routes ask only for a login; what a teacher may see or overwrite is decided by classScope
// and saveItem.
std::vector<Route> morningRoutes() {
    return {
        {"GET", "/api/morning-checks/roster", Access::LoggedIn, handleMorningRoster},
        {"POST", "/api/morning-checks/batch", Access::LoggedIn, handleMorningBatch},
        {"GET", "/api/morning-checks", Access::LoggedIn, handleMorningList},
    };
}

}  // namespace sd::api
