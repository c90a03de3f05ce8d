#pragma once
// The operation log's side structures for a file that already held entries
// when they were added: the trigram index, the tallies and texts, and the
// indexes on sys_log beyond the day index. The schema script makes them
// empty at once and marks how far down they reach (a low-water id in
// sys_config); this fills them in the background, newest entries first, one
// short write transaction per chunk, so the program listens at once and a
// restart goes on where the last run stopped. Until a structure is complete
// the log list answers with the plain form of its filters.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "store/database.h"

namespace sd::store {

struct LogIndexState {
    bool textReady = false;      // sys_log_text covers every entry
    bool tallyReady = false;     // the tallies, texts and pairs cover every live entry
    bool useReady = false;       // sys_log_use covers every live entry
    bool moduleIndex = false;    // idx_log_module
    bool usernameIndex = false;  // idx_log_username
};
LogIndexState logIndexState(Executor& db);

// Entries per write transaction.
constexpr std::int64_t kLogIndexChunk = 4000;

// Fills chunk after chunk until every structure is complete (true) or *stop
// is set (false); maxChunks > 0 stops after that many (tests).
bool buildLogIndexes(Database& db, const std::atomic<bool>* stop = nullptr, std::int64_t chunk = kLogIndexChunk,
                     int maxChunks = 0);

// Empties the side structures of a copy and marks them as covering none of
// its entries, so that the copy holds its records only; a restore or a start
// fills them again from the entries. Not for the live file.
void leaveOutLogIndexes(Executor& db);

// buildLogIndexes on a thread of its own, once the API listens; it looks
// again every `every` (a restored older copy brings empty structures with
// it) and fills whatever is incomplete.
class LogIndexer {
public:
    explicit LogIndexer(Database& db, std::chrono::milliseconds every = std::chrono::seconds(5))
        : db_(db), every_(every) {}
    ~LogIndexer() { stop(); }
    LogIndexer(const LogIndexer&) = delete;
    LogIndexer& operator=(const LogIndexer&) = delete;

    // A failure is passed to onError (not when stop() cut it short) and
    // tried again later; the next start goes on from where it stopped.
    void start(std::function<void(const std::string& cause)> onError);
    // Asks it to stop after the chunk under way (closing the database cuts a
    // long step short); stop() also waits for it.
    void requestStop();
    void stop();

private:
    Database& db_;
    const std::chrono::milliseconds every_;
    std::atomic<bool> stop_{false};
    std::mutex mu_;
    std::condition_variable wake_;
    std::thread thread_;
};

}  // namespace sd::store
