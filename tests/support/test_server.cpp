/*
 * Runs the real API server inside the test process, on a database in a temporary or given folder,
 * and talks to it over HTTP. The constructor goes from folder to database to server to client,
 * each needing the one before, and the destructor takes them down in reverse. The request helpers
 * here end in finish, which turns a result into a Reply and marks the test failed if no answer
 * came. sessionFor and addUser skip HTTP and work on the server and database directly.
 */
#include "support/test_server.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "store/store.h"
#include "support/process.h"
#include "util/crypto.h"

namespace fs = std::filesystem;

namespace sd::test {

TempDir::TempDir() {
#ifdef _WIN32
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        const fs::path p = fs::temp_directory_path() / ("sdtest-" + util::randomHex(6));
        // create_directory gives false for a name that exists, so a folder is never shared and the
        // next round draws another name.
        if (std::error_code ec; fs::create_directory(p, ec)) path_ = os::pathText(p);
    }
    if (path_.empty()) throw std::runtime_error("cannot make a temporary folder");
#else
    std::string tmpl = (fs::temp_directory_path() / "sdtest-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
#endif
}

std::string fileSha256(const std::string& path) {
#ifdef _WIN32
    std::ifstream in(os::fsPath(path), std::ios::binary);
    if (!in) return "";
    os::Sha256 digest;
    // The last read usually comes up short and sets the fail state; gcount still tells how many
    // bytes it brought, and these must be hashed too.
    char buf[65536];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) digest.update(buf, static_cast<std::size_t>(in.gcount()));
    unsigned char out[32];
    if (!digest.finish(out)) return "";
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (unsigned char b : out) text += {hex[b >> 4], hex[b & 15]};
    return text;
#else
    Process p("/usr/bin/sha256sum", {path}, baseEnv("/"));
    const auto line = p.readLine(std::chrono::seconds(10));
    p.wait(std::chrono::seconds(5));
    // sha256sum prints 64 hex digits, a space and the name; anything else, such as no output for a
    // missing file, gives an empty text.
    return line && line->size() >= 64 && line->at(64) == ' ' ? line->substr(0, 64) : "";
#endif
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

TestServer::TestServer(const std::string& dataDir) : root_(dataDir.empty() ? dir_.path() : dataDir) {
    fs::create_directories(root_ + "/data");
    db_ = store::Open(root_ + "/data/sproutdesk.db", store::schemaScript());
    server_ = api::New(*db_, root_ + "/backups");
    // Port 0 lets the system pick a free one, so tests can run side by side; Port() is asked
    // afterwards.
    server_->Start(0);
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->Port());
    client_->set_connection_timeout(5);
    // Without it a request with a body waits for the delayed ACK of its headers.
    client_->set_tcp_nodelay(true);
    // A 100 000-row export takes well over half a minute under the sanitizers.
    client_->set_read_timeout(180);
}

TestServer::~TestServer() {
    client_.reset();
    server_->Shutdown();
    db_->close();
}

Reply TestServer::finish(const httplib::Result& r) {
    Reply reply;
    if (!r) {
        ADD_FAILURE() << "request failed: " << httplib::to_string(r.error());
        return reply;
    }
    reply.status = r->status;
    reply.text = r->body;
    reply.headers = r->headers;
    // With false as third argument parse doesn't throw: a body that isn't JSON, such as a
    // download, leaves a discarded value, and text still has the bytes.
    reply.body = json::parse(r->body, nullptr, false);
    return reply;
}

static httplib::Headers auth(const std::string& token) {
    if (token.empty()) return {};
    return {{"Authorization", "Bearer " + token}};
}

Reply TestServer::get(const std::string& path, const std::string& token) {
    return finish(client_->Get(path, auth(token)));
}
Reply TestServer::del(const std::string& path, const std::string& token) {
    return finish(client_->Delete(path, auth(token)));
}
Reply TestServer::postRaw(const std::string& path, const std::string& body, const std::string& token) {
    return finish(client_->Post(path, auth(token), body, "application/json"));
}
Reply TestServer::putRaw(const std::string& path, const std::string& body, const std::string& token) {
    return finish(client_->Put(path, auth(token), body, "application/json"));
}

Reply TestServer::send(const std::string& method, const std::string& path, const httplib::Headers& headers,
                       const std::string& body) {
    httplib::Request req;
    req.method = method;
    req.path = path;
    req.headers = headers;
    req.body = body;
    return finish(client_->send(req));
}

std::string TestServer::login(const std::string& username, const std::string& password) {
    Reply r = post("/api/auth/login", json{{"username", username}, {"password", password}});
    EXPECT_EQ(r.status, 200) << r.text;
    if (r.status != 200) return "";
    return r.data()["token"].get<std::string>();
}

std::string TestServer::loginAdmin() { return login("admin", store::initialAdminPassword()); }

// Gets a token without the password and without a login request.
std::string TestServer::sessionFor(const std::string& username) {
    const std::int64_t id = db_->queryInt("SELECT id FROM sys_user WHERE username = ? AND is_deleted = 0", {username});
    EXPECT_GT(id, 0) << "no account " << username;
    return server_->sessions().Create(id);
}

std::int64_t TestServer::addUser(const std::string& username, const std::string& password, const std::string& role,
                                 std::int64_t classID, const std::string& realName) {
    // Cost 4 is the lowest bcrypt allows, 2^4 = 16 rounds, which keeps tests with many accounts
    // quick. A classID of 0 is stored as NULL, meaning no class.
    auto r = db_->exec(
        "INSERT INTO sys_user (username, password_hash, real_name, role, class_id, status, created_at, updated_at) "
        "VALUES (?, ?, ?, ?, ?, 1, '2026-01-01 00:00:00', '2026-01-01 00:00:00')",
        {username, util::bcryptHash(password, 4), realName, role,
         classID > 0 ? store::Value(classID) : store::Value(nullptr)});
    return r.lastInsertId;
}

}  // namespace sd::test
