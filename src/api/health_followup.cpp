// The follow-up register. A sick leave is the attendance row of its day; its
// follow-up is a row of its own, written by the class's teacher or the
// principal.
#include "api/health_followup.h"

#include "api/children.h"
#include "api/columns.h"
#include "api/logs.h"
#include "api/read_payload.h"
#include "util/text.h"

namespace sd::api {
namespace {

constexpr const char* kModule = "接送考勤";
constexpr std::size_t kResultLimit = 200;

struct followupRequest {
    std::string result;
    bool return_note = false;

    template <class F>
    void fields(F& f) {
        f("result", result);
        f("return_note", return_note);
    }

    void normalize() { result = util::trim(result); }

    std::string validate() const {
        return util::utf8Length(result) > kResultLimit ? "回访结果不能超过 200 个字符" : "";
    }
};

void handleFollowupList(Context& c) {
    const auto filter = attendanceFilters(c);
    if (!filter) return forbidden(c, "当前账号未绑定班级，请联系园长");
    const PageParams p = pageParams(c);
    paged(c, queryFollowups(c.db(), *filter, p.page, p.pageSize), p);
}

void handleFollowupSave(Context& c) {
    followupRequest p;
    if (!readPayload(c, p)) return;
    const auto leave = c.db().queryOne(
        "SELECT a.id, a.att_date, c.name, c.class_id FROM attendance a JOIN child c ON c.id = a.child_id "
        "WHERE a.id = ? AND a.leave_type = '病假' AND a.is_deleted = 0 AND c.is_deleted = 0",
        {paramInt(c, "id")});
    if (!leave) return badRequest(c, "病假记录不存在");
    if (!reachesClass(*c.user, leave->integer("class_id"))) return forbidden(c, "只能登记本班幼儿");

    const std::string now = nowText();
    Columns row = Columns::of(p);
    row.set("att_id", leave->integer("id")).set("operator_id", c.user->ID).set("operator_name", c.user->RealName);
    row.set("created_at", now).set("updated_at", now);
    c.db().exec(row.insertOrUpdate("sick_followup", "att_id"), row.values());
    std::string detail = "回访 " + leave->text("att_date") + " 病假，复课证明" + (p.return_note ? "有" : "无");
    if (!p.result.empty()) detail += "：" + p.result;
    writeLog(c, kModule, "病假回访", leave->text("name"), detail);
    ok(c);
}

}  // namespace

ListPage queryFollowups(store::Executor& db, const AttendanceFilter& f, std::int64_t page, std::int64_t pageSize,
                        RowSink* sink) {
    // Written as the sick-leave index's own condition, so that a range reads
    // only the sick days.
    Conditions where("a.leave_type = '病假' AND a.is_deleted = 0 AND c.is_deleted = 0");
    where.add("a.att_date >= ?", {f.dateFrom}).add("a.att_date <= ?", {f.dateTo});
    // "+": the sick days of the range are few; without it the planner reads
    // every day of each child of the class (16 ms for a year instead of 1.5).
    where.addIf(f.classID > 0, "+c.class_id = ?", {f.classID});
    const std::string like = likeValue(f.keyword);
    where.addIf(!f.keyword.empty(), "(c.name LIKE ? OR c.child_no LIKE ?)", {like, like});
    // The day the child came back: its first check-in after the leave.
    static const PageQuery q{
        .countFrom = "attendance a JOIN child c ON c.id = a.child_id",
        .select =
            "SELECT a.id, a.att_date, a.child_id, c.name AS child_name, c.child_no, IFNULL(cl.name, '') AS class_name, "
            "a.symptom, a.diagnosis, IFNULL(f.result, '') AS result, IFNULL(f.return_note, 0) AS return_note, "
            "IFNULL(f.operator_name, '') AS followup_by, IFNULL(f.updated_at, '') AS followup_at, "
            "IFNULL((SELECT MIN(r.att_date) FROM attendance r WHERE r.child_id = a.child_id AND r.is_deleted = 0 "
            "AND r.att_date > a.att_date AND r.check_in_at <> ''), '') AS return_date "
            "FROM attendance a JOIN child c ON c.id = a.child_id LEFT JOIN class cl ON cl.id = c.class_id "
            "LEFT JOIN sick_followup f ON f.att_id = a.id",
        .orderBy = "a.att_date DESC, a.id DESC"};
    // followupRow
    return queryPage(db, q, where, page, pageSize, sink, [](const store::Row& r) {
        json row{
            {"id", r.integer("id")}, {"child_id", r.integer("child_id")}, {"return_note", r.integer("return_note")}};
        for (const char* key : {"att_date", "child_name", "child_no", "class_name", "symptom", "diagnosis", "result",
                                "return_date", "followup_by", "followup_at"})
            row[key] = r.text(key);
        return row;
    });
}

std::vector<Route> healthFollowupRoutes() {
    return {
        {"GET", "/api/health-followups", Access::LoggedIn, handleFollowupList},
        {"PUT", "/api/health-followups/:id", Access::LoggedIn, handleFollowupSave},
    };
}

}  // namespace sd::api
