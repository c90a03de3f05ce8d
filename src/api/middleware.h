#pragma once
// The steps every request passes before its handler: the Host and Origin
// checks, the CORS pre-flight and headers, the recovery from a throwing handler, and
// the access checks of the route table.
#include <httplib.h>

#include <exception>
#include <string>

#include "api/context.h"

namespace sd::api {

// The only page origin allowed to read the API from another origin.
constexpr const char* kWindowOrigin = "sproutdesk://app";

// Answers the request itself (returns true) when it has two Host or two
// Origin headers (400), when its Host header is not this
// server's loopback address (403), when it carries an Origin other than the
// window's or this server's own (403), when the server is stopping (503) or
// for an OPTIONS pre-flight (204).
bool preRouting(const httplib::Request& req, httplib::Response& res, int port, bool stopping);

void setCORSHeaders(const httplib::Request& req, httplib::Response& res);

// A handler threw: log what is known to stderr, answer 500 with no body.
void recover(const httplib::Request& req, httplib::Response& res, std::exception_ptr ep);

// The bearer token of "Authorization: Bearer <token>" (case-sensitive prefix,
// token trimmed); empty otherwise.
std::string tokenFrom(const httplib::Request& req);

// Attaches the live account of the request's session to c.user; answers 401
// and returns false otherwise.
bool authRequired(Context& c);
// The principal passes; anyone else is answered 403.
bool principalOnly(Context& c);

}  // namespace sd::api
