// Today's pick-up attendance of each child: none, on leave, checked in,
// checked out. Nothing here records or corrects another day.
#include "api/attendance.h"

#include "api/children.h"
#include "api/classes.h"
#include "api/health_alerts.h"
#include "api/logs.h"
#include "api/read_payload.h"
#include "api/vocab.h"
#include "util/text.h"

namespace sd::api {
namespace {

constexpr const char* kModule = "接送考勤";
constexpr std::size_t kDiagnosisLimit = 50;

struct checkInRequest {
    std::int64_t child_id = 0;

    // Hands the visitor each JSON key with a reference to its member, so one list of fields serves
    // both filling the record and reading it back. A member not listed here is never filled from a
    // body.
    template <class F>
    void fields(F& f) {
        f("child_id", child_id);
    }
};

struct checkOutRequest {
    std::int64_t child_id = 0;
    std::string pickup_person, proxy_name, proxy_relation, proxy_entrust;
    // Stays false when the body leaves it out, so a proxy collection needs an explicit
    // confirmation.
    bool confirmed = false;

    template <class F>
    void fields(F& f) {
        f("child_id", child_id);
        f("pickup_person", pickup_person);
        f("proxy_name", proxy_name);
        f("proxy_relation", proxy_relation);
        f("proxy_entrust", proxy_entrust);
        f("confirmed", confirmed);
    }

    void normalize() {
        // The collector's name is later compared as text with the registered ones, where a stray
        // space would make it miss; a proxy field of blanks must also count as empty.
        for (std::string* s : {&pickup_person, &proxy_name, &proxy_relation, &proxy_entrust}) *s = util::trim(*s);
    }

    // An empty name has to be stopped here: searching the pickup list for an empty text succeeds,
    // so it would pass as a registered collector. The proxy fields are checked in the handler,
    // because whether they are needed depends on the child's record.
    std::string validate() const { return pickup_person.empty() ? "请填写接送人姓名" : ""; }
};

// A sick leave may name a symptom of the list and a diagnosis; without
// them it is recorded as any leave always was.
struct leaveRequest {
    std::int64_t child_id = 0;
    std::string leave_type, symptom, diagnosis;

    template <class F>
    void fields(F& f) {
        f("child_id", child_id);
        f("leave_type", leave_type);
        f("symptom", symptom);
        f("diagnosis", diagnosis);
    }

    void normalize() {
        for (std::string* s : {&leave_type, &symptom, &diagnosis}) *s = util::trim(*s);
    }

    std::string validate() const {
        if (!vocab::contains(vocab::leaveTypes(), leave_type)) return "请选择请假类型（病假/事假）";
        // Symptom and diagnosis belong to sick leave alone. Sending either with personal leave is
        // refused rather than dropped.
        if (leave_type != "病假" && !(symptom.empty() && diagnosis.empty())) return "事假无需填写症状或诊断";
        if (!symptom.empty() && !vocab::contains(vocab::symptoms(), symptom))
            return "症状只能是发热、咳嗽、腹泻、呕吐、皮疹、疱疹、红眼或其他";
        // Counted in characters, not bytes: 50 Chinese characters take 150 bytes in UTF-8 and
        // still pass.
        if (util::utf8Length(diagnosis) > kDiagnosisLimit) return "诊断不能超过 50 个字符";
        return "";
    }

    // "登记病假 2026-03-01", then the symptom and diagnosis when given.
    std::string logDetail(const std::string& day) const {
        std::string detail = "登记" + leave_type + " " + day;
        if (!symptom.empty()) detail += "，症状 " + symptom;
        if (!diagnosis.empty()) detail += "，诊断 " + diagnosis;
        return detail;
    }
};

// A child's live attendance row of one day.
struct DayRow {
    std::int64_t id = 0;
    // An empty text means not recorded; the handlers tell the states of the day apart by which of
    // these are filled.
    std::string checkIn, checkOut, leave;
};

// Nullopt means no live row for that day; a row marked deleted counts as none.
std::optional<DayRow> dayRow(store::Executor& db, std::int64_t childID, const std::string& day) {
    auto r = db.queryOne(
        "SELECT id, check_in_at, check_out_at, leave_type FROM attendance "
        "WHERE child_id = ? AND att_date = ? AND is_deleted = 0",
        {childID, day});
    if (!r) return std::nullopt;
    return DayRow{.id = r->integer("id"),
                  .checkIn = r->text("check_in_at"),
                  .checkOut = r->text("check_out_at"),
                  .leave = r->text("leave_type")};
}

// The moment of a request, read once so that its day and time agree.
struct Moment {
    // Must be declared before day: members are initialised in declaration order, and day is cut
    // from this text. Two separate clock readings around midnight could pair one day's date with
    // the next day's time.
    std::string now = nowText();
    std::string day = now.substr(0, 10);
};

// One column of a child's row of the day and the value it takes.
struct DayValue {
    // Goes into the SQL text as it is, so it must be a column name written in the code, never
    // request data. The value is bound as a parameter.
    const char* column;
    store::Value value;
};

// Writes the values, who wrote them and when into the child's row of the
// day: a new row when it has none, else the one it has.
void writeDayRow(store::Executor& db, const std::optional<DayRow>& row, std::int64_t childID, const Moment& at,
                 const currentUser& u, std::initializer_list<DayValue> values) {
    // Both statements are prepared in one pass: columns and marks serve the INSERT, sets the
    // UPDATE. The values go into params in the same order, which both rely on.
    std::string columns, marks, sets;
    store::Params params;
    for (const DayValue& v : values) {
        columns += std::string(v.column) + ", ";
        marks += "?, ";
        sets += std::string(v.column) + " = ?, ";
        params.push_back(v.value);
    }
    // These three follow the values in either statement: who wrote, under what name, and when.
    params.insert(params.end(), {u.ID, u.RealName, at.now});
    if (row) {
        // The id is the last placeholder of the UPDATE. Columns not named in values keep what they
        // had.
        params.push_back(row->id);
        db.exec("UPDATE attendance SET " + sets + "operator_id = ?, operator_name = ?, updated_at = ? WHERE id = ?",
                params);
        return;
    }
    // The INSERT starts with child and day, so they go in front; the time is added once more at
    // the end to fill both created_at and updated_at. A check-in thus binds seven values: child,
    // day, check-in time, operator id, operator name and the time twice.
    params.insert(params.begin(), {childID, at.day});
    params.push_back(at.now);
    db.exec("INSERT INTO attendance (child_id, att_date, " + columns +
                "operator_id, operator_name, created_at, updated_at, is_deleted) VALUES (?, ?, " + marks +
                "?, ?, ?, ?, 0)",
            params);
}

void handleAttendanceRoster(Context& c) {
    const ClassScope scope = classScope(getUser(c), queryInt(c, "class_id"));
    // The roster is for one class, so a scope without a definite class is refused like one that
    // isn't allowed.
    if (!scope.allowed || scope.classID <= 0) return badRequest(c, "请选择班级");
    if (!classExists(c.db(), scope.classID)) return badRequest(c, "班级不存在");
    ok(c, queryAttendanceRoster(c.db(), scope.classID, today()));
}

void handleCheckIn(Context& c) {
    checkInRequest p;
    if (!readPayload(c, p)) return;
    const ScopedChild child = scopedChild(c.db(), *c.user, p.child_id);
    if (!child.ok) return badRequest(c, "幼儿不存在或不属于本班");

    // Taken once and used for the lookup, the stored time, the log and the reply, so all four
    // agree.
    const Moment at;
    const auto row = dayRow(c.db(), child.id, at.day);
    // Leave and check-in exclude each other for a day; handleLeave makes the opposite check.
    if (row && !row->leave.empty()) return badRequest(c, "该幼儿今日已登记请假，不能签到");
    // The first check-in stands; a repeat changes and logs nothing.
    if (row && !row->checkIn.empty())
        return ok(c, json{{"message", "该幼儿今日已签到，重复签到以第一次为准"}, {"check_in_at", row->checkIn}});
    // An existing row without check-in or leave is filled in rather than joined by a second one.
    writeDayRow(c.db(), row, child.id, at, *c.user, {{"check_in_at", at.now}});
    writeLog(c, kModule, "签到", child.name, "入园签到 " + at.day);
    ok(c, json{{"check_in_at", at.now}});
}

void handleCheckOut(Context& c) {
    checkOutRequest p;
    if (!readPayload(c, p)) return;
    // The full child record is loaded here, not just a scoped one, because the guardian and pickup
    // list are needed below. The class check is therefore a separate step, with its own refusal.
    const auto child = childByID(c.db(), p.child_id);
    if (!child) return badRequest(c, "幼儿不存在");
    if (!reachesClass(*c.user, child->classID)) return forbidden(c, "只能登记本班幼儿");

    const Moment at;
    const auto row = dayRow(c.db(), child->id, at.day);
    // Covers a child on leave too, whose row exists but has no check-in time.
    if (!row || row->checkIn.empty()) return badRequest(c, "该幼儿今日尚未签到，不能签退");
    if (!row->checkOut.empty()) return badRequest(c, "该幼儿今日已签退");

    const bool registered = isRegisteredCollector(p.pickup_person, child->guardian, child->pickupPerson);
    if (registered) {
        // Proxy details sent along with a registered collector are dropped. The roster marks a
        // proxy collection by a filled proxy_name, so keeping them would mark an ordinary one.
        p.proxy_name.clear();
        p.proxy_relation.clear();
        p.proxy_entrust.clear();
    } else {
        // All three details are needed before confirmation is even asked for, so the user confirms
        // a complete record.
        if (p.proxy_name.empty() || p.proxy_relation.empty() || p.proxy_entrust.empty())
            return badRequest(c, "接送人不在登记名单内，请填写代接人姓名、关系与委托人");
        if (!p.confirmed) return badRequest(c, "请确认已与委托人核实代接信息");
    }

    // Only while nobody has checked the child out: of two check-outs sent
    // together the second finds the row taken and keeps the first collector.
    const currentUser& u = *c.user;
    const store::ExecResult done = c.db().exec(
        "UPDATE attendance SET check_out_at = ?, pickup_person = ?, proxy_name = ?, proxy_relation = ?, "
        "proxy_entrust = ?, operator_id = ?, operator_name = ?, updated_at = ? "
        "WHERE id = ? AND check_out_at = '' AND is_deleted = 0",
        {at.now, p.pickup_person, p.proxy_name, p.proxy_relation, p.proxy_entrust, u.ID, u.RealName, at.now, row->id});
    if (done.changes == 0) return badRequest(c, "该幼儿今日已签退");

    // Written only after the update has changed the row, so a check-out that lost the race leaves
    // no log entry.
    if (registered) writeLog(c, kModule, "签退", child->name, "离园签退，接送人 " + p.pickup_person);
    else
        writeLog(c, kModule, "代接登记", child->name,
                 "代接人 " + p.proxy_name + "（" + p.proxy_relation + "），委托人 " + p.proxy_entrust);
    ok(c, json{{"check_out_at", at.now}});
}

void handleLeave(Context& c) {
    leaveRequest p;
    if (!readPayload(c, p)) return;
    const ScopedChild child = scopedChild(c.db(), *c.user, p.child_id);
    if (!child.ok) return badRequest(c, "幼儿不存在或不属于本班");

    const Moment at;
    const auto row = dayRow(c.db(), child.id, at.day);
    // The other half of the rule in handleCheckIn. A repeated leave is let through and replaces
    // the earlier one.
    if (row && !row->checkIn.empty()) return badRequest(c, "该幼儿今日已签到，不能登记请假");
    // All three columns are written even when empty: changing a sick leave with a symptom to
    // personal leave also clears the symptom and diagnosis.
    writeDayRow(c.db(), row, child.id, at, *c.user,
                {{"leave_type", p.leave_type}, {"symptom", p.symptom}, {"diagnosis", p.diagnosis}});
    writeLog(c, kModule, "请假", child.name, p.logDetail(at.day));
    // Comes after the row is written, so the new case is already in the table when alerts are
    // worked out. A leave without a symptom raises none.
    if (!p.symptom.empty()) raiseAlertsAfterCase(c.db(), child.classID, at.day);
    ok(c);
}

}  // namespace

// The guardian must match whole, while the pickup list is searched as text: "李强" is found in
// "王芳、李强". The person must not be empty, which checkOutRequest::validate ensures.
bool isRegisteredCollector(const std::string& person, const std::string& guardian, const std::string& pickupList) {
    // A plain substring: the registered text is never split into names.
    return person == guardian || pickupList.find(person) != std::string::npos;
}

json queryAttendanceRoster(store::Executor& db, std::int64_t classID, const std::string& day) {
    json list = json::array();
    std::int64_t checkedIn = 0, checkedOut = 0, leave = 0;
    // The day and the deleted mark are tested in the join, not in WHERE. There they would drop
    // every child without a row for the day, and the roster has to show those as well.
    for (const store::Row& r :
         db.query("SELECT c.id, c.child_no, c.name, c.gender, cl.name AS class_name, c.guardian, c.phone, "
                  "c.pickup_person AS pickup_list, a.id AS att_id, a.check_in_at, a.check_out_at, a.pickup_person, "
                  "a.leave_type, a.proxy_name FROM child c LEFT JOIN class cl ON cl.id = c.class_id "
                  "LEFT JOIN attendance a ON a.child_id = c.id AND a.att_date = ? AND a.is_deleted = 0 "
                  "WHERE c.is_deleted = 0 AND c.status = '在园' AND c.class_id = ? ORDER BY c.id ASC",
                  {day, classID})) {
        // attendanceRosterItem: a child without a row shows 0 and empty texts.
        json item{{"child_id", r.integer("id")},
                  {"child_no", r.text("child_no")},
                  {"name", r.text("name")},
                  {"gender", r.text("gender")},
                  {"class_name", r.text("class_name")},
                  {"guardian", r.text("guardian")},
                  {"phone", r.text("phone")},
                  {"pickup_list", r.text("pickup_list")},
                  {"att_id", r.integer("att_id")},
                  {"check_in_at", r.text("check_in_at")},
                  {"check_out_at", r.text("check_out_at")},
                  {"pickup_person", r.text("pickup_person")},
                  {"leave_type", r.text("leave_type")},
                  // Not empty for a proxy collection: the roster marks it.
                  {"proxy_name", r.text("proxy_name")}};
        // Each comparison adds 0 or 1, and must run before the item is moved into the list. The
        // counts overlap: with 15 children checked in and 5 of them already collected, checked_in
        // is 15 and checked_out 5.
        checkedIn += !item["check_in_at"].get_ref<const std::string&>().empty();
        checkedOut += !item["check_out_at"].get_ref<const std::string&>().empty();
        leave += !item["leave_type"].get_ref<const std::string&>().empty();
        list.push_back(std::move(item));
    }
    // Taken before the list is moved into the reply, after which its size could no longer be
    // relied on.
    const auto total = static_cast<std::int64_t>(list.size());
    return json{{"date", day},    {"class_id", classID},     {"list", std::move(list)},
                {"total", total}, {"checked_in", checkedIn}, {"checked_out", checkedOut},
                {"leave", leave}};
}

// Being logged in is all the routes ask for; each handler itself checks that the class or child is
// within the user's reach.
std::vector<Route> attendanceRoutes() {
    return {
        {"GET", "/api/attendance/roster", Access::LoggedIn, handleAttendanceRoster},
        {"POST", "/api/attendance/check-in", Access::LoggedIn, handleCheckIn},
        {"POST", "/api/attendance/check-out", Access::LoggedIn, handleCheckOut},
        {"POST", "/api/attendance/leave", Access::LoggedIn, handleLeave},
    };
}

}  // namespace sd::api
