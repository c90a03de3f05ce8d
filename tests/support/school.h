#pragma once
// Rows that the class, child and account tests start from, written straight
// into the database, and the checks those tests share.
#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/test_server.h"
#include "util/clock.h"

namespace sd::test {

inline std::int64_t addClass(TestServer& s, const std::string& name, int status = 1, const std::string& type = "小班") {
    return s.db()
        .exec(
            "INSERT INTO class (name, type, capacity, status, created_at, updated_at) "
            "VALUES (?, ?, 30, ?, '2026-01-01 00:00:00', '2026-01-01 00:00:00')",
            {name, type, status})
        .lastInsertId;
}

// A teacher account bound to the class on both sides.
inline std::int64_t addTeacher(TestServer& s, const std::string& username, std::int64_t classID,
                               const std::string& realName = "测试老师") {
    const std::int64_t id = s.addUser(username, "secret123", "teacher", classID, realName);
    if (classID > 0) s.db().exec("UPDATE class SET teacher_id = ? WHERE id = ?", {id, classID});
    return id;
}

inline std::int64_t addChild(TestServer& s, std::int64_t classID, const std::string& name = "王小明",
                             const std::string& status = "在园", const std::string& phone = "13800138000",
                             const std::string& guardian = "王大明") {
    const std::int64_t id =
        s.db()
            .exec(
                "INSERT INTO child (name, birthday, class_id, entry_date, guardian, phone, status, created_at, "
                "updated_at) VALUES (?, '2021-05-01', ?, '2024-09-01', ?, ?, ?, '2026-01-01 00:00:00', "
                "'2026-01-01 00:00:00')",
                {name, classID, guardian, phone, status})
            .lastInsertId;
    char no[32];
    std::snprintf(no, sizeof no, "SD%06lld", static_cast<long long>(id));
    s.db().exec("UPDATE child SET child_no = ? WHERE id = ?", {std::string(no), id});
    return id;
}

// A child body that passes every rule.
inline json validChild(std::int64_t classID) {
    return json{{"name", "李小雨"},
                {"gender", "女"},
                {"birthday", "2021-03-15"},
                {"class_id", classID},
                {"entry_date", "2024-09-01"},
                {"guardian", "李明"},
                {"phone", "13912345678"},
                {"relation", "父亲"},
                {"allergy", ""},
                {"medical_history", ""},
                {"pickup_person", "李明,张芳"},
                {"status", "在园"},
                {"remark", ""}};
}

inline std::string repeat(const std::string& piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

inline std::string daysFromToday(int days) { return util::formatDate(util::now() + std::chrono::hours(24 * days)); }

struct Refusal {
    json body;
    const char* message;
};

// Each body is refused with 400 and its message; then each raw body that
// can't be decoded gets "参数格式不正确".
inline void expectRefusals(TestServer& s, const std::string& path, const std::string& token,
                           const std::vector<Refusal>& cases, std::initializer_list<const char*> undecodable) {
    for (const auto& tc : cases) {
        Reply r = s.post(path, tc.body, token);
        EXPECT_EQ(r.status, 400) << tc.body;
        EXPECT_EQ(r.code(), 40000);
        EXPECT_EQ(r.message(), tc.message) << tc.body;
    }
    for (const char* raw : undecodable) {
        Reply r = s.postRaw(path, raw, token);
        EXPECT_EQ(r.status, 400) << raw;
        EXPECT_EQ(r.message(), "参数格式不正确") << raw;
    }
}

// The ids of a paged list's rows, in order; the total must match them.
inline std::vector<std::int64_t> listIDs(TestServer& s, const std::string& path, const std::string& token) {
    Reply r = s.get(path, token);
    EXPECT_EQ(r.status, 200) << path;
    std::vector<std::int64_t> out;
    for (const auto& row : r.data()["list"]) out.push_back(row["id"].get<std::int64_t>());
    EXPECT_EQ(r.data()["total"].get<std::size_t>(), out.size()) << path;
    return out;
}

// n requests released at the same moment, each on its own connection (a
// double click, or two screens); the replies in the order of i.
inline std::vector<Reply> sendTogether(TestServer& s, int n, const std::string& method, const std::string& path,
                                       const std::function<json(int)>& body, const std::string& token) {
    std::vector<Reply> replies(n);
    std::atomic<bool> go{false};
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] {
            httplib::Client cli("127.0.0.1", s.port());
            httplib::Request req;
            req.method = method;
            req.path = path;
            req.headers = {{"Authorization", "Bearer " + token}};
            req.body = body(i).dump();
            req.set_header("Content-Type", "application/json");
            cli.set_keep_alive(true);
            cli.Get("/api/auth/profile", req.headers);  // connected before the start
            ready.fetch_add(1);
            while (!go.load()) std::this_thread::yield();
            if (auto r = cli.send(req)) {
                replies[i].status = r->status;
                replies[i].text = r->body;
                replies[i].body = json::parse(r->body, nullptr, false);
            }
        });
    while (ready.load() < n) std::this_thread::yield();
    go = true;
    for (auto& t : threads) t.join();
    return replies;
}

inline std::int64_t logCount(TestServer& s) { return s.db().queryInt("SELECT COUNT(*) FROM sys_log"); }

// module, action, target, detail of the newest entry. With no entry the
// test fails here and gets four empty texts, so indexing them stays safe.
inline std::vector<std::string> lastLog(TestServer& s) {
    auto row = s.db().queryOne("SELECT module, action, target, detail FROM sys_log ORDER BY id DESC LIMIT 1");
    if (!row) {
        ADD_FAILURE() << "the operation log has no entry";
        return {"", "", "", ""};
    }
    return {row->text(0), row->text(1), row->text(2), row->text(3)};
}

// NULL reads as 0.
inline std::int64_t classTeacher(TestServer& s, std::int64_t classID) {
    return s.db().queryInt("SELECT IFNULL(teacher_id, 0) FROM class WHERE id = ?", {classID});
}
inline std::int64_t accountClass(TestServer& s, std::int64_t userID) {
    return s.db().queryInt("SELECT IFNULL(class_id, 0) FROM sys_user WHERE id = ?", {userID});
}

// A live class's teacher names the class, and a live account's class is a
// live class that names the account.
inline void expectBindingsConsistent(TestServer& s) {
    for (const auto& r : s.db().query("SELECT cl.id, cl.teacher_id, u.class_id FROM class cl "
                                      "LEFT JOIN sys_user u ON u.id = cl.teacher_id "
                                      "WHERE cl.is_deleted = 0 AND cl.teacher_id IS NOT NULL"))
        EXPECT_EQ(r.integer(2), r.integer(0)) << "class " << r.integer(0) << " names teacher " << r.integer(1);
    for (const auto& r : s.db().query("SELECT u.id, u.class_id, cl.teacher_id, cl.is_deleted FROM sys_user u "
                                      "LEFT JOIN class cl ON cl.id = u.class_id "
                                      "WHERE u.is_deleted = 0 AND u.class_id IS NOT NULL"))
        EXPECT_TRUE(r.integer(2) == r.integer(0) && r.integer(3) == 0)
            << "account " << r.integer(0) << " names class " << r.integer(1);
}

}  // namespace sd::test
