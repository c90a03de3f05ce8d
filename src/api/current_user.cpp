/*
 * Maps an account's role to its label and to its class scope, where a default ClassScope, with
 * allowed false, is the refusal.
 */
#include "api/current_user.h"

namespace sd::api {

std::string roleLabel(const std::string& role) { return role == "principal" ? "园长" : "老师"; }

ClassScope classScope(const currentUser* user, std::int64_t requested) {
    if (!user) return {};
    if (user->IsPrincipal()) return {.classID = requested > 0 ? requested : 0, .allowed = true};
    if (user->ClassID == 0) return {};
    // A requested 0 means the teacher's own class.
    if (requested == 0 || requested == user->ClassID) return {.classID = user->ClassID, .allowed = true};
    return {};
}

}  // namespace sd::api
