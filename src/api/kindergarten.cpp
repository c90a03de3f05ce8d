/*
 * Reads and replaces three settings as one record: a logged-in account may read them, while saving
 * needs principal access. A save goes on only once readPayload accepts the body, then stores, logs
 * and answers in that order.
 */
#include "api/kindergarten.h"

#include "api/kindergarten_payload.h"
#include "api/logs.h"
#include "api/read_payload.h"
#include "api/response.h"
#include "store/store.h"

namespace sd::api {
namespace {

constexpr const char* kNameKey = "kindergarten_name";
constexpr const char* kAddressKey = "kindergarten_address";
constexpr const char* kPhoneKey = "kindergarten_phone";

json infoJson(const KindergartenInfo& k) { return json{{"name", k.name}, {"address", k.address}, {"phone", k.phone}}; }

void handleKindergartenGet(Context& c) { ok(c, infoJson(kindergartenInfo(c.db()))); }

void handleKindergartenSave(Context& c) {
    kindergartenPayload in;
    if (!readPayload(c, in)) return;
    // One transaction for the three keys, so a failure on the second or third cannot leave a new
    // name beside an old address.
    c.db().transaction([&](store::Executor& tx) {
        store::SetConfig(tx, kNameKey, in.name);
        store::SetConfig(tx, kAddressKey, in.address);
        store::SetConfig(tx, kPhoneKey, in.phone);
    });
    // Logged after the transaction: writeLogAs catches a DatabaseError, so a failed log entry
    // leaves the save and its reply unchanged.
    writeLog(c, "用户管理", "修改", "园所信息", "修改园所信息 " + in.name);
    ok(c, infoJson({in.name, in.address, in.phone}));
}

}  // namespace

KindergartenInfo kindergartenInfo(store::Executor& db) {
    return {.name = store::GetConfig(db, kNameKey),
            .address = store::GetConfig(db, kAddressKey),
            .phone = store::GetConfig(db, kPhoneKey)};
}

std::vector<Route> kindergartenRoutes() {
    return {
        {"GET", "/api/kindergarten", Access::LoggedIn, handleKindergartenGet},
        {"PUT", "/api/kindergarten", Access::Principal, handleKindergartenSave},
    };
}

}  // namespace sd::api
