#pragma once
// Accounts as the login, profile and password endpoints see them.
#include <nlohmann/json.hpp>

#include <string>

#include "api/current_user.h"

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

}  // namespace sd::api
