/*
 * Turns the bytes of one request into an httplib::Request: Beast's basic_parser calls the
 * overrides below as it recognises the request line, each field and each piece of body, and they
 * copy what they get into the request. Beast itself enforces the limits on the whole head and the
 * body, while the overrides check the URL, the single header line and the number of lines. Only
 * the overrides' checks set refusal; when Beast stops the parse, the error code alone tells why.
 */
#pragma once
// Private to src/net: the connection's parser of one request.
#include <httplib.h>

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>

#include <algorithm>
#include <optional>
#include <string_view>

#include "net/http_server.h"

namespace sd::net {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using boost::system::error_code;

inline std::string_view view(beast::string_view s) { return {s.data(), s.size()}; }

// Fills an httplib::Request as the head and body arrive, refusing what is
// over the limits as soon as it is seen.
class RequestParser : public bhttp::basic_parser<true> {
public:
    RequestParser(const Limits& limits, httplib::Request& req) : limits_(limits), req_(req) {
        header_limit(static_cast<std::uint32_t>(limits.maxHeaderBytes));
        body_limit(limits.maxBody);
    }

    std::optional<Refusal> refusal;

private:
    // The error code only makes Beast stop parsing; the reason is kept in refusal.
    void refuse(Refusal r, error_code& ec) {
        refusal = r;
        ec = bhttp::error::bad_value;
    }

    void on_request_impl(bhttp::verb, beast::string_view method, beast::string_view target, int version,
                         error_code& ec) override {
        if (target.size() > limits_.maxURL) return refuse(Refusal::URLTooLong, ec);
        req_.method = std::string(view(method));
        req_.target = std::string(view(target));
        req_.version = version == 10 ? "HTTP/1.0" : "HTTP/1.1";
        // "/a%20b?x=1" gives path "/a b" and the parameter x=1. Without a '?', q is npos and
        // substr takes the whole target; a '+' in the path stays a plus.
        const std::size_t q = req_.target.find('?');
        req_.path = httplib::detail::decode_url(req_.target.substr(0, q), false);
        if (q != std::string::npos) httplib::detail::parse_query_text(req_.target.substr(q + 1), req_.params);
    }

    void on_response_impl(int, beast::string_view, int, error_code& ec) override { ec = bhttp::error::bad_version; }

    void on_field_impl(bhttp::field, beast::string_view name, beast::string_view value, error_code& ec) override {
        // Counted before the comparison: with a maximum of 100 the 100th line passes and the 101st
        // is refused.
        if (++fields_ > limits_.maxHeaderCount) return refuse(Refusal::HeaderTooLarge, ec);
        // The 2 stands for the ": " between name and value.
        if (name.size() + 2 + value.size() > limits_.maxHeaderLine) return refuse(Refusal::HeaderTooLarge, ec);
        req_.headers.emplace(std::string(view(name)), std::string(view(value)));
    }

    void on_header_impl(error_code&) override {}

    void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code&) override {
        // The length is only the client's claim, so it reserves at most maxBody; a chunked body
        // has none and grows by appending.
        if (length) req_.body.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*length, limits_.maxBody)));
    }

    std::size_t on_body_impl(beast::string_view body, error_code&) override {
        req_.body.append(body.data(), body.size());
        return body.size();
    }

    void on_chunk_header_impl(std::uint64_t, beast::string_view, error_code&) override {}

    std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view body, error_code&) override {
        req_.body.append(body.data(), body.size());
        return body.size();
    }

    void on_finish_impl(error_code&) override {}

    // Both are references, so the limits and the request must outlive the parser.
    const Limits& limits_;
    httplib::Request& req_;
    std::size_t fields_ = 0;
};

}  // namespace sd::net
