#pragma once
// A mutex, its scoped lock and a condition variable that Clang's thread-safety
// analysis understands (std::mutex in libstdc++ carries no annotations). Used
// where lock rules are stated with GUARDED_BY and REQUIRES.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "util/thread_annotations.h"

namespace sd::util {

class CAPABILITY("mutex") Mutex {
public:
    void lock() ACQUIRE() { mu_.lock(); }
    void unlock() RELEASE() { mu_.unlock(); }

private:
    std::mutex mu_;
};

// Holds mu for its scope.
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mu) ACQUIRE(mu) : mu_(mu) { mu_.lock(); }
    ~MutexLock() RELEASE() { mu_.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& mu_;
};

// Waits release mu while they sleep and hold it again when they return;
// callers test their condition in a loop, where the analysis sees the lock.
class CondVar {
public:
    void wait(Mutex& mu) REQUIRES(mu) { cv_.wait(mu); }
    // False once the deadline has passed.
    template <class Clock, class Duration>
    bool waitUntil(Mutex& mu, const std::chrono::time_point<Clock, Duration>& deadline) REQUIRES(mu) {
        return cv_.wait_until(mu, deadline) == std::cv_status::no_timeout;
    }
    void notifyOne() { cv_.notify_one(); }
    void notifyAll() { cv_.notify_all(); }

private:
    std::condition_variable_any cv_;
};

}  // namespace sd::util
