#pragma once
// A real server for tests: a fresh data directory, the database opened with
// the embedded schema, and the API listening on a loopback port. Requests go
// through cpp-httplib's client.
#include <gtest/gtest.h>
#include <httplib.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "api/server.h"
#include "store/database.h"
#include "util/os.h"

namespace sd::test {

using json = nlohmann::json;

// A temporary directory removed with its contents at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

#ifdef _WIN32
// On Windows owner-only is the data folder's access list: 0600 then, else 0644.
inline int fileMode(const std::string& path) {
    if (!os::exists(path)) return -1;
    return os::isOwnerOnly(path) ? 0600 : 0644;
}

class UsualUmask {
public:
    UsualUmask() {}
};
#else
// The permission bits of a path (0644), or -1 when it is missing.
inline int fileMode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// The usual umask (files 0644) for the life of the object, so a file that
// is not made private on purpose shows it.
class UsualUmask {
public:
    UsualUmask() : old_(::umask(022)) {}
    ~UsualUmask() { ::umask(old_); }

private:
    mode_t old_;
};
#endif

// A file's SHA-256 in hex: from Linux's sha256sum, run without a shell, so
// that it does not share the program's code; on Windows from the system's
// CNG. Empty when the file cannot be read.
std::string fileSha256(const std::string& path);

struct Reply {
    int status = 0;
    json body;         // parsed JSON body (discarded when not JSON)
    std::string text;  // raw body
    httplib::Headers headers;
    int code() const { return body.is_object() && body.contains("code") ? body["code"].get<int>() : -1; }
    std::string message() const {
        return body.is_object() && body.contains("message") ? body["message"].get<std::string>() : "";
    }
    const json& data() const { return body["data"]; }
};

class TestServer {
public:
    // dataDir: an existing directory to keep the data in instead of a fresh temporary one.
    explicit TestServer(const std::string& dataDir = "");
    ~TestServer();

    store::Database& db() { return *db_; }
    api::Server& server() { return *server_; }
    const std::string& dataDir() const { return root_; }
    int port() const { return server_->Port(); }

    Reply get(const std::string& path, const std::string& token = "");
    Reply del(const std::string& path, const std::string& token = "");
    // Raw bodies, for malformed input.
    Reply postRaw(const std::string& path, const std::string& body, const std::string& token = "");
    Reply putRaw(const std::string& path, const std::string& body, const std::string& token = "");
    Reply post(const std::string& path, const json& body, const std::string& token = "") {
        return postRaw(path, body.dump(), token);
    }
    Reply put(const std::string& path, const json& body, const std::string& token = "") {
        return putRaw(path, body.dump(), token);
    }
    // Any method and headers, for the chain's own tests.
    Reply send(const std::string& method, const std::string& path, const httplib::Headers& headers,
               const std::string& body = "");

    // Logs in through the API and returns the token (fails the test otherwise).
    std::string login(const std::string& username, const std::string& password);
    std::string loginAdmin();
    // A session for an existing account without going through login.
    std::string sessionFor(const std::string& username);
    // Inserts an account directly (bcrypt cost 4 to keep tests fast).
    std::int64_t addUser(const std::string& username, const std::string& password, const std::string& role,
                         std::int64_t classID = 0, const std::string& realName = "测试老师");

private:
    Reply finish(const httplib::Result& r);
    TempDir dir_;
    std::string root_;
    std::unique_ptr<store::Database> db_;
    std::unique_ptr<api::Server> server_;
    std::unique_ptr<httplib::Client> client_;
};

}  // namespace sd::test
