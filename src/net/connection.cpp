#include "net/connection.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_suffix.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>

#include <iostream>

namespace sd::net {

namespace {

bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The bytes a content provider produces, gathered into the body: replies
// here are small or already in memory (the web application's files).
bool runContentProvider(httplib::Response& res) {
    if (!res.content_provider_) return true;
    std::string out;
    bool done = false, failed = false;
    httplib::DataSink sink;
    sink.write = [&](const char* data, std::size_t n) {
        out.append(data, n);
        return true;
    };
    sink.done = [&] { done = true; };
    sink.is_writable = [] { return true; };
    if (res.content_length_ > 0) {
        while (out.size() < res.content_length_ && !failed) {
            const std::size_t before = out.size();
            if (!res.content_provider_(out.size(), res.content_length_ - out.size(), sink)) failed = true;
            if (out.size() == before) failed = true;  // a provider that makes no progress
        }
        out.resize(std::min(out.size(), res.content_length_));
    } else {
        while (!done && !failed) {
            if (!res.content_provider_(out.size(), 0, sink)) failed = true;
        }
    }
    res.content_provider_success_ = !failed;
    res.body = std::move(out);
    res.content_provider_ = nullptr;
    return !failed;
}

std::string head(const httplib::Response& res, std::size_t bodySize, bool keepAlive) {
    std::string out = "HTTP/1.1 " + std::to_string(res.status) + " ";
    const auto reason = bhttp::obsolete_reason(bhttp::int_to_status(static_cast<unsigned>(res.status)));
    out.append(reason.data(), reason.size());
    out += "\r\n";
    for (const auto& [name, value] : res.headers) {
        if (equalsNoCase(name, "Content-Length") || equalsNoCase(name, "Transfer-Encoding") ||
            equalsNoCase(name, "Connection")) {
            continue;
        }
        out += name;
        out += ": ";
        out += value;
        out += "\r\n";
    }
    const bool noBody = res.status == 204 || res.status == 304 || res.status < 200;
    if (!noBody) out += "Content-Length: " + std::to_string(bodySize) + "\r\n";
    if (!keepAlive) out += "Connection: close\r\n";
    out += "\r\n";
    return out;
}

}  // namespace

void HttpServer::Impl::Connection::start() {
    error_code ec;
    socket_.set_option(tcp::no_delay(true), ec);
    socket_.non_blocking(true, ec);
    if (const auto ep = socket_.remote_endpoint(ec); !ec) {
        remoteAddr_ = ep.address().to_string();
        remotePort_ = ep.port();
    }
    if (const auto ep = socket_.local_endpoint(ec); !ec) {
        localAddr_ = ep.address().to_string();
        localPort_ = ep.port();
    }
    nextRequest();
}

void HttpServer::Impl::Connection::stop() {
    if (!busy_) close();
}

bool HttpServer::Impl::Connection::overdue(Clock::time_point now) const {
    const auto d = deadline_.load(std::memory_order_relaxed);
    return d != 0 && now.time_since_epoch().count() >= d;
}

void HttpServer::Impl::Connection::onOverdue() {
    if (!overdue(Clock::now())) return;
    deadline_ = 0;
    timedOut_ = true;
    error_code ignored;
    socket_.cancel(ignored);
}

void HttpServer::Impl::Connection::deadline(std::chrono::milliseconds after) {
    timedOut_ = false;
    deadline_ = (Clock::now() + after).time_since_epoch().count();
}

void HttpServer::Impl::Connection::nextRequest() {
    if (server_->stopping) return close();
    req_ = httplib::Request{};
    req_.remote_addr = remoteAddr_;
    req_.remote_port = remotePort_;
    req_.local_addr = localAddr_;
    req_.local_port = localPort_;
    parser_.emplace(server_->limits, req_);
    if (buffer_.size() > 0) return readHead();
    deadline(server_->limits.idle);
    socket_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](error_code ec, std::size_t n) {
        if (ec) return self->close();
        self->buffer_.commit(n);
        self->readHead();
    });
}

void HttpServer::Impl::Connection::readHead() {
    deadline(server_->limits.headerTime);
    bhttp::async_read_header(socket_, buffer_, *parser_, [self = shared_from_this()](error_code ec, std::size_t) {
        if (ec) return self->failed(ec);
        self->onHead();
    });
}

void HttpServer::Impl::Connection::onHead() {
    if (parser_->is_done()) return handle();
    const std::string expect = req_.get_header_value("Expect");
    if (equalsNoCase(expect, "100-continue") && req_.version == "HTTP/1.1") {
        static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        deadline(server_->limits.writeTime);
        asio::async_write(socket_, asio::buffer(kContinue.data(), kContinue.size()),
                          [self = shared_from_this()](error_code ec, std::size_t) {
                              if (ec) return self->close();
                              self->readBody();
                          });
        return;
    }
    readBody();
}

void HttpServer::Impl::Connection::readBody() {
    deadline(server_->limits.bodyTime);
    bhttp::async_read(socket_, buffer_, *parser_, [self = shared_from_this()](error_code ec, std::size_t) {
        if (ec) return self->failed(ec);
        self->handle();
    });
}

bool HttpServer::Impl::Connection::requestLineTooLong() const {
    const auto data = buffer_.cdata();
    const std::string_view bytes(static_cast<const char*>(data.data()), data.size());
    const std::size_t eol = bytes.find('\n');
    return eol == std::string_view::npos || eol > server_->limits.maxURL + 16;
}

void HttpServer::Impl::Connection::failed(error_code ec) {
    std::optional<Refusal> why = parser_->refusal;
    if (!why) {
        if (timedOut_) {
            why = Refusal::Timeout;
        } else if (ec == bhttp::error::body_limit) {
            why = Refusal::BodyTooLarge;
        } else if (ec == bhttp::error::header_limit) {
            why = requestLineTooLong() ? Refusal::URLTooLong : Refusal::HeaderTooLarge;
        } else if (ec.category() == bhttp::make_error_code(bhttp::error::bad_method).category() &&
                   ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message) {
            why = Refusal::Malformed;
        }
    }
    if (!why || server_->stopping) return close();
    res_ = httplib::Response{};
    try {
        server_->refuse(*why, req_, res_);
    } catch (...) {
        res_ = httplib::Response{};
    }
    if (res_.status < 0) res_.status = statusOf(*why);
    keepAlive_ = false;
    prepareReply();
    sendRest(0);
}

void HttpServer::Impl::Connection::handle() {
    busy_ = true;
    deadline_ = 0;
    server_->respond(shared_from_this());
}

void HttpServer::Impl::Connection::respond() {
    runHandler();
    sendReply();
}

void HttpServer::Impl::Connection::sendReply() {
    prepareReply();
    sendRest(sendNow());
}

void HttpServer::Impl::Connection::runHandler() {
    res_ = httplib::Response{};
    try {
        server_->handler(req_, res_);
        if (!runContentProvider(res_)) {
            res_ = httplib::Response{};
            res_.status = 500;
        }
    } catch (const std::exception& e) {
        std::cerr << "http: " << req_.method << " " << req_.path << ": " << e.what() << std::endl;
        res_ = httplib::Response{};
        res_.status = 500;
    } catch (...) {
        res_ = httplib::Response{};
        res_.status = 500;
    }
    if (res_.status < 0) res_.status = 200;
    keepAlive_ =
        parser_->keep_alive() && !server_->stopping && !equalsNoCase(res_.get_header_value("Connection"), "close");
}

void HttpServer::Impl::Connection::prepareReply() {
    head_ = head(res_, res_.body.size(), keepAlive_);
    const bool withBody = req_.method != "HEAD";
    out_ = {asio::buffer(head_), withBody ? asio::buffer(res_.body) : asio::const_buffer()};
    total_ = head_.size() + (withBody ? res_.body.size() : 0);
}

std::size_t HttpServer::Impl::Connection::sendNow() {
    std::size_t sent = 0;
    while (sent < total_) {
        beast::buffers_suffix<std::array<asio::const_buffer, 2>> rest(out_);
        rest.consume(sent);
        error_code ec;
        const std::size_t n = socket_.write_some(rest, ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again) break;
        if (ec) return total_ + 1;
        sent += n;
    }
    return sent;
}

void HttpServer::Impl::Connection::sendRest(std::size_t sent) {
    if (sent > total_) return finish(asio::error::broken_pipe);
    if (sent == total_) return finish({});
    auto rest = std::make_shared<beast::buffers_suffix<std::array<asio::const_buffer, 2>>>(out_);
    rest->consume(sent);
    deadline(server_->limits.writeTime);
    asio::async_write(socket_, *rest,
                      [self = shared_from_this(), rest](error_code ec, std::size_t) { self->finish(ec); });
}

void HttpServer::Impl::Connection::finish(error_code ec) {
    busy_ = false;
    res_ = httplib::Response{};
    if (ec) return close();
    if (!keepAlive_ || server_->stopping) return linger();
    nextRequest();
}

void HttpServer::Impl::Connection::linger() {
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    deadline(std::chrono::milliseconds(1000));
    drain();
}

void HttpServer::Impl::Connection::drain() {
    socket_.async_read_some(asio::buffer(discard_), [self = shared_from_this()](error_code ec, std::size_t) {
        if (ec) return self->close();
        self->drain();
    });
}

void HttpServer::Impl::Connection::close() {
    deadline_ = 0;
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
}
}  // namespace sd::net
