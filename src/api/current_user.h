#pragma once
// The account behind an authenticated request, read afresh from sys_user on
// every request, and the class scope that limits a teacher to its class.
#include <cstdint>
#include <string>

namespace sd::api {

struct currentUser {
    std::int64_t ID = 0;
    std::string Username;
    std::string RealName;
    std::string Role;
    std::int64_t ClassID = 0;  // 0: no class

    bool IsPrincipal() const { return Role == "principal"; }
};

// "园长" for the principal, "老师" for every other role.
std::string roleLabel(const std::string& role);

struct ClassScope {
    std::int64_t classID = 0;  // 0 with allowed: all classes
    bool allowed = false;
};

// Settles the class of a class-filtered list or roster: the principal gets
// what it asked for (0 = all); a teacher gets its own class and is refused
// any other; a teacher without a class, or no user, is refused.
ClassScope classScope(const currentUser* user, std::int64_t requestedClassID);

}  // namespace sd::api
