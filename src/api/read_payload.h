#pragma once
// The first step of every handler that takes a body: decode it into the
// request record, normalize it, check its rules, and answer the refusal.
#include <string>
#include <string_view>

#include "api/context.h"
#include "api/payload.h"
#include "api/response.h"

namespace sd::api {

// The refusal of input that is not of the expected form at all.
inline constexpr const char* kMalformedInput = "参数格式不正确";

// A record may have normalize() (trims, defaults) and validate() returning
// the first refusal's message or "". The refusal for body, or "" when p now
// holds an acceptable record: kMalformedInput for a body that can't be decoded.
template <class Payload>
std::string payloadRefusal(std::string_view body, Payload& p) {
    if (!decodePayload(body, p)) return kMalformedInput;
    if constexpr (requires { p.normalize(); }) p.normalize();
    if constexpr (requires { p.validate(); }) return p.validate();
    return "";
}

// False once the refusal has been answered (400).
template <class Payload>
bool readPayload(Context& c, Payload& p) {
    const std::string message = payloadRefusal(c.req.body, p);
    if (!message.empty()) badRequest(c, message);
    return message.empty();
}

}  // namespace sd::api
