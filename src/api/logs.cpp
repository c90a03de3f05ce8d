#include "api/logs.h"

#include <algorithm>
#include <iostream>
#include <unordered_map>
#include <vector>

#include "api/conditions.h"
#include "api/day_range.h"
#include "store/log_index.h"
#include "util/text.h"

namespace sd::api {

void writeLogAs(store::Executor& db, std::int64_t userID, const std::string& username, const std::string& module,
                const std::string& action, const std::string& target, const std::string& detail) {
    const std::string now = nowText();
    try {
        db.exec(
            "INSERT INTO sys_log (user_id, username, module, action, target, detail, created_at, updated_at, "
            "is_deleted) "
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

// Whether LIKE holds for exactly the texts that hold the keyword's bytes: no
// wildcard and no ASCII letter (LIKE folds ASCII case only). instr finds
// those in half the time.
bool foldsNothing(const std::string& keyword) {
    if (keyword.empty() || !util::validUtf8(keyword)) return false;
    for (unsigned char ch : keyword)
        if (ch == '%' || ch == '_' || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')) return false;
    return true;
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

// Live entries of the kept tallies that `where` picks.
std::int64_t tallied(store::Executor& db, const Conditions& where) {
    return db.queryInt("SELECT COALESCE(SUM(live), 0) FROM sys_log_tally WHERE " + where.sql(), where.params());
}

// The entries of the accounts the name part matches, by their exact names,
// as the account index holds them.
void addByName(Conditions& where, const LogFilter& f) {
    where.add("username IN (SELECT username FROM sys_log_tally WHERE username LIKE ? AND live <> 0)",
              {likeValue(f.username)});
}

// The distinct texts that the keyword's LIKE holds for, as JSON arrays of
// their ids (bound once, read with json_each), with the number of live
// entries that have them as target and as detail.
struct PhraseCount {
    std::int64_t id, asTarget, asDetail;
};
struct PhraseMatch {
    std::string targetIDs = "[", detailIDs = "[";
    std::int64_t asTarget = 0, asDetail = 0;
    std::vector<PhraseCount> each;  // every matching text

    void add(const PhraseCount& p) {
        auto append = [](std::string& ids, std::int64_t id) {
            if (ids.size() > 1) ids += ',';
            ids += std::to_string(id);
        };
        if (p.asTarget != 0) append(targetIDs, p.id), asTarget += p.asTarget;
        if (p.asDetail != 0) append(detailIDs, p.id), asDetail += p.asDetail;
    }
    void close() {
        targetIDs += "]";
        detailIDs += "]";
    }
};

PhraseMatch matchingPhrases(store::Executor& db, const std::string& keyword) {
    PhraseMatch m;
    const std::string like = likeValue(keyword);
    auto take = [&](const store::Row& r) {
        m.each.push_back({r.integer("id"), r.integer("as_target"), r.integer("as_detail")});
        m.add(m.each.back());
    };
    // The texts' own trigram index narrows three characters or more; LIKE
    // decides.
    if (textIndexServes(keyword))
        db.each(
            "SELECT id, as_target, as_detail FROM sys_log_phrase WHERE id IN (SELECT rowid FROM "
            "sys_log_phrase_text WHERE sys_log_phrase_text MATCH ?) AND text LIKE ?",
            {phrase(keyword), like}, take);
    else if (const std::string bytes = util::trim(keyword); foldsNothing(bytes))
        db.each("SELECT id, as_target, as_detail FROM sys_log_phrase WHERE instr(text, ?) > 0", {bytes}, take);
    else db.each("SELECT id, as_target, as_detail FROM sys_log_phrase WHERE text LIKE ?", {like}, take);
    m.close();
    return m;
}

// Entries whose target or detail holds the keyword: those with a matching
// target, plus those with a matching detail, less those with both (counted
// from the smaller side).
std::int64_t keywordTotal(store::Executor& db, const PhraseMatch& m) {
    if (m.asTarget == 0 || m.asDetail == 0) return m.asTarget + m.asDetail;
    const char* both = m.asTarget <= m.asDetail
                           ? "SELECT COUNT(*) FROM sys_log_pair WHERE target_id IN (SELECT value FROM json_each(?1)) "
                             "AND +detail_id IN (SELECT value FROM json_each(?2))"
                           : "SELECT COUNT(*) FROM sys_log_pair INDEXED BY idx_log_pair_detail WHERE detail_id IN "
                             "(SELECT value FROM json_each(?2)) AND +target_id IN (SELECT value FROM json_each(?1))";
    return m.asTarget + m.asDetail - db.queryInt(both, {m.targetIDs, m.detailIDs});
}

// Which entries an account (part of a name) and a module pick, for columns
// named with `prefix`; `other` picks the rest instead.
struct Narrowing {
    std::string sql;
    store::Params params;
};
Narrowing narrowing(const LogFilter& f, const std::string& prefix, bool other) {
    Conditions who("1");
    who.addIf(!f.username.empty(), prefix + "username LIKE ?", {likeValue(f.username)})
        .addIf(!f.module.empty(), prefix + "module = ?", {f.module});
    return {other ? "NOT (" + who.sql() + ")" : who.sql(), who.params()};
}

// Of the matching texts, those that the picked entries hold and those that
// the others hold, with the number of such entries (as target, as detail):
// the picked ones' read by account name and module through the tallies' key,
// the others' the rest.
struct UsedPhrases {
    PhraseMatch picked, others;
};
UsedPhrases usedPhrases(store::Executor& db, const PhraseMatch& m, const LogFilter& f) {
    std::string ids = "[";
    for (const PhraseCount& p : m.each) ids += (ids.size() > 1 ? "," : "") + std::to_string(p.id);
    Conditions where("phrase_id IN (SELECT value FROM json_each(?))");
    where
        .addIf(!f.username.empty(), "username IN (SELECT username FROM sys_log_tally WHERE username LIKE ?)",
               {likeValue(f.username)})
        .addIf(!f.module.empty(), "module = ?", {f.module});
    store::Params params{ids + "]"};
    params.insert(params.end(), where.params().begin(), where.params().end());
    std::unordered_map<std::int64_t, std::pair<std::int64_t, std::int64_t>> held;
    db.each("SELECT phrase_id, SUM(as_target) AS t, SUM(as_detail) AS d FROM sys_log_use WHERE " + where.sql() +
                " GROUP BY phrase_id",
            params, [&](const store::Row& r) {
                held[r.integer("phrase_id")] = {r.integer("t"), r.integer("d")};
            });
    UsedPhrases used;
    for (const PhraseCount& p : m.each) {
        const auto it = held.find(p.id);
        const auto [t, d] = it == held.end() ? std::pair<std::int64_t, std::int64_t>{0, 0} : it->second;
        used.picked.add({p.id, t, d});
        used.others.add({p.id, p.asTarget - t, p.asDetail - d});
    }
    used.picked.close();
    used.others.close();
    return used;
}

// The picked entries whose target and detail both match, from the pairs of
// the texts they use (one look-up of the entry per pair), on the smaller side.
std::int64_t bothMatching(store::Executor& db, const PhraseMatch& used, const LogFilter& f, bool other) {
    if (used.asTarget == 0 || used.asDetail == 0) return 0;
    const Narrowing who = narrowing(f, "l.", other);
    const std::string pairs =
        used.asTarget <= used.asDetail
            ? "sys_log_pair p WHERE p.target_id IN (SELECT value FROM json_each(?1)) "
              "AND +p.detail_id IN (SELECT value FROM json_each(?2))"
            : "sys_log_pair p INDEXED BY idx_log_pair_detail WHERE p.detail_id IN (SELECT value FROM json_each(?2)) "
              "AND +p.target_id IN (SELECT value FROM json_each(?1))";
    store::Params params{used.targetIDs, used.detailIDs};
    params.insert(params.end(), who.params.begin(), who.params.end());
    return db.queryInt("SELECT COUNT(*) FROM " + pairs +
                           " AND EXISTS (SELECT 1 FROM sys_log l WHERE l.id = p.log_id AND " + who.sql + ")",
                       params);
}

// The same with an account or a module: the texts' tallies by account and
// module, less the entries with both texts matching. Those are counted among
// the picked entries, or among the others and taken from all of them, which
// ever needs fewer look-ups (a module that holds most entries: the others).
std::int64_t narrowedKeywordTotal(store::Executor& db, const PhraseMatch& m, const LogFilter& f) {
    const UsedPhrases u = usedPhrases(db, m, f);
    const PhraseMatch &used = u.picked, &rest = u.others;
    if (used.asTarget == 0 || used.asDetail == 0) return used.asTarget + used.asDetail;
    const std::int64_t both = std::min(rest.asTarget, rest.asDetail) < std::min(used.asTarget, used.asDetail)
                                  ? m.asTarget + m.asDetail - keywordTotal(db, m) - bothMatching(db, rest, f, true)
                                  : bothMatching(db, used, f, false);
    return used.asTarget + used.asDetail - both;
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
        return json{{"id", r.integer("id")},
                    {"username", r.text("username")},
                    {"module", r.text("module")},
                    {"action", r.text("action")},
                    {"target", r.text("target")},
                    {"detail", r.text("detail")},
                    {"created_at", r.text("created_at")}};
    };
    // The module's entries newest first, as the module index holds them.
    static const PageQuery byModule{
        .countFrom = "sys_log",
        .select =
            "SELECT id, username, module, action, target, detail, created_at FROM sys_log INDEXED BY "
            "idx_log_module",
        .orderBy = "id DESC"};
    const store::LogIndexState st = store::logIndexState(db);
    const bool dated = !f.dateFrom.empty() || !f.dateTo.empty();
    const bool hasKeyword = !f.keyword.empty();

    // Account and module only: the total is the sum of the kept tallies.
    if (!dated && !hasKeyword && st.tallyReady) {
        Conditions tally("live <> 0");
        tally.addIf(!f.username.empty(), "username LIKE ?", {likeValue(f.username)})
            .addIf(!f.module.empty(), "module = ?", {f.module});
        const std::int64_t total = tallied(db, tally);
        Conditions where = LogConditions{f, false}.build();
        if (total == 0) where.add("0");
        bool byName = false;
        if (total > 0 && !f.username.empty() && st.usernameIndex) {
            const std::int64_t spread =
                tallied(db, Conditions("1").addIf(!f.module.empty() && st.moduleIndex, "module = ?", {f.module}));
            // Few entries of the matching accounts: read them by their
            // exact names from the index.
            byName = !walkIsCheaper(page, pageSize, total, spread);
            if (byName) addByName(where, f);
        }
        const bool moduleWalk = !byName && !f.module.empty() && st.moduleIndex;
        return queryPage(db, moduleWalk ? byModule : q, where, page, pageSize, sink, read, [&] { return total; });
    }

    // A keyword without dates: the total from the texts' tallies (by account
    // and module when those are asked too); the page by whichever way reads
    // least: a walk of the newest entries (of the module's, from its index),
    // the entries of the matching texts, or the matching accounts' entries.
    const bool narrowed = !f.username.empty() || !f.module.empty();
    if (hasKeyword && !dated && st.tallyReady && (!narrowed || st.useReady)) {
        const PhraseMatch m = matchingPhrases(db, f.keyword);
        const std::int64_t total = narrowed ? narrowedKeywordTotal(db, m, f) : keywordTotal(db, m);
        const bool moduleWalk = !f.module.empty() && st.moduleIndex;
        const std::int64_t spread = tallied(db, Conditions("1").addIf(moduleWalk, "module = ?", {f.module}));
        // In rows read in id order; a row found through an index and sorted
        // afterwards costs about four.
        const double wanted = static_cast<double>(PageParams{page, pageSize}.offset()) + static_cast<double>(pageSize);
        const double walk = total > 0 ? wanted * static_cast<double>(spread) / static_cast<double>(total) : 0;
        const double byText = 4.0 * static_cast<double>(m.asTarget + m.asDetail);
        const double byName = !f.username.empty() && st.usernameIndex
                                  ? 4.0 * static_cast<double>(tallied(
                                              db, Conditions("1").add("username LIKE ?", {likeValue(f.username)})))
                                  : byText + walk + 1;
        const bool useText = total > 0 && byText <= walk && byText <= byName;
        const bool useName = total > 0 && !useText && byName < walk;
        // Read through one index: "+" keeps the others out.
        const LogConditions conditions{f, useText || useName};
        Conditions where = conditions.build();
        if (total == 0) where.add("0");
        else if (useText)
            where.add(
                "id IN (SELECT log_id FROM sys_log_pair WHERE target_id IN (SELECT value FROM json_each(?)) "
                "UNION ALL SELECT log_id FROM sys_log_pair INDEXED BY idx_log_pair_detail WHERE detail_id IN "
                "(SELECT value FROM json_each(?)))",
                {m.targetIDs, m.detailIDs});
        else if (useName) addByName(where, f);
        conditions.addKeyword(where);
        const bool viaModule = total > 0 && !useText && !useName && moduleWalk;
        return queryPage(db, viaModule ? byModule : q, where, page, pageSize, sink, read, [&] { return total; });
    }

    Conditions where = LogConditions{f, false}.build();
    const bool textIndexed = hasKeyword && st.textReady && textIndexServes(f.keyword);
    if (textIndexed)
        where.add("id IN (SELECT rowid FROM sys_log_text WHERE sys_log_text MATCH ?)", {phrase(f.keyword)});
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
        daysEntries =
            f.module.empty() && span
                ? span->integer("n")
                : db.queryInt("SELECT COALESCE(SUM(live), 0) FROM sys_log_day WHERE " + days.sql(), days.params());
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
        wanted * static_cast<double>(hi - lo + 1) / static_cast<double>(total) <
            2.0 * static_cast<double>(daysEntries)) {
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
