#pragma once
// The kindergarten's own name, address and phone, kept as settings: every
// printout carries them, and a printout needs the name first.
#include <string>
#include <vector>

#include "api/route.h"
#include "store/database.h"

namespace sd::api {

struct KindergartenInfo {
    std::string name, address, phone;
};
KindergartenInfo kindergartenInfo(store::Executor& db);

// The refusal of a printout while the name is not set.
inline constexpr const char* kKindergartenNameMissing = "请先在用户管理的园所信息中填写园所名称";

std::vector<Route> kindergartenRoutes();

}  // namespace sd::api
