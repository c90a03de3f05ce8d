#pragma once
// The bodies of a payment and of its void, as decoded by readPayload (and
// the fuzz targets).
#include <cstdint>
#include <string>

#include "api/fee_items_payload.h"
#include "api/payments.h"
#include "api/vocab.h"
#include "util/clock.h"
#include "util/text.h"

namespace sd::api {

struct paymentPayload {
    std::int64_t child_id = 0;
    std::int64_t item_id = 0;
    std::string period;
    std::int64_t amount = 0;
    std::string method, paid_at, remark;

    template <class F>
    void fields(F& f) {
        f("child_id", child_id);
        f("item_id", item_id);
        f("period", period);
        f("amount", amount);
        f("method", method);
        f("paid_at", paid_at);
        f("remark", remark);
    }

    void normalize() {
        for (std::string* s : {&period, &method, &paid_at, &remark}) *s = util::trim(*s);
    }

    // The rules after the child and the item, in their order; "" when all pass.
    std::string validateRest() const {
        if (!validMonth(period)) return "请选择正确的缴费月份";
        if (amount < 1 || amount > kMaxAmount) return "缴费金额需大于 0 且不超过 1000000 元";
        if (!vocab::contains(vocab::paymentMethods(), method)) return "请选择正确的缴费方式";
        if (!util::isValidDate(paid_at) || !util::parseDate(paid_at)) return "缴费日期格式不正确";
        if (util::isAfterToday(paid_at)) return "缴费日期不能晚于今天";
        if (util::utf8Length(remark) > 200) return "备注不能超过 200 个字符";
        return "";
    }
};

struct voidRequest {
    std::string reason;

    template <class F>
    void fields(F& f) {
        f("reason", reason);
    }
    void normalize() { reason = util::trim(reason); }
    // Comes before the payment is looked up.
    std::string validate() const {
        const std::size_t len = util::utf8Length(reason);
        if (len < 2 || len > 100) return "作废原因需为 2—100 个字符";
        return "";
    }
};

}  // namespace sd::api
