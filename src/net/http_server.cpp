#include "net/http_server.h"

#include <boost/asio/post.hpp>

#include "net/connection.h"
#include "net/server_state.h"

namespace sd::net {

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

thread_local int tlsTicket = 0;  // this thread's number among those that lead loops

void HttpServer::Impl::sweep() {
    sweepTimer.expires_after(std::chrono::milliseconds(100));
    sweepTimer.async_wait([self = shared_from_this()](error_code ec) {
        if (ec || self->stopping) return;
        const auto now = Clock::now();
        std::vector<std::shared_ptr<Connection>> late;
        {
            util::MutexLock lock(self->mu);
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
    acceptor.async_accept(
        asio::make_strand(loop.ioc), [self = shared_from_this(), &loop](error_code ec, tcp::socket socket) {
            if (self->stopping || !self->acceptor.is_open()) return;
            if (ec) {
                // Out of descriptors, for one: try again shortly rather than spin.
                auto timer =
                    std::make_shared<asio::steady_timer>(self->acceptor.get_executor(), std::chrono::milliseconds(50));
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
        std::shared_ptr<Connection> job;
        {
            util::MutexLock lock(leadMu);
            while (!quit && leaderless.empty() && longJobs.empty()) leadReady.wait(leadMu);
            if (!leaderless.empty()) {
                l = leaderless.front();
                leaderless.pop_front();
            } else if (!longJobs.empty()) {
                job = std::move(longJobs.front());
                longJobs.pop_front();
            } else {
                return;
            }
        }
        if (job) {
            respondLong(std::move(job));
            continue;
        }
        {
            util::MutexLock lock(l->mu);
            l->leader = ticket;
            l->handlerSince = {};
        }
        while (l->leader.load(std::memory_order_relaxed) == ticket && l->ioc.run_one() > 0) {}
    }
}

void HttpServer::Impl::handOver(Loop& l) {
    {
        util::MutexLock lock(leadMu);
        leaderless.push_back(&l);
    }
    leadReady.notifyOne();
}

// Takes the lead from a thread that has been inside a handler too long. Ticks
// while handlers run, and sleeps once the server has been idle a while.
void HttpServer::Impl::watch() {
    std::vector<std::uint64_t> seen(loops.size());
    int idleTicks = 0;
    util::MutexLock lock(watchMu);
    while (!watchQuit) {
        idleTicks = watchScan(seen) ? 0 : idleTicks + 1;
        if (idleTicks < 100) {
            watchWake.waitUntil(watchMu, Clock::now() + kWatchTick);
            continue;
        }
        watchAsleep = true;
        if (watchScan(seen)) {  // a handler entered while it decided
            watchAsleep = false;
            idleTicks = 0;
            continue;
        }
        while (!watchQuit && watchAsleep) watchWake.wait(watchMu);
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
        util::MutexLock loopLock(l.mu);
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
        util::MutexLock lock(l.mu);
        if (l.leader != tlsTicket) return;  // led by another already: nothing waits for this thread
        l.handlerSince = Clock::now();
    }
    if (watchAsleep.load()) {
        util::MutexLock lock(watchMu);
        watchAsleep = false;
        watchWake.notifyOne();
    }
}

void HttpServer::Impl::leave(Loop& l) {
    util::MutexLock lock(l.mu);
    if (l.leader == tlsTicket) l.handlerSince = {};
}

// On c's strand: answers now, or once a slot is free.
void HttpServer::Impl::respond(std::shared_ptr<Connection> c) {
    {
        util::MutexLock lock(jobsMu);
        if (running >= std::max(1, limits.workers)) {
            waiting.push_back(std::move(c));
            return;
        }
        ++running;
    }
    respondWithSlot(std::move(c));
}

// On c's strand, holding a slot: runs the handler here, or hands a request
// expected to run long to a thread waiting for a lead.
void HttpServer::Impl::respondWithSlot(std::shared_ptr<Connection> c) {
    if (expectLong && expectLong(c->request())) {
        {
            util::MutexLock lock(leadMu);
            longJobs.push_back(std::move(c));
        }
        leadReady.notifyOne();
        return;
    }
    Loop& l = c->loop();
    enter(l);
    c->respond();
    leave(l);
    c.reset();
    releaseSlot();
}

// Off c's strand: nothing else of c runs while its request is in a handler.
// The reply is sent on the strand.
void HttpServer::Impl::respondLong(std::shared_ptr<Connection> c) {
    c->runHandler();
    auto ex = c->executor();
    asio::post(ex, [c = std::move(c)] { c->sendReply(); });
    releaseSlot();
}

// Hands the slot on to the next waiting connection, if any.
void HttpServer::Impl::releaseSlot() {
    util::MutexLock lock(jobsMu);
    if (waiting.empty()) {
        --running;
        return;
    }
    std::shared_ptr<Connection> next = std::move(waiting.front());
    waiting.pop_front();
    auto ex = next->executor();
    asio::post(
        ex, [self = shared_from_this(), next = std::move(next)]() mutable { self->respondWithSlot(std::move(next)); });
}

void HttpServer::Impl::add(const std::shared_ptr<Connection>& c) {
    util::MutexLock lock(mu);
    connections.insert(c);
    ++live;
}

void HttpServer::Impl::remove() {
    util::MutexLock lock(mu);
    std::erase_if(connections, [](const auto& w) { return w.expired(); });
    if (--live == 0) {
        drained.notifyAll();
        if (stopping) release();
    }
}

// The threads end once the loops have run out of work.
void HttpServer::Impl::release() {
    if (released.exchange(true)) return;
    for (auto& l : loops) l->keep.reset();
    {
        util::MutexLock lock(leadMu);
        quit = true;
    }
    leadReady.notifyAll();
    {
        util::MutexLock lock(watchMu);
        watchQuit = true;
    }
    watchWake.notifyAll();
}

HttpServer::HttpServer(Limits limits, Handler handler, RefusalHandler refuse, LongPredictor expectLong)
    : impl_(std::make_shared<Impl>(limits, std::move(handler), std::move(refuse), std::move(expectLong))) {}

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
    {
        util::MutexLock lock(s.leadMu);
        for (auto& l : s.loops) s.leaderless.push_back(l.get());
    }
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
        util::MutexLock lock(s.mu);
        for (const auto& w : s.connections) {
            if (auto c = w.lock()) open.push_back(std::move(c));
        }
    }
    for (auto& c : open) asio::post(c->executor(), [c] { c->stop(); });
    open.clear();

    {
        util::MutexLock lock(s.mu);
        const auto until = Clock::now() + limit;
        while (s.live != 0 && s.drained.waitUntil(s.mu, until)) {}
        if (s.live != 0) {
            // The threads end by themselves once the last connection has
            // closed; the state they use is theirs (shared) until then.
            for (auto& t : s.threads) t.detach();
            s.threads.clear();
            return false;
        }
        s.release();
    }
    // Not ioc.stop(): the pending accept and sweep must run to their end, or
    // the references they hold to this state would never be released.
    for (auto& t : s.threads) t.join();
    s.threads.clear();
    return true;
}

}  // namespace sd::net
