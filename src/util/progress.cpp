/*
 * Turns the step reports of a job into one percent: the weight of the steps before, plus the done
 * part of the current one, over the total weight. A job takes a new number when it is built, and
 * its reports, done() and destructor act only while that number is still the current one, so a
 * replaced job cannot disturb its successor. One mutex guards the state they share.
 */
#include "util/progress.h"

#include <algorithm>

namespace sd::util {

Progress::Job::Job(Progress& p, std::string kind, std::vector<Step> steps, std::string owner) : p_(p) {
    // An empty list becomes one step of weight 1 named after the kind, so front() and back() have
    // an element to read.
    if (steps.empty()) steps.push_back({kind, 1});
    std::lock_guard lock(p_.mu_);
    id_ = ++p_.job_;
    p_.steps_ = std::move(steps);
    p_.totalWeight_ = 0;
    for (const Step& s : p_.steps_) p_.totalWeight_ += std::max(s.weight, 0);
    p_.owner_ = std::move(owner);
    p_.now_ = Snapshot{true, std::move(kind), p_.steps_.front().stage, 0};
}

Progress::Job::~Job() {
    std::lock_guard lock(p_.mu_);
    if (p_.job_ != id_) return;
    p_.now_.running = false;
    p_.owner_.clear();
}

StepReport Progress::Job::step(std::size_t i) {
    return [&p = p_, id = id_, i](std::int64_t done, std::int64_t total) { p.report(id, i, done, total); };
}

void Progress::Job::done() {
    std::lock_guard lock(p_.mu_);
    if (p_.job_ != id_) return;
    p_.now_.stage = p_.steps_.back().stage;
    p_.now_.percent = 100;
}

void Progress::report(std::uint64_t job, std::size_t step, std::int64_t done, std::int64_t total) {
    std::lock_guard lock(mu_);
    if (job != job_ || !now_.running || step >= steps_.size()) return;
    double before = 0;
    for (std::size_t i = 0; i < step; ++i) before += std::max(steps_[i].weight, 0);
    const double part = total > 0 ? std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0) : 0;
    // With weights 1 and 3, half of the second step gives (1 + 0.5 * 3) / 4 = 0.625, shown as 62.
    const double whole = totalWeight_ > 0 ? (before + part * std::max(steps_[step].weight, 0)) / totalWeight_ : 0;
    // Below 100 until done(): the end of the last step is not yet the job's.
    const int percent = std::min(99, static_cast<int>(whole * 100));
    if (percent < now_.percent) return;  // a late report of an earlier step
    now_.stage = steps_[step].stage;
    now_.percent = percent;
}

Progress::Snapshot Progress::snapshot() const {
    std::lock_guard lock(mu_);
    return now_;
}

bool Progress::ownedBy(const std::string& token) const {
    std::lock_guard lock(mu_);
    return now_.running && !token.empty() && token == owner_;
}

}  // namespace sd::util
