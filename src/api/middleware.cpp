#include "api/middleware.h"

#include <iostream>

#include "api/response.h"
#include "util/text.h"

namespace sd::api {

bool preRouting(const httplib::Request& req, httplib::Response& res, int port, bool stopping) {
    // Two of either: the one checked below need not be the one a proxy or
    // the browser went by.
    if (req.get_header_value_count("Host") > 1 || req.get_header_value_count("Origin") > 1) {
        writeJSON(res, 400, json{{"code", 40000}, {"message", "参数格式不正确"}});
        setCORSHeaders(req, res);
        return true;
    }
    // DNS rebinding: a page from a foreign name resolving to 127.0.0.1 must
    // not reach the API.
    const std::string host = req.get_header_value("Host");
    const std::string portText = ":" + std::to_string(port);
    if (host != "127.0.0.1" + portText && host != "localhost" + portText) {
        res.status = 403;
        res.set_content("forbidden host", "text/plain; charset=utf-8");
        setCORSHeaders(req, res);
        return true;
    }
    // A page elsewhere cannot read our replies (CORS), but its simple
    // requests would still be served: five no-cors logins lock the principal
    // out. Only the window and pages this server itself served may call.
    if (req.has_header("Origin")) {
        const std::string origin = req.get_header_value("Origin");
        if (origin != kWindowOrigin && origin != "http://127.0.0.1" + portText &&
            origin != "http://localhost" + portText) {
            res.status = 403;
            res.set_content("forbidden origin", "text/plain; charset=utf-8");
            setCORSHeaders(req, res);
            return true;
        }
    }
    if (stopping) {
        res.status = 503;
        res.set_header("Connection", "close");
        setCORSHeaders(req, res);
        return true;
    }
    if (req.method == "OPTIONS") {
        res.status = 204;
        setCORSHeaders(req, res);
        return true;
    }
    return false;
}

void setCORSHeaders(const httplib::Request& req, httplib::Response& res) {
    if (res.has_header("Access-Control-Allow-Headers")) return;  // set already on this reply
    // Only the window's own page may read replies across origins; any other
    // web page on this machine gets no allowance.
    if (req.get_header_value("Origin") == kWindowOrigin) {
        res.set_header("Access-Control-Allow-Origin", kWindowOrigin);
        res.set_header("Vary", "Origin");
    }
    res.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type");
    res.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS");
    res.set_header("Access-Control-Expose-Headers", "Content-Disposition, Content-Type");
    res.set_header("Access-Control-Max-Age", "86400");
}

void recover(const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
    std::string what = "unknown exception";
    try {
        if (ep) std::rethrow_exception(ep);
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {}
    std::cerr << "panic recovered: " << req.method << " " << req.path << ": " << what << std::endl;
    res.status = 500;
    res.body.clear();
    res.headers.erase("Content-Type");
    res.headers.erase("Content-Length");
}

std::string tokenFrom(const httplib::Request& req) {
    const std::string value = req.get_header_value("Authorization");
    if (!util::startsWith(value, "Bearer ")) return "";
    return util::trim(std::string_view(value).substr(7));
}

bool authRequired(Context& c) {
    const std::string token = tokenFrom(c.req);
    std::int64_t userID = 0;
    if (c.svc.sessions.Get(token, userID)) {
        try {
            auto row = c.db().queryOne(
                "SELECT id, username, real_name, role, class_id, status FROM sys_user WHERE id = ? AND is_deleted = 0",
                {userID});
            if (row && row->integer("status") == 1) {
                c.user = currentUser{.ID = row->integer("id"),
                                     .Username = row->text("username"),
                                     .RealName = row->text("real_name"),
                                     .Role = row->text("role"),
                                     .ClassID = row->integer("class_id")};
                c.token = token;
                return true;
            }
        } catch (const store::DatabaseError& e) {
            c.errors.push_back(e.what());
        }
    }
    fail(c, 401, 40100, "登录已过期，请重新登录");
    return false;
}

bool principalOnly(Context& c) {
    if (c.user && c.user->IsPrincipal()) return true;
    forbidden(c, "当前账号无权限执行该操作");
    return false;
}

}  // namespace sd::api
