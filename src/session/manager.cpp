/*
 * Maps random tokens to accounts, with one mutex guarding every access to the map. Expiry is
 * checked lazily: Get removes a stale entry when its token is presented, and a login never extends
 * its time.
 */
#include "session/manager.h"

#include "util/crypto.h"

namespace sd::session {

std::string Manager::Create(std::int64_t userID) {
    std::string token = util::randomHex(24);
    const auto expireAt = util::now() + kSessionLifetime;
    std::lock_guard lock(mu_);
    items_[token] = {userID, expireAt};
    return token;
}

bool Manager::Get(const std::string& token, std::int64_t& userID) {
    if (token.empty()) return false;
    std::lock_guard lock(mu_);
    auto it = items_.find(token);
    if (it == items_.end()) return false;
    // Strictly less: a token still counts at the exact instant of expireAt.
    if (it->second.expireAt < util::now()) {
        items_.erase(it);
        return false;
    }
    userID = it->second.userID;
    return true;
}

void Manager::Delete(const std::string& token) {
    std::lock_guard lock(mu_);
    items_.erase(token);
}

void Manager::Clear() {
    std::lock_guard lock(mu_);
    items_.clear();
}

}  // namespace sd::session
