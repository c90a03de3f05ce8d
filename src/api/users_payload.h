#pragma once
// The bodies of a new account and a password reset, as decoded by
// readPayload (and the fuzz targets).
#include <cstdint>
#include <string>

#include "api/password_rule.h"
#include "api/read_payload.h"
#include "api/vocab.h"
#include "util/text.h"

namespace sd::api {

struct userPayload {
    std::string username, password, real_name, role;
    std::int64_t class_id = 0;

    template <class F>
    void fields(F& f) {
        f("username", username);
        f("password", password);
        f("real_name", real_name);
        f("role", role);
        f("class_id", class_id);
    }

    void normalize() {
        username = util::trim(username);
        real_name = util::trim(real_name);
        role = util::trim(role);
    }

    // The field rules in order; the class and name checks need the database.
    std::string validate() const {
        if (holdsNul(password)) return kMalformedInput;
        if (!vocab::isLoginName(username)) return "账号需为 3—20 位字母、数字或下划线";
        const std::size_t nameLength = util::utf8Length(real_name);
        if (nameLength < 2 || nameLength > 20) return "姓名需为 2—20 个字符";
        if (!acceptablePassword(password)) return "初始密码长度需为 6—64 位";
        if (role != "principal" && role != "teacher") return "请选择正确的角色";
        return "";
    }
};

struct resetPasswordRequest {
    std::string new_password;

    template <class F>
    void fields(F& f) {
        f("new_password", new_password);
    }

    std::string validate() const {
        if (holdsNul(new_password)) return kMalformedInput;
        return acceptablePassword(new_password) ? "" : "新密码长度需为 6—64 位";
    }
};

}  // namespace sd::api
