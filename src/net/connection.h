#pragma once
// One client connection of the HTTP server: reads a request, hands it to a
// handler's slot, writes the reply, and either waits for the next request or
// closes. Everything it does, its handler too, runs on its strand, so its own
// members need no lock; only its deadline is read by the sweep on another
// thread (an atomic). A handler expected to run long runs off the strand,
// while nothing else of the connection runs. Private to src/net.
#include <httplib.h>

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "net/request_parser.h"
#include "net/server_state.h"

namespace sd::net {

class HttpServer::Impl::Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(std::shared_ptr<Impl> server, Loop& loop, tcp::socket socket)
        : server_(std::move(server)), loop_(loop), socket_(std::move(socket)) {}
    ~Connection() { server_->remove(); }

    tcp::socket::executor_type executor() { return socket_.get_executor(); }
    Loop& loop() { return loop_; }

    // On the strand, once accepted.
    void start();
    // On the strand: a connection waiting for a request closes now; one
    // inside a handler closes after its reply.
    void stop();
    // Read by the sweep on another thread; a request that has run out of time
    // is then cancelled on the strand (onOverdue).
    bool overdue(Clock::time_point now) const;
    void onOverdue();
    // On the strand, holding one of the handlers' slots. The reply is sent at
    // once; what the socket does not take goes on asynchronously.
    void respond();
    // The same in two parts: the handler, on a thread of its own while no
    // other part of the connection runs (it is busy: nothing is being read
    // and stop() leaves it be), then on the strand the reply.
    void runHandler();
    void sendReply();
    const httplib::Request& request() const { return req_; }

private:
    // Reading a request: wait for its first bytes, the head, the body.
    void nextRequest();
    void readHead();
    void onHead();
    void readBody();
    // Reading the request failed: the peer left, took too long or sent what
    // the limits refuse.
    void failed(error_code ec);
    // The head is parsed only once complete, so a head over the limit is
    // told apart by its first line.
    bool requestLineTooLong() const;
    // The request is complete: on to a handler's slot.
    void handle();

    // Answering it.
    void prepareReply();
    // Sends without waiting; the bytes sent, or total_ + 1 when the socket failed.
    std::size_t sendNow();
    void sendRest(std::size_t sent);
    void finish(error_code ec);

    // Ending: linger sends what is left and then closes without a reset,
    // which would discard the reply while the client's unread bytes wait.
    void linger();
    void drain();
    void close();

    // Deadlines are checked by one sweep for all connections: arming a timer
    // per phase of every request cost more than the request itself.
    void deadline(std::chrono::milliseconds after);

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

}  // namespace sd::net
