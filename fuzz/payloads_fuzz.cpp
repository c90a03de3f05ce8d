// Request bodies decoded into every payload record, as readPayload does, and
// the decoded text written back as a JSON reply. The first byte picks the record.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "api/auth_payload.h"
#include "api/children_payload.h"
#include "api/classes_payload.h"
#include "api/fee_items_payload.h"
#include "api/fee_plans_payload.h"
#include "api/notices_payload.h"
#include "api/payments_payload.h"
#include "api/read_payload.h"
#include "api/users_payload.h"
#include "fuzz_context.h"

namespace {

using namespace sd::api;

// Collects a record's fields into a JSON object, as a reply would echo them.
struct Echo {
    json out = json::object();
    template <class T>
    void operator()(const char* key, T& value) {
        out[key] = value;
    }
};

template <class Payload>
void read(std::string_view body) {
    Payload p;
    std::string refusal = payloadRefusal(body, p);
    // Rules a handler checks after its lookups.
    if constexpr (requires { p.validateRest(); })
        if (refusal.empty()) refusal = p.validateRest();
    Echo echo;
    p.fields(echo);
    httplib::Response res;
    writeJSON(res, refusal.empty() ? 200 : 400, json{{"message", refusal}, {"data", echo.out}});
    FUZZ_CHECK(!res.body.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 14) {
        case 0: read<loginRequest>(body); break;
        case 1: read<changePasswordRequest>(body); break;
        case 2: read<childPayload>(body); break;
        case 3: read<classPayload>(body); break;
        case 4: read<userPayload>(body); break;
        case 5: read<resetPasswordRequest>(body); break;
        case 6: read<feeItemPayload>(body); break;
        case 7: read<noticePayload>(body); break;
        case 8: read<pinRequest>(body); break;
        case 9: read<paymentPayload>(body); break;
        case 10: read<feePlanPayload>(body); break;
        case 11: read<enrolmentPayload>(body); break;
        case 12: read<withdrawalPayload>(body); break;
        default: read<voidRequest>(body); break;
    }
    return 0;
}
