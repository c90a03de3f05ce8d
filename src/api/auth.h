#pragma once
// Login with its failure lock, logout, the profile and the own password
// change; the account lookups those need.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/current_user.h"
#include "api/route.h"
#include "store/database.h"

namespace sd::api {

// The account as the client sees it (login and profile replies).
nlohmann::json toUserInfo(const currentUser& user);

// What login needs of a live sys_user row.
struct LoginAccount {
    currentUser user;
    std::string passwordHash;
    std::int64_t status = 0;
    std::string lockedUntil;  // as stored; may be empty or not a time at all
};

// What one wrong password did to the account.
enum class LoginFailure {
    Counted,        // below the limit
    Locked,         // this failure was the fifth: the lock is set now
    AlreadyLocked,  // a concurrent failure locked the account first; nothing written
};

// The live account of a login name (exact, case-sensitive).
std::optional<LoginAccount> queryLoginAccount(store::Executor& db, const std::string& username);
// Counts one wrong password in a single statement and sets the lock at the
// fifth. lockedUntilSeen is the value the lock check passed: a lock set since
// then by a concurrent failure is left alone.
LoginFailure recordLoginFailure(store::Executor& db, std::int64_t userID, const std::string& lockedUntilSeen);
// Clears the failure count and the lock after a right password; false
// (nothing written) when a concurrent failure has locked the account.
bool clearLoginFailures(store::Executor& db, std::int64_t userID, const std::string& lockedUntilSeen);
std::optional<std::string> queryPasswordHash(store::Executor& db, std::int64_t userID);
void updatePasswordHash(store::Executor& db, std::int64_t userID, const std::string& hash);

std::vector<Route> authRoutes();

}  // namespace sd::api
