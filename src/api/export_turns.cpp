/*
 * Numbers the arrivals under one mutex; a Turn's constructor blocks until its number is next and a
 * place is free, and its destructor gives the place back.
 */
#include "api/export_turns.h"

namespace sd::api {

ExportTurns::Turn::Turn(ExportTurns& t) : t_(t) {
    std::unique_lock lock(t_.mu_);
    const std::uint64_t ticket = t_.nextTicket_++;
    t_.cv_.wait(lock, [&] { return ticket == t_.nextToRun_ && t_.running_ < t_.atOnce_; });
    ++t_.nextToRun_;
    ++t_.running_;
    t_.cv_.notify_all();  // the next ticket may run too
}

ExportTurns::Turn::~Turn() {
    std::lock_guard lock(t_.mu_);
    --t_.running_;
    t_.cv_.notify_all();
}

int ExportTurns::running() {
    std::lock_guard lock(mu_);
    return running_;
}

int ExportTurns::waiting() {
    std::lock_guard lock(mu_);
    // Tickets handed out but not started: nextTicket_ 5 and nextToRun_ 3 give 2.
    return static_cast<int>(nextTicket_ - nextToRun_);
}

}  // namespace sd::api
