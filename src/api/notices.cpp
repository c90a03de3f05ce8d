// Notices. Teachers read the kindergarten's notices and their own class's;
// the principal publishes, pins and voids. A notice is voided once and stays
// listed.
#include "api/notices.h"

#include "api/classes.h"
#include "api/columns.h"
#include "api/logs.h"
#include "api/notices_payload.h"
#include "api/read_payload.h"
#include "util/text.h"

namespace sd::api {
namespace {

// One query serves reading, and three handlers write: publish, pin and void, each logging after
// its change. queryNotices first limits the rows to what the viewer may see and then adds the
// requested filters. A notice's scope is text, either "all" or a class ID in decimal; noticeScope
// produces that form on publishing, and the query compares and joins on it.
constexpr const char* kModule = "通知公告";

}  // namespace

// --- queries ---

NoticeFilter noticeFilters(const Context& c) {
    const currentUser* u = getUser(c);
    // The viewer comes from the session, never from the query string; without an account it is a
    // default currentUser.
    return {.viewer = u ? *u : currentUser{}, .scope = queryStr(c, "scope"), .keyword = queryStr(c, "keyword")};
}

ListPage queryNotices(store::Executor& db, const NoticeFilter& f, std::int64_t page, std::int64_t pageSize,
                      RowSink* sink) {
    Conditions where("n.is_deleted = 0");
    // This limit is joined by AND with the requested scope below, so a teacher of class 3 who asks
    // for scope 5 gets an empty list, not class 5's notices.
    if (!f.viewer.IsPrincipal()) {
        // A viewer without a class sees only the notices meant for everyone.
        if (f.viewer.ClassID < 1) where.add("n.scope = 'all'");
        else where.add("(n.scope = 'all' OR n.scope = ?)", {std::to_string(f.viewer.ClassID)});
    }
    where.addIf(!f.scope.empty(), "n.scope = ?", {f.scope});
    // One pattern is bound twice, for the title and for the content; a match in either is enough.
    const std::string like = likeValue(f.keyword);
    where.addIf(!f.keyword.empty(), "(n.title LIKE ? OR n.content LIKE ?)", {like, like});
    // The join skips "all" before casting the scope to a number. IFNULL gives an empty class name
    // for those notices and for a class that is not found. Pinned notices come first, so an old
    // pinned one stands above a newer unpinned one.
    static const PageQuery q{
        .countFrom = "notice n",
        .select =
            "SELECT n.id, n.title, n.content, n.scope, IFNULL(cl.name, '') AS class_name, n.publisher, n.published_at, "
            "n.pinned, n.void, n.created_at FROM notice n "
            "LEFT JOIN class cl ON n.scope <> 'all' AND cl.id = CAST(n.scope AS INTEGER)",
        .orderBy = "n.pinned DESC, n.published_at DESC, n.id DESC"};
    // noticeRow
    return queryPage(db, q, where, page, pageSize, sink, [](const store::Row& r) {
        return json{{"id", r.integer("id")},
                    {"title", r.text("title")},
                    {"content", r.text("content")},
                    {"scope", r.text("scope")},
                    {"class_name", r.text("class_name")},
                    {"publisher", r.text("publisher")},
                    {"published_at", r.text("published_at")},
                    {"pinned", r.integer("pinned")},
                    {"void", r.integer("void")},
                    {"created_at", r.text("created_at")}};
    });
}

std::optional<std::string> noticeScope(store::Executor& db, const std::string& requested) {
    const std::string text = util::trim(requested);
    if (text.empty() || text == "all") return "all";
    const std::int64_t id = parseInt64(text);
    if (id <= 0 || !classExists(db, id)) return std::nullopt;
    // Written back from the number instead of returning the text, so a class has a single
    // spelling: " 5 " is stored as "5", which the list's plain text comparison needs.
    return std::to_string(id);
}

// --- handlers ---

namespace {

// The live notice's title and void flag.
std::optional<store::Row> noticeByID(store::Executor& db, std::int64_t id) {
    // A voided notice is still found, because only deletion is tested here; handleNoticeVoid looks
    // at the flag itself.
    return db.queryOne("SELECT title, void FROM notice WHERE id = ? AND is_deleted = 0", {id});
}

void handleNoticeList(Context& c) {
    const PageParams p = pageParams(c);
    paged(c, queryNotices(c.db(), noticeFilters(c), p.page, p.pageSize), p);
}

void handleNoticeCreate(Context& c) {
    noticePayload p;
    if (!readPayload(c, p)) return;
    const std::optional<std::string> scope = noticeScope(c.db(), p.scope);
    if (!scope) return badRequest(c, "通知发布范围不正确");
    const std::string now = nowText();
    Columns row = Columns::of(p);
    // c.user is used without a test, which relies on the route's Principal access having set it.
    // The publisher is the session's account, and one time serves all three timestamps.
    row.set("scope", *scope).set("publisher", c.user->RealName).set("published_at", now).set("void", 0);
    row.set("created_at", now).set("updated_at", now).set("is_deleted", 0);
    // The statement and its values come from the same row, so every set call must come before this
    // line.
    const std::int64_t id = c.db().exec(row.insertInto("notice"), row.values()).lastInsertId;
    writeLog(c, kModule, "新增", p.title, "发布园内通知");
    ok(c, json{{"id", id}});
}

void handleNoticePin(Context& c) {
    const std::int64_t id = paramInt(c, "id");
    const auto notice = noticeByID(c.db(), id);
    if (!notice) return notFound(c, "通知不存在");
    pinRequest p;
    if (!readPayload(c, p)) return;
    // Stored as 1 or 0 because the list sorts on this column.
    c.db().exec("UPDATE notice SET pinned = ?, updated_at = ? WHERE id = ?", {p.pinned ? 1 : 0, nowText(), id});
    const std::string action = p.pinned ? "置顶" : "取消置顶";
    writeLog(c, kModule, action, notice->text("title"), action + "通知");
    ok(c);
}

void handleNoticeVoid(Context& c) {
    const std::int64_t id = paramInt(c, "id");
    const auto notice = noticeByID(c.db(), id);
    if (!notice) return notFound(c, "通知不存在");
    // Answers an ordinary repeat from the row already read; between two requests that both got
    // past it, the update below decides.
    if (notice->integer("void") != 0) return badRequest(c, "该通知已作废");
    // Only the void that finds the notice still in force applies: of two
    // racing voids the second changes nothing and is refused.
    if (c.db().exec("UPDATE notice SET void = 1, updated_at = ? WHERE id = ? AND void = 0", {nowText(), id}).changes ==
        0)
        return badRequest(c, "该通知已作废");
    writeLog(c, kModule, "作废", notice->text("title"), "作废通知");
    ok(c);
}

}  // namespace

// The three writing handlers do not test the role themselves, so Access::Principal in this table
// is what keeps teachers out of them.
std::vector<Route> noticeRoutes() {
    return {
        {"GET", "/api/notices", Access::LoggedIn, handleNoticeList},
        {"POST", "/api/notices", Access::Principal, handleNoticeCreate},
        {"PUT", "/api/notices/:id/pin", Access::Principal, handleNoticePin},
        {"PUT", "/api/notices/:id/void", Access::Principal, handleNoticeVoid},
    };
}

}  // namespace sd::api
