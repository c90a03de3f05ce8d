#pragma once
// What the server's threads share: the event loops with their leads, the
// handlers' slots and the set of open connections. Private to src/net; the
// lock rules are stated on the members and checked by Clang's analysis.
//
// Locks are taken in this order, never the other way round:
//   watchMu → Loop::mu → leadMu     (the watch takes a loop's lead away)
//   mu → leadMu, mu → watchMu       (the last connection's end releases the threads)
// jobsMu is taken alone.
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "net/http_server.h"
#include "util/mutex.h"

namespace sd::net {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

// Each loop is led by one thread at a time, which also runs the handlers of
// its connections: answering a request wakes no other thread. A handler that
// runs longer than kTakeOver costs its thread the lead: a waiting thread
// takes the loop over, so the loop's other connections wait no longer than
// that, and the handler's thread waits to lead again once it is done. A
// request expected to run long is handed to a waiting thread at once
// instead: it is the one that waits for that thread to wake, not the loop.
constexpr auto kTakeOver = std::chrono::milliseconds(2);
constexpr auto kWatchTick = std::chrono::milliseconds(1);

struct Loop {
    asio::io_context ioc;
    asio::executor_work_guard<asio::io_context::executor_type> keep{ioc.get_executor()};
    util::Mutex mu;  // the lead's changes and handlerSince
    // The leading thread's ticket; 0: none. Changed only under mu; the
    // leader itself reads it without the lock to learn it has lost the lead.
    std::atomic<int> leader{0};
    Clock::time_point handlerSince GUARDED_BY(mu){};  // when the leader entered a handler
    std::atomic<std::uint64_t> handlers{0};           // entered so far: the watch sees a busy loop
};

struct HttpServer::Impl : std::enable_shared_from_this<HttpServer::Impl> {
    Impl(Limits l, Handler h, RefusalHandler r, LongPredictor p)
        : limits(l),
          handler(std::move(h)),
          refuse(std::move(r)),
          expectLong(std::move(p)),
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

    // On the acceptor's strand.
    void accept();
    void sweep() EXCLUDES(mu);
    void add(const std::shared_ptr<Connection>& c) EXCLUDES(mu);
    void remove() EXCLUDES(mu);
    void release() REQUIRES(mu) EXCLUDES(leadMu, watchMu);

    void lead(int ticket) EXCLUDES(leadMu);
    void handOver(Loop& l) EXCLUDES(leadMu);
    void watch() EXCLUDES(watchMu);
    bool watchScan(std::vector<std::uint64_t>& seen) REQUIRES(watchMu);
    void enter(Loop& l) EXCLUDES(watchMu);
    void leave(Loop& l);
    void respond(std::shared_ptr<Connection> c) EXCLUDES(jobsMu);
    void respondWithSlot(std::shared_ptr<Connection> c) EXCLUDES(jobsMu, leadMu);
    void respondLong(std::shared_ptr<Connection> c) EXCLUDES(jobsMu);
    void releaseSlot() EXCLUDES(jobsMu);

    const Limits limits;
    const Handler handler;
    const RefusalHandler refuse;
    const LongPredictor expectLong;
    std::vector<std::unique_ptr<Loop>> loops;  // fixed once made
    std::size_t nextLoop = 0;                  // the loop of the next accepted connection; on the acceptor's strand
    tcp::acceptor acceptor;                    // and the sweep: on the first loop
    asio::steady_timer sweepTimer;
    std::vector<std::thread> threads;  // started and ended by the owner's calls only
    std::atomic<bool> stopping{false};
    std::atomic<bool> released{false};

    util::Mutex leadMu;
    util::CondVar leadReady;
    std::deque<Loop*> leaderless GUARDED_BY(leadMu);
    // Requests expected to run long, each holding a slot, for the threads
    // that wait for a lead to run off their loops.
    std::deque<std::shared_ptr<Connection>> longJobs GUARDED_BY(leadMu);
    bool quit GUARDED_BY(leadMu) = false;

    util::Mutex watchMu;
    util::CondVar watchWake;
    std::atomic<bool> watchAsleep{false};  // set under watchMu; read without it by enter()
    bool watchQuit GUARDED_BY(watchMu) = false;

    // At most `workers` handlers run at once, so that while that many block
    // (on the database, for one) there are threads left to lead every loop.
    util::Mutex jobsMu;
    int running GUARDED_BY(jobsMu) = 0;
    std::deque<std::shared_ptr<Connection>> waiting GUARDED_BY(jobsMu);

    util::Mutex mu;
    util::CondVar drained;
    std::set<std::weak_ptr<Connection>, std::owner_less<std::weak_ptr<Connection>>> connections GUARDED_BY(mu);
    std::size_t live GUARDED_BY(mu) = 0;
};

}  // namespace sd::net
