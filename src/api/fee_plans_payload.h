#pragma once
// The bodies of the fee plan changes, as decoded by readPayload (and the
// fuzz targets).
#include <cstdint>
#include <string>
#include <vector>

#include "api/fee_items_payload.h"
#include "api/payments.h"
#include "util/text.h"

namespace sd::api {

// The most children one enrolment or withdrawal may name: a whole school.
constexpr std::size_t kMaxEnrolChildren = 2000;

struct feePlanPayload {
    std::string scope;
    std::int64_t daily_refund = 0;

    template <class F>
    void fields(F& f) {
        f("scope", scope);
        f("daily_refund", daily_refund);
    }

    void normalize() { scope = util::trim(scope); }

    std::string validate() const {
        if (scope != "全员" && scope != "选报") return "收费范围需为“全员”或“选报”";
        if (daily_refund < 0 || daily_refund > kMaxAmount) return "每日退费金额需在 0—1000000 元之间";
        return "";
    }
};

// The children are checked against the database by the handler.
struct enrolmentPayload {
    std::vector<std::int64_t> child_ids;
    std::string from_month;
    std::string until_month;  // empty: open-ended

    template <class F>
    void fields(F& f) {
        f("child_ids", child_ids);
        f("from_month", from_month);
        f("until_month", until_month);
    }

    void normalize() {
        from_month = util::trim(from_month);
        until_month = util::trim(until_month);
    }

    std::string validate() const {
        if (child_ids.empty()) return "请选择幼儿";
        if (child_ids.size() > kMaxEnrolChildren) return "一次最多选择 2000 名幼儿";
        if (!validMonth(from_month)) return "请选择正确的起始月份";
        if (!until_month.empty() && !validMonth(until_month)) return "请选择正确的结束月份";
        if (!until_month.empty() && until_month < from_month) return "结束月份不能早于起始月份";
        return "";
    }
};

struct withdrawalPayload {
    std::vector<std::int64_t> child_ids;

    template <class F>
    void fields(F& f) {
        f("child_ids", child_ids);
    }

    std::string validate() const {
        if (child_ids.empty()) return "请选择幼儿";
        if (child_ids.size() > kMaxEnrolChildren) return "一次最多选择 2000 名幼儿";
        return "";
    }
};

}  // namespace sd::api
