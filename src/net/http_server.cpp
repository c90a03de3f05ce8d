#include "net/http_server.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_suffix.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace sd::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

int statusOf(Refusal r) {
    switch (r) {
        case Refusal::Malformed: return 400;
        case Refusal::Timeout: return 408;
        case Refusal::BodyTooLarge: return 413;
        case Refusal::URLTooLong: return 414;
        case Refusal::HeaderTooLarge: return 431;
    }
    return 400;
}

namespace {

bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view view(beast::string_view s) { return {s.data(), s.size()}; }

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
        const std::size_t q = req_.target.find('?');
        req_.path = httplib::detail::decode_url(req_.target.substr(0, q), false);
        if (q != std::string::npos) httplib::detail::parse_query_text(req_.target.substr(q + 1), req_.params);
    }

    void on_response_impl(int, beast::string_view, int, error_code& ec) override { ec = bhttp::error::bad_version; }

    void on_field_impl(bhttp::field, beast::string_view name, beast::string_view value, error_code& ec) override {
        if (++fields_ > limits_.maxHeaderCount) return refuse(Refusal::HeaderTooLarge, ec);
        if (name.size() + 2 + value.size() > limits_.maxHeaderLine) return refuse(Refusal::HeaderTooLarge, ec);
        req_.headers.emplace(std::string(view(name)), std::string(view(value)));
    }

    void on_header_impl(error_code&) override {}

    void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code&) override {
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

    const Limits& limits_;
    httplib::Request& req_;
    std::size_t fields_ = 0;
};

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

using Clock = std::chrono::steady_clock;

// Each loop is led by one thread at a time, which also runs the handlers of
// its connections: answering a request wakes no other thread. A handler that
// runs longer than kTakeOver costs its thread the lead: a waiting thread
// takes the loop over, so the loop's other connections wait no longer than
// that, and the handler's thread waits to lead again once it is done.
constexpr auto kTakeOver = std::chrono::milliseconds(2);
constexpr auto kWatchTick = std::chrono::milliseconds(1);

struct Loop {
    asio::io_context ioc;
    asio::executor_work_guard<asio::io_context::executor_type> keep{ioc.get_executor()};
    std::atomic<int> leader{0};  // the leading thread's ticket; 0: none
    std::mutex mu;               // the lead's changes and handlerSince
    Clock::time_point handlerSince{};        // when the leader entered a handler
    std::atomic<std::uint64_t> handlers{0};  // entered so far: the watch sees a busy loop
};

thread_local int tlsTicket = 0;  // this thread's number among those that lead loops

struct HttpServer::Impl : std::enable_shared_from_this<HttpServer::Impl> {
    Impl(Limits l, Handler h, RefusalHandler r)
        : limits(l),
          handler(std::move(h)),
          refuse(std::move(r)),
          loops(makeLoops(l)),
          acceptor(asio::make_strand(loops.front()->ioc)),
          sweepTimer(acceptor.get_executor()) {}

    class Connection;

    static std::vector<std::unique_ptr<Loop>> makeLoops(const Limits& l) {
        const int cores = static_cast<int>(std::thread::hardware_concurrency());
        const int n = l.ioThreads > 0 ? l.ioThreads : std::clamp(cores / 2, 2, 4);
        std::vector<std::unique_ptr<Loop>> loops;
        for (int i = 0; i < n; ++i) loops.push_back(std::make_unique<Loop>());
        return loops;
    }

    void accept();
    void sweep();
    void add(const std::shared_ptr<Connection>& c);
    void remove();
    void release();

    void lead(int ticket);
    void handOver(Loop& l);
    void watch();
    bool watchScan(std::vector<std::uint64_t>& seen);
    void enter(Loop& l);
    void leave(Loop& l);
    void respond(std::shared_ptr<Connection> c);
    void respondHere(std::shared_ptr<Connection> c);

    const Limits limits;
    const Handler handler;
    const RefusalHandler refuse;
    std::vector<std::unique_ptr<Loop>> loops;
    std::size_t nextLoop = 0;  // the loop of the next accepted connection
    tcp::acceptor acceptor;    // and the sweep: on the first loop
    asio::steady_timer sweepTimer;
    std::vector<std::thread> threads;
    std::atomic<bool> stopping{false};
    std::atomic<bool> released{false};

    std::mutex leadMu;
    std::condition_variable leadReady;
    std::deque<Loop*> leaderless;
    bool quit = false;

    std::mutex watchMu;
    std::condition_variable watchWake;
    std::atomic<bool> watchAsleep{false};
    bool watchQuit = false;

    // At most `workers` handlers run at once, so that while that many block
    // (on the database, for one) there are threads left to lead every loop.
    std::mutex jobsMu;
    int running = 0;
    std::deque<std::shared_ptr<Connection>> waiting;

    std::mutex mu;
    std::condition_variable drained;
    std::set<std::weak_ptr<Connection>, std::owner_less<std::weak_ptr<Connection>>> connections;
    std::size_t live = 0;
};

// One client connection; everything, its handler too, runs on its strand.
class HttpServer::Impl::Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(std::shared_ptr<Impl> server, Loop& loop, tcp::socket socket)
        : server_(std::move(server)), loop_(loop), socket_(std::move(socket)) {}

    ~Connection() { server_->remove(); }

    tcp::socket::executor_type executor() { return socket_.get_executor(); }
    Loop& loop() { return loop_; }

    void start() {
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

    // On the strand: a connection waiting for a request closes now; one
    // inside a handler closes after its reply.
    void stop() {
        if (!busy_) close();
    }

    // Read by the sweep on another thread; a request that has run out of time
    // is then cancelled on the strand.
    bool overdue(Clock::time_point now) const {
        const auto d = deadline_.load(std::memory_order_relaxed);
        return d != 0 && now.time_since_epoch().count() >= d;
    }

    void onOverdue() {
        if (!overdue(Clock::now())) return;
        deadline_ = 0;
        timedOut_ = true;
        error_code ignored;
        socket_.cancel(ignored);
    }

private:
    // Deadlines are checked by one sweep for all connections: arming a timer
    // per phase of every request cost more than the request itself.
    void deadline(std::chrono::milliseconds after) {
        timedOut_ = false;
        deadline_ = (Clock::now() + after).time_since_epoch().count();
    }

    void nextRequest() {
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

    void readHead() {
        deadline(server_->limits.headerTime);
        bhttp::async_read_header(socket_, buffer_, *parser_, [self = shared_from_this()](error_code ec, std::size_t) {
            if (ec) return self->failed(ec);
            self->onHead();
        });
    }

    void onHead() {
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

    void readBody() {
        deadline(server_->limits.bodyTime);
        bhttp::async_read(socket_, buffer_, *parser_, [self = shared_from_this()](error_code ec, std::size_t) {
            if (ec) return self->failed(ec);
            self->handle();
        });
    }

    // The head is parsed only once complete, so a head over the limit is
    // told apart by its first line.
    bool requestLineTooLong() const {
        const auto data = buffer_.cdata();
        const std::string_view bytes(static_cast<const char*>(data.data()), data.size());
        const std::size_t eol = bytes.find('\n');
        return eol == std::string_view::npos || eol > server_->limits.maxURL + 16;
    }

    // Reading the request failed: the peer left, took too long or sent what
    // the limits refuse.
    void failed(error_code ec) {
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

    void handle() {
        busy_ = true;
        deadline_ = 0;
        server_->respond(shared_from_this());
    }

public:
    // On the strand, holding one of the handlers' slots. The reply is sent at
    // once; what the socket does not take goes on asynchronously.
    void respond() {
        runHandler();
        prepareReply();
        sendRest(sendNow());
    }

private:

    void runHandler() {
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
        keepAlive_ = parser_->keep_alive() && !server_->stopping &&
                     !equalsNoCase(res_.get_header_value("Connection"), "close");
    }

    void prepareReply() {
        head_ = head(res_, res_.body.size(), keepAlive_);
        const bool withBody = req_.method != "HEAD";
        out_ = {asio::buffer(head_), withBody ? asio::buffer(res_.body) : asio::const_buffer()};
        total_ = head_.size() + (withBody ? res_.body.size() : 0);
    }

    // Sends without waiting; the bytes sent, or total_ + 1 when the socket failed.
    std::size_t sendNow() {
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

    void sendRest(std::size_t sent) {
        if (sent > total_) return finish(asio::error::broken_pipe);
        if (sent == total_) return finish({});
        auto rest = std::make_shared<beast::buffers_suffix<std::array<asio::const_buffer, 2>>>(out_);
        rest->consume(sent);
        deadline(server_->limits.writeTime);
        asio::async_write(socket_, *rest, [self = shared_from_this(), rest](error_code ec, std::size_t) {
            self->finish(ec);
        });
    }

    void finish(error_code ec) {
        busy_ = false;
        res_ = httplib::Response{};
        if (ec) return close();
        if (!keepAlive_ || server_->stopping) return linger();
        nextRequest();
    }

    // Ends the connection after a reply without losing it: a reset sent
    // while the client's unread bytes wait would discard the reply too.
    void linger() {
        error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        deadline(std::chrono::milliseconds(1000));
        drain();
    }

    void drain() {
        socket_.async_read_some(asio::buffer(discard_), [self = shared_from_this()](error_code ec, std::size_t) {
            if (ec) return self->close();
            self->drain();
        });
    }

    void close() {
        deadline_ = 0;
        error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
    }

    std::shared_ptr<Impl> server_;
    Loop& loop_;
    tcp::socket socket_;
    beast::flat_buffer buffer_;
    std::optional<RequestParser> parser_;
    httplib::Request req_;
    httplib::Response res_;
    std::string head_;
    std::array<asio::const_buffer, 2> out_;
    std::size_t total_ = 0;
    std::array<char, 16384> discard_{};
    std::atomic<Clock::rep> deadline_{0};
    bool timedOut_ = false;
    bool busy_ = false;
    bool keepAlive_ = true;
    std::string remoteAddr_, localAddr_;
    int remotePort_ = -1, localPort_ = -1;
};

void HttpServer::Impl::sweep() {
    sweepTimer.expires_after(std::chrono::milliseconds(100));
    sweepTimer.async_wait([self = shared_from_this()](error_code ec) {
        if (ec || self->stopping) return;
        const auto now = Clock::now();
        std::vector<std::shared_ptr<Connection>> late;
        {
            std::lock_guard lock(self->mu);
            for (const auto& w : self->connections) {
                if (auto c = w.lock(); c && c->overdue(now)) late.push_back(std::move(c));
            }
        }
        for (auto& c : late) asio::post(c->executor(), [c] { c->onOverdue(); });
        self->sweep();
    });
}

void HttpServer::Impl::accept() {
    Loop& loop = *loops[nextLoop++ % loops.size()];
    acceptor.async_accept(asio::make_strand(loop.ioc), [self = shared_from_this(), &loop](error_code ec,
                                                                                        tcp::socket socket) {
        if (self->stopping || !self->acceptor.is_open()) return;
        if (ec) {
            // Out of descriptors, for one: try again shortly rather than spin.
            auto timer = std::make_shared<asio::steady_timer>(self->acceptor.get_executor(),
                                                              std::chrono::milliseconds(50));
            timer->async_wait([self, timer](error_code) {
                if (!self->stopping) self->accept();
            });
            return;
        }
        auto c = std::make_shared<Connection>(self, loop, std::move(socket));
        self->add(c);
        asio::post(c->executor(), [c] { c->start(); });
        self->accept();
    });
}

// A thread's life: lead a loop that has no leader until it loses the lead
// or the loop ends, then wait for the next.
void HttpServer::Impl::lead(int ticket) {
    tlsTicket = ticket;
    for (;;) {
        Loop* l = nullptr;
        {
            std::unique_lock lock(leadMu);
            leadReady.wait(lock, [&] { return quit || !leaderless.empty(); });
            if (leaderless.empty()) return;
            l = leaderless.front();
            leaderless.pop_front();
        }
        {
            std::lock_guard lock(l->mu);
            l->leader = ticket;
            l->handlerSince = {};
        }
        while (l->leader.load(std::memory_order_relaxed) == ticket && l->ioc.run_one() > 0) {
        }
    }
}

void HttpServer::Impl::handOver(Loop& l) {
    {
        std::lock_guard lock(leadMu);
        leaderless.push_back(&l);
    }
    leadReady.notify_one();
}

// Takes the lead from a thread that has been inside a handler too long. Ticks
// while handlers run, and sleeps once the server has been idle a while.
void HttpServer::Impl::watch() {
    std::vector<std::uint64_t> seen(loops.size());
    int idleTicks = 0;
    std::unique_lock lock(watchMu);
    while (!watchQuit) {
        idleTicks = watchScan(seen) ? 0 : idleTicks + 1;
        if (idleTicks < 100) {
            watchWake.wait_for(lock, kWatchTick);
            continue;
        }
        watchAsleep = true;
        if (watchScan(seen)) {  // a handler entered while it decided
            watchAsleep = false;
            idleTicks = 0;
            continue;
        }
        watchWake.wait(lock, [&] { return watchQuit || !watchAsleep; });
        idleTicks = 0;
    }
}

// Whether any loop has been busy since the last look.
bool HttpServer::Impl::watchScan(std::vector<std::uint64_t>& seen) {
    bool busy = false;
    const auto now = Clock::now();
    for (std::size_t i = 0; i < loops.size(); ++i) {
        Loop& l = *loops[i];
        if (const auto n = l.handlers.load(std::memory_order_relaxed); n != seen[i]) {
            seen[i] = n;
            busy = true;
        }
        std::lock_guard loopLock(l.mu);
        if (l.leader == 0 || l.handlerSince == Clock::time_point{}) continue;
        busy = true;
        if (now - l.handlerSince < kTakeOver) continue;
        l.leader = 0;
        l.handlerSince = {};
        handOver(l);
    }
    return busy;
}

void HttpServer::Impl::enter(Loop& l) {
    l.handlers.fetch_add(1, std::memory_order_relaxed);
    {
        std::lock_guard lock(l.mu);
        if (l.leader != tlsTicket) return;  // led by another already: nothing waits for this thread
        l.handlerSince = Clock::now();
    }
    if (watchAsleep.load()) {
        std::lock_guard lock(watchMu);
        watchAsleep = false;
        watchWake.notify_one();
    }
}

void HttpServer::Impl::leave(Loop& l) {
    std::lock_guard lock(l.mu);
    if (l.leader == tlsTicket) l.handlerSince = {};
}

// On c's strand: answers now, or once a slot is free.
void HttpServer::Impl::respond(std::shared_ptr<Connection> c) {
    {
        std::lock_guard lock(jobsMu);
        if (running >= std::max(1, limits.workers)) {
            waiting.push_back(std::move(c));
            return;
        }
        ++running;
    }
    respondHere(std::move(c));
}

// Holds a slot, and hands it on to the next waiting connection.
void HttpServer::Impl::respondHere(std::shared_ptr<Connection> c) {
    Loop& l = c->loop();
    enter(l);
    c->respond();
    leave(l);
    c.reset();
    std::lock_guard lock(jobsMu);
    if (waiting.empty()) {
        --running;
        return;
    }
    std::shared_ptr<Connection> next = std::move(waiting.front());
    waiting.pop_front();
    auto ex = next->executor();
    asio::post(ex, [self = shared_from_this(), next = std::move(next)]() mutable { self->respondHere(std::move(next)); });
}

void HttpServer::Impl::add(const std::shared_ptr<Connection>& c) {
    std::lock_guard lock(mu);
    connections.insert(c);
    ++live;
}

void HttpServer::Impl::remove() {
    std::lock_guard lock(mu);
    std::erase_if(connections, [](const auto& w) { return w.expired(); });
    if (--live == 0) {
        drained.notify_all();
        if (stopping) release();
    }
}

// The threads end once the loops have run out of work.
void HttpServer::Impl::release() {
    if (released.exchange(true)) return;
    for (auto& l : loops) l->keep.reset();
    {
        std::lock_guard lock(leadMu);
        quit = true;
    }
    leadReady.notify_all();
    {
        std::lock_guard lock(watchMu);
        watchQuit = true;
    }
    watchWake.notify_all();
}

HttpServer::HttpServer(Limits limits, Handler handler, RefusalHandler refuse)
    : impl_(std::make_shared<Impl>(limits, std::move(handler), std::move(refuse))) {}

HttpServer::~HttpServer() {
    if (!impl_->threads.empty()) stop(std::chrono::milliseconds(3000));
}

int HttpServer::bind(const std::string& host, int port, std::string& error) {
    error_code ec;
    tcp::acceptor& a = impl_->acceptor;
    const tcp::endpoint ep(asio::ip::make_address(host, ec), static_cast<unsigned short>(port));
    if (!ec) a.open(ep.protocol(), ec);
#ifdef _WIN32
    // There SO_REUSEADDR would let a second program bind the same port.
    if (!ec) a.set_option(asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>(true), ec);
#else
    if (!ec) a.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
    if (!ec) a.bind(ep, ec);
    if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        error = ec.message();
        error_code ignored;
        a.close(ignored);
        return 0;
    }
    return a.local_endpoint().port();
}

void HttpServer::start() {
    Impl& s = *impl_;
    s.accept();
    s.sweep();
    for (auto& l : s.loops) s.leaderless.push_back(l.get());
    // A thread for each handler that may block, and one to lead each loop.
    const int count = std::max(1, s.limits.workers) + static_cast<int>(s.loops.size());
    for (int i = 1; i <= count; ++i) {
        s.threads.emplace_back([impl = impl_, i] { impl->lead(i); });
    }
    s.threads.emplace_back([impl = impl_] { impl->watch(); });
}

bool HttpServer::stop(std::chrono::milliseconds limit) {
    Impl& s = *impl_;
    if (s.stopping.exchange(true)) return true;
    asio::post(s.acceptor.get_executor(), [impl = impl_] {
        error_code ignored;
        impl->acceptor.close(ignored);
        impl->sweepTimer.cancel();
    });
    std::vector<std::shared_ptr<Impl::Connection>> open;
    {
        std::lock_guard lock(s.mu);
        for (const auto& w : s.connections) {
            if (auto c = w.lock()) open.push_back(std::move(c));
        }
    }
    for (auto& c : open) asio::post(c->executor(), [c] { c->stop(); });
    open.clear();

    std::unique_lock lock(s.mu);
    if (!s.drained.wait_for(lock, limit, [&] { return s.live == 0; })) {
        // The threads end by themselves once the last connection has closed;
        // the state they use is theirs (shared) until then.
        for (auto& t : s.threads) t.detach();
        s.threads.clear();
        return false;
    }
    s.release();
    lock.unlock();
    // Not ioc.stop(): the pending accept and sweep must run to their end, or
    // the references they hold to this state would never be released.
    for (auto& t : s.threads) t.join();
    s.threads.clear();
    return true;
}

}  // namespace sd::net
