#pragma once
// How far the long work of the program has got (a copy on request, a
// restore; any other kind of job reports the same way), for the screens that
// wait on it. One job is shown at a time, the one started last; each is a
// list of steps in order, each with
// a stage name shown to the user and its share of the whole, told how much of
// itself is done in units of its own (bytes, pages). The percent never goes
// down while a job runs and is 100 when it has succeeded.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace sd::util {

// Told how much of one step is done: done of total units.
using StepReport = std::function<void(std::int64_t done, std::int64_t total)>;

class Progress {
public:
    struct Step {
        std::string stage;
        int weight;  // its share of the whole, against the other steps' weights
    };
    struct Snapshot {
        bool running = false;
        std::string kind;
        std::string stage;
        int percent = 0;
    };

    // A job from construction to destruction. A job started while another
    // is shown takes its place; the other one's reports are ignored then.
    class Job {
    public:
        // owner: who may follow the job without the usual checks (a session token), or empty.
        Job(Progress& p, std::string kind, std::vector<Step> steps, std::string owner = "");
        ~Job();
        Job(const Job&) = delete;
        Job& operator=(const Job&) = delete;
        // The report of step i (its stage begins with its first report).
        StepReport step(std::size_t i);
        // The work succeeded: 100 percent.
        void done();

    private:
        Progress& p_;
        std::uint64_t id_;
    };

    Snapshot snapshot() const;
    // True while a job runs whose owner is this non-empty token.
    bool ownedBy(const std::string& token) const;

private:
    void report(std::uint64_t job, std::size_t step, std::int64_t done, std::int64_t total);

    mutable std::mutex mu_;
    std::uint64_t job_ = 0;  // the job shown
    Snapshot now_;
    std::vector<Step> steps_;
    std::string owner_;
    int totalWeight_ = 0;
};

}  // namespace sd::util
