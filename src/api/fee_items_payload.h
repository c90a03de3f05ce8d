#pragma once
// The body of a fee item on create and change, as decoded by readPayload
// (and the fuzz targets), and the largest amount any fee may have.
#include <cstdint>
#include <string>

#include "util/text.h"

namespace sd::api {

constexpr std::int64_t kMaxAmount = 100000000;  // fen: 1 000 000 元

struct feeItemPayload {
    std::string name;
    std::int64_t default_amount = 0;
    std::int64_t sort = 0;

    template <class F>
    void fields(F& f) {
        f("name", name);
        f("default_amount", default_amount);
        f("sort", sort);
    }

    void normalize() { name = util::trim(name); }

    // The first refusal, or "".
    std::string validate() const {
        const std::size_t len = util::utf8Length(name);
        if (len < 1 || len > 20) return "收费项目名称需为 1—20 个字符";
        if (default_amount < 0 || default_amount > kMaxAmount) return "默认金额需在 0—1000000 元之间";
        if (sort < 0 || sort > 999) return "排序值需在 0—999 之间";
        return "";
    }
};

}  // namespace sd::api
