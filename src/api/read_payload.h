#pragma once
// The first step of every handler that takes a body: decode it into the
// request record, normalize it, check its rules, and answer the refusal.
#include <string>

#include "api/context.h"
#include "api/payload.h"
#include "api/response.h"

namespace sd::api {

// The refusal of input that is not of the expected form at all.
inline constexpr const char* kMalformedInput = "参数格式不正确";

// A record may have normalize() (trims, defaults) and validate() returning
// the first refusal's message or "". False once the refusal has been
// answered: 400 "参数格式不正确" for a body that can't be decoded.
template <class Payload>
bool readPayload(Context& c, Payload& p) {
    if (!decodePayload(c.req.body, p)) {
        badRequest(c, kMalformedInput);
        return false;
    }
    if constexpr (requires { p.normalize(); }) p.normalize();
    if constexpr (requires { p.validate(); }) {
        if (const std::string message = p.validate(); !message.empty()) {
            badRequest(c, message);
            return false;
        }
    }
    return true;
}

}  // namespace sd::api
