#pragma once
// The one length rule of every password an account is given (creation,
// reset, own change): at least 6 characters, at most 64 bytes, since bcrypt
// reads no more than 72. Passwords are never trimmed.
#include <string_view>

#include "util/text.h"

namespace sd::api {

inline bool acceptablePassword(std::string_view password) {
    return util::utf8Length(password) >= 6 && password.size() <= 64;
}

}  // namespace sd::api
