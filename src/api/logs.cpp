#include "api/logs.h"

#include <iostream>

#include "api/conditions.h"
#include "api/day_range.h"
#include "store/log_index.h"

namespace sd::api {

void writeLogAs(store::Executor& db, std::int64_t userID, const std::string& username, const std::string& module,
                const std::string& action, const std::string& target, const std::string& detail) {
    const std::string now = nowText();
    try {
        db.exec(
            "INSERT INTO sys_log (user_id, username, module, action, target, detail, created_at, updated_at, is_deleted) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0)",
            {userID, username, module, action, target, detail, now, now});
    } catch (const store::DatabaseError& e) {
        // The change itself is done; the reply must not change.
        std::cerr << "operation log write failed: " << e.what() << std::endl;
    }
}

void writeLog(const Context& c, const std::string& module, const std::string& action, const std::string& target,
              const std::string& detail) {
    const currentUser* u = getUser(c);
    writeLogAs(c.db(), u ? u->ID : 0, u ? u->Username : "", module, action, target, detail);
}

LogFilter logFilters(const Context& c) {
    return {.dateFrom = queryDate(c, "date_from"),
            .dateTo = queryDate(c, "date_to"),
            .username = queryStr(c, "username"),
            .module = queryStr(c, "module"),
            .keyword = queryStr(c, "keyword")};
}

namespace {

// The trigram index finds every entry whose target or detail holds the
// keyword (it folds case at least as widely as LIKE does), so with the LIKE
// condition kept beside it the rows are exactly LIKE's. It cannot serve fewer
// than three characters, and LIKE reads "%" and "_" as wildcards.
bool textIndexServes(const std::string& keyword) {
    if (keyword.find_first_of("%_") != std::string::npos) return false;
    std::size_t chars = 0;
    for (unsigned char ch : keyword)
        if ((ch & 0xC0) != 0x80) ++chars;
    return chars >= 3;
}

// The keyword as one FTS5 phrase: quoted, inner quotes doubled.
std::string phrase(const std::string& keyword) {
    std::string out = "\"";
    for (char ch : keyword) out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    return out + "\"";
}

// The list's plain conditions, each written so that it can use an index unless
// the plan reads the entries by id instead ("+" keeps a column's index out).
struct LogConditions {
    const LogFilter& f;
    bool byId;  // the page walks ids: no other index may be chosen

    Conditions build() const {
        Conditions where("is_deleted = 0");
        const bool dated = !f.dateFrom.empty() || !f.dateTo.empty();
        addDayRange(where, byId ? "+created_at" : "created_at", f.dateFrom, f.dateTo);
        // With a date bound the day index is the narrower one: "+" keeps the
        // planner from picking the module index.
        const bool plusModule = byId || dated;
        where.addIf(!f.username.empty(), "username LIKE ?", {likeValue(f.username)})
            .addIf(!f.module.empty(), plusModule ? "+module = ?" : "module = ?", {f.module});
        return where;
    }
    void addKeyword(Conditions& where) const {
        where.addIf(!f.keyword.empty(), "(target LIKE ? OR detail LIKE ?)",
                    {likeValue(f.keyword), likeValue(f.keyword)});
    }
};

// The distinct texts that the keyword's LIKE holds for, as JSON arrays of
// their ids (bound once, read with json_each), with the number of live
// entries that have them as target and as detail.
struct PhraseMatch {
    std::string targetIDs = "[", detailIDs = "[";
    std::int64_t asTarget = 0, asDetail = 0;
};

PhraseMatch matchingPhrases(store::Executor& db, const std::string& keyword) {
    PhraseMatch m;
    const std::string like = likeValue(keyword);
    auto append = [](std::string& ids, std::int64_t id) {
        if (ids.size() > 1) ids += ',';
        ids += std::to_string(id);
    };
    auto take = [&](const store::Row& r) {
        const std::int64_t t = r.integer("as_target"), d = r.integer("as_detail");
        if (t != 0) append(m.targetIDs, r.integer("id")), m.asTarget += t;
        if (d != 0) append(m.detailIDs, r.integer("id")), m.asDetail += d;
    };
    // The texts' own trigram index narrows three characters or more; LIKE
    // decides.
    if (textIndexServes(keyword))
        db.each("SELECT id, as_target, as_detail FROM sys_log_phrase WHERE id IN (SELECT rowid FROM "
                "sys_log_phrase_text WHERE sys_log_phrase_text MATCH ?) AND text LIKE ?",
                {phrase(keyword), like}, take);
    else
        db.each("SELECT id, as_target, as_detail FROM sys_log_phrase WHERE text LIKE ?", {like}, take);
    m.targetIDs += "]";
    m.detailIDs += "]";
    return m;
}

// Entries whose target or detail holds the keyword: those with a matching
// target, plus those with a matching detail, less those with both (counted
// from the smaller side).
std::int64_t keywordTotal(store::Executor& db, const PhraseMatch& m) {
    if (m.asTarget == 0 || m.asDetail == 0) return m.asTarget + m.asDetail;
    const char* both =
        m.asTarget <= m.asDetail
            ? "SELECT COUNT(*) FROM sys_log_pair WHERE target_id IN (SELECT value FROM json_each(?1)) "
              "AND +detail_id IN (SELECT value FROM json_each(?2))"
            : "SELECT COUNT(*) FROM sys_log_pair INDEXED BY idx_log_pair_detail WHERE detail_id IN "
              "(SELECT value FROM json_each(?2)) AND +target_id IN (SELECT value FROM json_each(?1))";
    return m.asTarget + m.asDetail - db.queryInt(both, {m.targetIDs, m.detailIDs});
}

// Whether reading the entries newest first, skipping those that do not
// match, is cheaper than collecting the matches from an index and sorting
// them: with `matches` of `spread` entries evenly mixed, filling the page
// reads about (offset + pageSize) × spread / matches entries.
bool walkIsCheaper(std::int64_t page, std::int64_t pageSize, std::int64_t matches, std::int64_t spread) {
    if (matches <= 0) return false;
    const double wanted = static_cast<double>(PageParams{page, pageSize}.offset()) + static_cast<double>(pageSize);
    return wanted * static_cast<double>(spread) / static_cast<double>(matches) < 4.0 * static_cast<double>(matches);
}

}  // namespace

ListPage queryLogs(store::Executor& db, const LogFilter& f, std::int64_t page, std::int64_t pageSize, RowSink* sink) {
    static const PageQuery q{.countFrom = "sys_log",
                             .select = "SELECT id, username, module, action, target, detail, created_at FROM sys_log",
                             .orderBy = "id DESC"};
    // logRow: one entry as the list and the export show it.
    const RowReader read = [](const store::Row& r) {
        return json{{"id", r.integer("id")},         {"username", r.text("username")}, {"module", r.text("module")},
                    {"action", r.text("action")},    {"target", r.text("target")},     {"detail", r.text("detail")},
                    {"created_at", r.text("created_at")}};
    };
    const store::LogIndexState st = store::logIndexState(db);
    const bool dated = !f.dateFrom.empty() || !f.dateTo.empty();
    const bool hasKeyword = !f.keyword.empty();

    // Account and module only: the total is the sum of the kept tallies.
    if (!dated && !hasKeyword && st.tallyReady) {
        Conditions tally("live <> 0");
        tally.addIf(!f.username.empty(), "username LIKE ?", {likeValue(f.username)})
            .addIf(!f.module.empty(), "module = ?", {f.module});
        const std::int64_t total =
            db.queryInt("SELECT COALESCE(SUM(live), 0) FROM sys_log_tally WHERE " + tally.sql(), tally.params());
        Conditions where = LogConditions{f, false}.build();
        if (total == 0) where.add("0");
        bool byName = false;
        if (total > 0 && !f.username.empty() && st.usernameIndex) {
            const std::int64_t spread =
                f.module.empty() || !st.moduleIndex
                    ? db.queryInt("SELECT COALESCE(SUM(live), 0) FROM sys_log_tally")
                    : db.queryInt("SELECT COALESCE(SUM(live), 0) FROM sys_log_tally WHERE module = ?", {f.module});
            // Few entries of the matching accounts: read them by their
            // exact names from the index.
            byName = !walkIsCheaper(page, pageSize, total, spread);
            if (byName)
                where.add("username IN (SELECT username FROM sys_log_tally WHERE username LIKE ? AND live <> 0)",
                          {likeValue(f.username)});
        }
        // The module's entries newest first, as the module index holds them.
        static const PageQuery byModule{
            .countFrom = "sys_log",
            .select =
                "SELECT id, username, module, action, target, detail, created_at FROM sys_log INDEXED BY "
                "idx_log_module",
            .orderBy = "id DESC"};
        const bool moduleWalk = !byName && !f.module.empty() && st.moduleIndex;
        return queryPage(db, moduleWalk ? byModule : q, where, page, pageSize, sink, read, [&] { return total; });
    }

    // A keyword alone: the total from the texts' tallies; the page by a walk
    // of the newest entries or, for few matches, by the entries of the
    // matching texts.
    if (hasKeyword && !dated && f.username.empty() && f.module.empty() && st.tallyReady) {
        const PhraseMatch m = matchingPhrases(db, f.keyword);
        const std::int64_t total = keywordTotal(db, m);
        Conditions where = LogConditions{f, false}.build();
        const std::int64_t live = db.queryInt("SELECT COALESCE(SUM(live), 0) FROM sys_log_tally");
        if (total == 0) where.add("0");
        else if (!walkIsCheaper(page, pageSize, total, live))
            where.add("id IN (SELECT log_id FROM sys_log_pair WHERE target_id IN (SELECT value FROM json_each(?)) "
                      "UNION ALL SELECT log_id FROM sys_log_pair INDEXED BY idx_log_pair_detail WHERE detail_id IN "
                      "(SELECT value FROM json_each(?)))",
                      {m.targetIDs, m.detailIDs});
        LogConditions{f, false}.addKeyword(where);
        return queryPage(db, q, where, page, pageSize, sink, read, [&] { return total; });
    }

    Conditions where = LogConditions{f, false}.build();
    const bool textIndexed = hasKeyword && st.textReady && textIndexServes(f.keyword);
    if (textIndexed) where.add("id IN (SELECT rowid FROM sys_log_text WHERE sys_log_text MATCH ?)", {phrase(f.keyword)});
    LogConditions{f, false}.addKeyword(where);
    if (!dated) return queryPage(db, q, where, page, pageSize, sink, read);

    // Days: the per-day tallies give the module's total and a stretch of
    // ids that holds every entry of those days. Walking that stretch newest
    // first needs no sort of the days' entries, unless it holds far more
    // entries than they are.
    std::int64_t total = -1, lo = 0, hi = 0, daysEntries = 0;
    if (st.tallyReady) {
        Conditions days("live <> 0");
        days.addIf(!f.dateFrom.empty(), "day >= ?", {f.dateFrom}).addIf(!f.dateTo.empty(), "day <= ?", {f.dateTo});
        Conditions ofModule = days;
        ofModule.addIf(!f.module.empty(), "module = ?", {f.module});
        const auto span = db.queryOne(
            "SELECT COALESCE(SUM(live), 0) AS n, MIN(min_id) AS lo, MAX(max_id) AS hi FROM sys_log_day WHERE " +
                ofModule.sql(),
            ofModule.params());
        if (span && !span->isNull("lo")) lo = span->integer("lo"), hi = span->integer("hi");
        if (f.username.empty() && !hasKeyword) total = span ? span->integer("n") : 0;
        daysEntries = f.module.empty() && span
                          ? span->integer("n")
                          : db.queryInt("SELECT COALESCE(SUM(live), 0) FROM sys_log_day WHERE " + days.sql(),
                                        days.params());
    } else {
        Conditions days("1");
        addDayRange(days, "created_at", f.dateFrom, f.dateTo);
        const auto span = db.queryOne(
            "SELECT COUNT(*) AS n, MIN(id) AS lo, MAX(id) AS hi FROM sys_log WHERE " + days.sql(), days.params());
        if (span && !span->isNull("lo"))
            lo = span->integer("lo"), hi = span->integer("hi"), daysEntries = span->integer("n");
    }
    if (total < 0) total = db.queryInt("SELECT COUNT(*) FROM sys_log WHERE " + where.sql(), where.params());
    if (total == 0) where.add("0");
    const double wanted = static_cast<double>(PageParams{page, pageSize}.offset()) + static_cast<double>(pageSize);
    if (total > 0 && hi >= lo &&
        wanted * static_cast<double>(hi - lo + 1) / static_cast<double>(total) < 2.0 * static_cast<double>(daysEntries)) {
        Conditions byId = LogConditions{f, true}.build();
        if (textIndexed)
            byId.add("id IN (SELECT rowid FROM sys_log_text WHERE sys_log_text MATCH ?)", {phrase(f.keyword)});
        LogConditions{f, true}.addKeyword(byId);
        byId.add("id BETWEEN ? AND ?", {lo, hi});
        return queryPage(db, q, byId, page, pageSize, sink, read, [&] { return total; });
    }
    return queryPage(db, q, where, page, pageSize, sink, read, [&] { return total; });
}

namespace {

void handleLogList(Context& c) {
    const PageParams p = pageParams(c);
    paged(c, queryLogs(c.db(), logFilters(c), p.page, p.pageSize), p);
}

}  // namespace

std::vector<Route> logRoutes() {
    return {
        {"GET", "/api/logs", Access::Principal, handleLogList},
    };
}

}  // namespace sd::api
