#pragma once
// Exports take turns: a few build their workbooks at once and the others
// wait, in the order they came. An export holds a database reader for as
// long as it reads its list and a workbook while it writes one; forty at
// once held every reader of the pool (a short list read waited seconds) and
// grew the process by 240 MB. With two at a time, two readers stay free
// for everyone else.
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace sd::api {

constexpr int kExportsAtOnce = 2;

class ExportTurns {
public:
    explicit ExportTurns(int atOnce = kExportsAtOnce) : atOnce_(atOnce) {}

    // Held while one export runs: waits for its turn.
    class Turn {
    public:
        explicit Turn(ExportTurns& t);
        ~Turn();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

    private:
        ExportTurns& t_;
    };

    int running();
    int waiting();

private:
    const int atOnce_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::uint64_t nextTicket_ = 0;  // handed to the next export that comes
    std::uint64_t nextToRun_ = 0;   // the ticket whose turn comes next
    int running_ = 0;
};

}  // namespace sd::api
