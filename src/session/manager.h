#pragma once
// Live login sessions, in memory only: a restart ends every session. A token
// lives 24 hours from login, whether used or not.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "util/clock.h"

namespace sd::session {

constexpr std::chrono::hours kSessionLifetime{24};

class Manager {
public:
    // A new token (24 secure random bytes as 48 hex digits) for the account.
    std::string Create(std::int64_t userID);
    // The account of a live token; an expired token is removed and not found.
    bool Get(const std::string& token, std::int64_t& userID);
    void Delete(const std::string& token);
    // Ends every session (the accounts they named may be gone).
    void Clear();

private:
    struct sessionItem {
        std::int64_t userID;
        util::TimePoint expireAt;
    };
    std::mutex mu_;
    std::unordered_map<std::string, sessionItem> items_;
};

}  // namespace sd::session
