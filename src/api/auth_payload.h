#pragma once
// The bodies of the log-in and the own password change, as decoded by
// readPayload (and the fuzz targets).
#include <string>

#include "api/password_rule.h"
#include "api/read_payload.h"

namespace sd::api {

struct loginRequest {
    std::string username, password;
    template <class F>
    void fields(F& f) {
        f("username", username);
        f("password", password);
    }
};

struct changePasswordRequest {
    std::string old_password, new_password;
    template <class F>
    void fields(F& f) {
        f("old_password", old_password);
        f("new_password", new_password);
    }
    std::string validate() const {
        if (holdsNul(new_password)) return kMalformedInput;
        if (old_password.empty() || new_password.empty()) return "请填写原密码与新密码";
        if (!acceptablePassword(new_password)) return "新密码长度需为 6—64 位";
        return "";
    }
};

}  // namespace sd::api
