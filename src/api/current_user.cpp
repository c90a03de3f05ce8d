/*
 * Words the role for display and settles which class a request may read, where a default
 * ClassScope, with allowed false, means refusal.
 */
#include "api/current_user.h"

namespace sd::api {

std::string roleLabel(const std::string& role) { return role == "principal" ? "园长" : "老师"; }

ClassScope classScope(const currentUser* user, std::int64_t requested) {
    if (!user) return {};
    if (user->IsPrincipal()) return {requested > 0 ? requested : 0, true};
    if (user->ClassID == 0) return {};
    if (requested == 0 || requested == user->ClassID) return {user->ClassID, true};
    return {};
}

}  // namespace sd::api
