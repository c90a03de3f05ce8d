#pragma once
// HTTP/1.1 for the local API. A few event loops read and write every
// connection, so idle, slow or pipelining clients hold no thread. The thread
// that leads a loop also runs the handlers of its requests, and hands the
// loop to another thread when one runs long. Requests and replies are
// cpp-httplib's types, so handlers and tests do not depend on this layer.
#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace sd::net {

// Why the layer answered a request itself, before any handler saw it.
enum class Refusal {
    Malformed,       // 400
    Timeout,         // 408: the head or the body did not arrive in time
    BodyTooLarge,    // 413
    URLTooLong,      // 414
    HeaderTooLarge,  // 431: a header line, the whole head or the number of lines
};
int statusOf(Refusal r);

struct Limits {
    int workers = 32;   // handlers that may run at once
    int ioThreads = 0;  // event loops, each led by one thread at a time; 0: by the cores (2 to 4)
    std::size_t maxURL = 8192;
    std::size_t maxHeaderLine = 8192;
    std::size_t maxHeaderBytes = 64 * 1024;  // request line and header lines together
    std::size_t maxHeaderCount = 100;
    std::size_t maxBody = 8 * 1024 * 1024;
    std::chrono::milliseconds idle{5000};         // a kept connection waiting for its next request
    std::chrono::milliseconds headerTime{10000};  // from a request's first byte to the end of its head
    std::chrono::milliseconds bodyTime{60000};
    std::chrono::milliseconds writeTime{60000};
};

class HttpServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
    // req holds what was read before the refusal, possibly nothing. The
    // connection is closed after this reply.
    using RefusalHandler = std::function<void(Refusal, const httplib::Request& req, httplib::Response&)>;

    // Whether a request is expected to run long (its kind's recent requests
    // did). Called on the event loop with the complete request; must be quick.
    using LongPredictor = std::function<bool(const httplib::Request&)>;

    // A request expectLong names runs on a thread of its own rather than on
    // its loop's leading thread, so the loop goes on serving its other
    // connections meanwhile; its reply goes back through the loop.
    HttpServer(Limits limits, Handler handler, RefusalHandler refuse, LongPredictor expectLong = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Listens on host:port (0: a free port) with SO_REUSEADDR only (on
    // Windows SO_EXCLUSIVEADDRUSE), so that a taken port fails. Returns the bound port, or 0 with error set.
    int bind(const std::string& host, int port, std::string& error);
    // Serves on the bound socket; returns at once.
    void start();
    // Stops accepting and closes every connection that is not inside a
    // handler; those finish their reply and close. Waits at most limit for
    // them; false when some are still running (this object must then
    // outlive them).
    bool stop(std::chrono::milliseconds limit);

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace sd::net
