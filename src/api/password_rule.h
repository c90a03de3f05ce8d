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

// bcrypt reads a C string: a password holding a NUL character is malformed
// input (kMalformedInput), never hashed cut short at the NUL.
inline bool holdsNul(std::string_view password) { return password.find('\0') != std::string_view::npos; }

}  // namespace sd::api
