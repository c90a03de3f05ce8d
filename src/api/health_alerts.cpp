// Outbreak alerts. They are raised by the writes that record a case (a sick
// leave with its symptom, a morning batch) and only read here otherwise.
#include "api/health_alerts.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <set>

#include "api/children.h"
#include "api/conditions.h"
#include "api/logs.h"
#include "api/read_payload.h"
#include "api/response.h"
#include "api/vocab.h"
#include "util/text.h"

namespace sd::api {
namespace {

constexpr const char* kModule = "晨检管理";
// Counted in characters, not bytes. The message in validate spells the number out, so change both
// together.
constexpr std::size_t kNoteLimit = 200;
constexpr std::int64_t kMostWindowDays = 31;  // keeps one check's reads to a month

// What an abnormal morning check's note may say for a symptom of the list.
const std::vector<std::pair<std::string, std::string>>& noteWords() {
    // Built once, on the first call. Each listed symptom stands for itself, except the catch-all
    // "其他", which names no illness to group cases by.
    static const std::vector<std::pair<std::string, std::string>> words = [] {
        std::vector<std::pair<std::string, std::string>> w;
        for (const std::string& s : vocab::symptoms())
            if (s != "其他") w.emplace_back(s, s);
        // The everyday word for fever counts as the listed symptom, so notes using either word
        // fall into one group.
        w.emplace_back("发烧", "发热");
        return w;
    }();
    return words;
}

// Body of the request that closes an alert. A note of blanks alone is empty once normalize has
// trimmed it.
struct handleRequest {
    std::string note;

    template <class F>
    void fields(F& f) {
        f("note", note);
    }

    void normalize() { note = util::trim(note); }

    std::string validate() const {
        if (note.empty()) return "请填写处理说明";
        // 200 Chinese characters take 600 bytes in UTF-8, so the byte length would refuse notes
        // that are within the limit.
        if (util::utf8Length(note) > kNoteLimit) return "处理说明不能超过 200 个字符";
        return "";
    }
};

// symptom -> day -> children with it that day.
using Cases = std::map<std::string, std::map<std::string, std::set<std::int64_t>>>;

// Gathers one class's cases from sick leaves and abnormal morning checks, both end days included.
// The inner sets hold child ids, so a child with a sick leave and a check for the same symptom on
// one day counts once. The class is the child's present one, so a child who changes class takes
// earlier cases along.
Cases readCases(store::Executor& db, std::int64_t classID, const std::string& from, const std::string& to) {
    Cases cases;
    for (const store::Row& r :
         db.query("SELECT a.child_id, a.att_date, a.symptom FROM attendance a JOIN child c ON c.id = a.child_id "
                  "WHERE a.leave_type = '病假' AND a.is_deleted = 0 AND a.att_date >= ? AND a.att_date <= ? "
                  "AND a.symptom <> '' AND c.class_id = ? AND c.is_deleted = 0",
                  {from, to, classID}))
        cases[r.text("symptom")][r.text("att_date")].insert(r.integer("child_id"));
    // A check has no symptom column, so its symptoms are worked out from temperature and note; one
    // check can add a child under several symptoms.
    for (const store::Row& r :
         db.query("SELECT m.child_id, m.check_date, m.temperature, m.abnormal_note FROM morning_check m "
                  "JOIN child c ON c.id = m.child_id WHERE m.check_date >= ? AND m.check_date <= ? AND m.abnormal = 1 "
                  "AND m.is_deleted = 0 AND c.class_id = ? AND c.is_deleted = 0",
                  {from, to, classID}))
        for (const std::string& s : morningSymptoms(r.real("temperature"), r.text("abnormal_note")))
            cases[s][r.text("check_date")].insert(r.integer("child_id"));
    return cases;
}

// Runs one query per alert for the names. Children since marked deleted are still listed, because
// the join does not filter on is_deleted.
json alertRow(store::Executor& db, const store::Row& r) {
    json children = json::array();
    for (const store::Row& child :
         db.query("SELECT c.name FROM health_alert_child hc JOIN child c ON c.id = hc.child_id "
                  "WHERE hc.alert_id = ? ORDER BY c.id",
                  {r.integer("id")}))
        children.push_back(child.text("name"));
    return json{
        {"id", r.integer("id")},           {"class_id", r.integer("class_id")}, {"class_name", r.text("class_name")},
        {"symptom", r.text("symptom")},    {"children", std::move(children)},   {"alert_date", r.text("alert_date")},
        {"last_date", r.text("last_date")}};
}

void handleHealthAlerts(Context& c) {
    // A classID above 0 narrows the list to that class; otherwise no class condition is added and
    // the open alerts of all classes are returned.
    const ClassScope scope = classScope(getUser(c), queryInt(c, "class_id"));
    if (!scope.allowed) return forbidden(c, "当前账号未绑定班级，请联系园长");
    Conditions where("h.handled = 0");
    where.addIf(scope.classID > 0, "h.class_id = ?", {scope.classID});
    // Starts as an array so that no open alerts gives [] and not null.
    json list = json::array();
    for (const store::Row& r : c.db().query(
             "SELECT h.id, h.class_id, IFNULL(cl.name, '') AS class_name, h.symptom, h.alert_date, h.last_date "
             "FROM health_alert h LEFT JOIN class cl ON cl.id = h.class_id WHERE " +
                 where.sql() + " ORDER BY h.last_date DESC, h.id DESC",
             where.params()))
        list.push_back(alertRow(c.db(), r));
    ok(c, list);
}

void handleHealthAlertHandle(Context& c) {
    handleRequest p;
    if (!readPayload(c, p)) return;
    // Read before the update because the class decides whether this user may handle the alert, and
    // the class name and symptom go into the log entry.
    const auto alert = c.db().queryOne(
        "SELECT h.class_id, IFNULL(cl.name, '') AS class_name, h.symptom FROM health_alert h "
        "LEFT JOIN class cl ON cl.id = h.class_id WHERE h.id = ?",
        {paramInt(c, "id")});
    if (!alert) return badRequest(c, "预警不存在");
    if (!reachesClass(*c.user, alert->integer("class_id"))) return forbidden(c, "只能处理本班的预警");

    // Only while open: of two markings sent together the second is told so.
    const currentUser& u = *c.user;
    const std::string now = nowText();
    const store::ExecResult done = c.db().exec(
        "UPDATE health_alert SET handled = 1, handle_note = ?, handler_id = ?, handler_name = ?, handled_at = ?, "
        "updated_at = ? WHERE id = ? AND handled = 0",
        {p.note, u.ID, u.RealName, now, now, paramInt(c, "id")});
    // No changed row means the handled = 0 condition no longer matched, so the first note and
    // handler are kept and nothing is logged.
    if (done.changes == 0) return badRequest(c, "该预警已处理");
    writeLog(c, kModule, "处理预警", alert->text("class_name") + " " + alert->text("symptom"), "已处理：" + p.note);
    ok(c);
}

// The thresholds as the settings screen edits them.
struct thresholdsRequest {
    // A value left at 0 fails validate, which wants at least 1 for all three.
    std::int64_t day_children = 0, window_children = 0, window_days = 0;

    template <class F>
    void fields(F& f) {
        f("day_children", day_children);
        f("window_children", window_children);
        f("window_days", window_days);
    }

    std::string validate() const {
        for (std::int64_t n : {day_children, window_children})
            if (n < 1 || n > 99) return "预警人数需为 1—99 人";
        if (window_days < 1 || window_days > kMostWindowDays) return "统计天数需为 1—31 天";
        return "";
    }
};

// Uses the same keys as thresholdsRequest, so a reply can be edited and sent back as it is.
json thresholdsReply(const AlertThresholds& t) {
    return json{{"day_children", t.dayChildren}, {"window_children", t.windowChildren}, {"window_days", t.windowDays}};
}

void handleThresholds(Context& c) { ok(c, thresholdsReply(alertThresholds(c.db()))); }

void handleThresholdsSave(Context& c) {
    thresholdsRequest p;
    if (!readPayload(c, p)) return;
    const std::string now = nowText();
    // One transaction, so a check cannot read a new head count beside an old window length. The
    // keys must match those alertThresholds looks for.
    c.db().transaction([&](store::Executor& tx) {
        for (const auto& [key, value] : {std::pair{"health_alert_day_children", p.day_children},
                                         {"health_alert_window_children", p.window_children},
                                         {"health_alert_window_days", p.window_days}})
            tx.exec(
                "INSERT INTO sys_config (key, value, group_name, updated_at) VALUES (?, ?, 'health', ?) "
                "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
                {std::string(key), std::to_string(value), now});
    });
    writeLog(c, kModule, "修改", "健康预警",
             "预警阈值 单日 " + std::to_string(p.day_children) + " 人，" + std::to_string(p.window_days) + " 天内 " +
                 std::to_string(p.window_children) + " 人");
    // Read back through alertThresholds, so the reply shows the values the next check will use.
    ok(c, thresholdsReply(alertThresholds(c.db())));
}

}  // namespace

// Moves a date text by whole days across month and year ends: "2024-02-28" plus 2 is "2024-03-01".
// The zero-padded result matters, because callers compare days as plain strings. An invalid day
// comes back unchanged, so a loop stepping with this must check its start first, as findOutbreaks
// does.
std::string shiftDay(const std::string& day, int days) {
    namespace chr = std::chrono;
    int y = 0;
    unsigned m = 0, d = 0;
    if (!util::isValidDate(day) || std::sscanf(day.c_str(), "%d-%u-%u", &y, &m, &d) != 3) return day;
    const chr::year_month_day moved{chr::sys_days{chr::year{y} / chr::month{m} / chr::day{d}} + chr::days{days}};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(moved.year()),
                  static_cast<unsigned>(moved.month()), static_cast<unsigned>(moved.day()));
    return buf;
}

AlertThresholds alertThresholds(store::Executor& db) {
    AlertThresholds t;
    for (const store::Row& r : db.query("SELECT key, value FROM sys_config WHERE key IN "
                                        "('health_alert_day_children', 'health_alert_window_children', "
                                        "'health_alert_window_days')")) {
        const std::int64_t v = parseInt64(util::trim(r.text("value")));
        // A missing or non-positive setting leaves the default of AlertThresholds in place.
        if (v < 1) continue;
        const std::string key = r.text("key");
        if (key == "health_alert_day_children") t.dayChildren = v;
        if (key == "health_alert_window_children") t.windowChildren = v;
        // Capped here as well as in validate, since the stored value sets how many days
        // findOutbreaks reads: a stored 90 counts as 31.
        if (key == "health_alert_window_days") t.windowDays = std::min(v, kMostWindowDays);
    }
    return t;
}

// Turns a morning check into listed symptoms. The set merges repeated hits: 37.8 degrees with a
// note saying "发烧" gives "发热" once.
std::vector<std::string> morningSymptoms(double temperature, const std::string& note) {
    std::set<std::string> found;
    if (temperature >= 37.3) found.insert("发热");
    for (const auto& [word, symptom] : noteWords())
        if (note.find(word) != std::string::npos) found.insert(symptom);
    // In the list's order.
    std::vector<std::string> out;
    // Walking the list also drops anything found that the list does not contain.
    for (const std::string& s : vocab::symptoms())
        if (found.count(s)) out.push_back(s);
    return out;
}

// Finds each symptom and end day on which a limit is reached, looking at the windows a case on the
// given day can belong to. Results come by symptom, then by end day, and neighbouring end days may
// each yield a cluster for the same illness; raiseOutbreakAlerts folds those together.
std::vector<OutbreakCluster> findOutbreaks(store::Executor& db, std::int64_t classID, const std::string& day,
                                           const AlertThresholds& limits) {
    if (!util::isValidDate(day)) return {};
    // The end day is part of the window, so 7 days reach back 6.
    const int back = static_cast<int>(limits.windowDays) - 1;
    // A case entered late also counts in windows that end after it. With 7 days and a case on the
    // 10th, the end days run from the 10th to the 16th and cases are read from the 4th.
    std::string last = shiftDay(day, back);
    // No window ends after today. A day in the future therefore puts last before day, and the loop
    // below finds nothing.
    if (const std::string now = today(); last > now) last = now;
    const Cases cases = readCases(db, classID, shiftDay(day, -back), last);

    std::vector<OutbreakCluster> out;
    for (const auto& [symptom, byDay] : cases) {
        for (std::string end = day; end <= last; end = shiftDay(end, 1)) {
            const auto onEnd = byDay.find(end);
            const std::size_t sameDay = onEnd == byDay.end() ? 0 : onEnd->second.size();
            // A set across the window's days, so a child ill on three of them counts once.
            std::set<std::int64_t> window;
            for (auto it = byDay.lower_bound(shiftDay(end, -back)); it != byDay.end() && it->first <= end; ++it)
                window.insert(it->second.begin(), it->second.end());
            // Either limit is enough. With limits of 3 and 5, three children on the end day
            // qualify, and so do five spread over the window even if none is ill on the end day.
            // The cluster carries all children of the window in both cases.
            if (static_cast<std::int64_t>(sameDay) >= limits.dayChildren ||
                static_cast<std::int64_t>(window.size()) >= limits.windowChildren)
                out.push_back({symptom, end, {window.begin(), window.end()}});
        }
    }
    return out;
}

// Returns the number of new alerts; clusters that merely extend an existing one are not counted.
std::int64_t raiseOutbreakAlerts(store::Database& db, std::int64_t classID, const std::string& day) {
    const AlertThresholds limits = alertThresholds(db);
    const std::vector<OutbreakCluster> clusters = findOutbreaks(db, classID, day, limits);
    // Leaves before opening a write transaction when no limit is reached.
    if (clusters.empty()) return 0;
    const int back = static_cast<int>(limits.windowDays) - 1;
    std::int64_t raised = 0;
    const std::string now = nowText();
    // Find-or-raise under the writer, so that two cases recorded together
    // never raise the same alert twice.
    db.transaction([&](store::Executor& tx) {
        for (const OutbreakCluster& k : clusters) {
            // A cluster joins an alert of the same class and symptom whose dates lie within back
            // days of it. With 7 days, an alert ending on the 12th takes a cluster ending on the
            // 18th, but one ending on the 19th raises a new alert. Rows written earlier in this
            // loop are found too, which folds neighbouring end days into one alert.
            std::int64_t id = tx.queryInt(
                "SELECT id FROM health_alert WHERE class_id = ? AND symptom = ? AND last_date >= ? AND alert_date <= ? "
                "ORDER BY id DESC LIMIT 1",
                {classID, k.symptom, shiftDay(k.lastDay, -back), shiftDay(k.lastDay, back)});
            if (id == 0) {
                // Both dates start at the cluster's end day; later clusters widen the span through
                // max and min in the other branch.
                id =
                    tx.exec(
                          "INSERT INTO health_alert (class_id, symptom, alert_date, last_date, created_at, updated_at) "
                          "VALUES (?, ?, ?, ?, ?, ?)",
                          {classID, k.symptom, k.lastDay, k.lastDay, now, now})
                        .lastInsertId;
                ++raised;
            } else {
                // A handled alert takes the new children and stays handled.
                tx.exec(
                    "UPDATE health_alert SET last_date = max(last_date, ?), alert_date = min(alert_date, ?), "
                    "updated_at = ? WHERE id = ?",
                    {k.lastDay, k.lastDay, now, id});
            }
            // Runs for new and existing alerts alike. OR IGNORE passes over a child already
            // linked, so repeated checks can add the same children again.
            for (std::int64_t child : k.childIDs)
                tx.exec("INSERT OR IGNORE INTO health_alert_child (alert_id, child_id) VALUES (?, ?)", {id, child});
        }
    });
    return raised;
}

// For callers that have just recorded a case: a database error in the check goes to stderr and
// does not reach them, so their own request can still succeed. Other exceptions pass through.
void raiseAlertsAfterCase(store::Database& db, std::int64_t classID, const std::string& day) {
    try {
        raiseOutbreakAlerts(db, classID, day);
    } catch (const store::DatabaseError& e) {
        std::cerr << "outbreak check of class " << classID << " on " << day << " failed: " << e.what() << std::endl;
    }
}

// Any logged-in user may reach the list and the handling, where the handlers themselves limit
// access by class; the thresholds apply to all classes and are left to the principal.
std::vector<Route> healthAlertRoutes() {
    return {
        {"GET", "/api/health-alerts", Access::LoggedIn, handleHealthAlerts},
        {"POST", "/api/health-alerts/:id/handle", Access::LoggedIn, handleHealthAlertHandle},
        {"GET", "/api/health-alerts/thresholds", Access::Principal, handleThresholds},
        {"PUT", "/api/health-alerts/thresholds", Access::Principal, handleThresholdsSave},
    };
}

}  // namespace sd::api
