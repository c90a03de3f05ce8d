#pragma once
// Requests hold a share of the gate while they run; a restore closes it: it
// waits for the requests under way to end, holds new ones back, replaces the
// database and opens it again. So a request sees the database before the
// restore or after it, never part of each. A closing gate lets no new share
// in, so a steady stream of requests cannot keep it open.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace sd::api {

class RequestGate {
public:
    class Share {
    public:
        explicit Share(RequestGate& g) : g_(g) {
            std::unique_lock lock(g_.mu_);
            g_.cv_.wait(lock, [this] { return !g_.closed_; });
            ++g_.shares_;
        }
        ~Share() {
            std::lock_guard lock(g_.mu_);
            if (--g_.shares_ == 0 && g_.closed_) g_.cv_.notify_all();  // only a closing gate waits for it
        }
        Share(const Share&) = delete;
        Share& operator=(const Share&) = delete;

    private:
        RequestGate& g_;
    };

    // Closed for the life of the object, when closing succeeded.
    class Closed {
    public:
        explicit Closed(RequestGate& g, std::chrono::milliseconds limit) : g_(g) {
            std::unique_lock lock(g_.mu_);
            g_.cv_.wait(lock, [this] { return !g_.closed_; });
            g_.closed_ = true;
            ok_ = g_.cv_.wait_for(lock, limit, [this] { return g_.shares_ == 0; });
            if (!ok_) {
                g_.closed_ = false;
                g_.cv_.notify_all();
            }
        }
        ~Closed() {
            if (!ok_) return;
            std::lock_guard lock(g_.mu_);
            g_.closed_ = false;
            g_.cv_.notify_all();
        }
        Closed(const Closed&) = delete;
        Closed& operator=(const Closed&) = delete;
        // False when the requests under way did not end within the limit;
        // the gate is open again then.
        explicit operator bool() const { return ok_; }

    private:
        RequestGate& g_;
        bool ok_ = false;
    };

private:
    std::mutex mu_;
    std::condition_variable cv_;
    int shares_ = 0;
    bool closed_ = false;
};

}  // namespace sd::api
