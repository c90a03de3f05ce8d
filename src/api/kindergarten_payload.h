/*
 * Carries the three texts of a save; validate measures them as they stand, so normalize has to run
 * first, or a name of two spaces would pass.
 */
#pragma once
// The body of a change of the kindergarten's information.
#include <string>

#include "api/vocab.h"
#include "util/text.h"

namespace sd::api {

struct kindergartenPayload {
    std::string name, address, phone;

    template <class F>
    void fields(F& f) {
        f("name", name);
        f("address", address);
        f("phone", phone);
    }
    void normalize() {
        for (std::string* s : {&name, &address, &phone}) *s = util::trim(*s);
    }
    std::string validate() const {
        const std::size_t len = util::utf8Length(name);
        // Characters, not bytes: 阳光 takes 6 bytes but counts as 2, and passes.
        if (len < 2 || len > 40) return "园所名称需为 2—40 个字符";
        if (util::utf8Length(address) > 100) return "园所地址不能超过 100 个字符";
        // An empty phone is accepted, as is an empty address.
        if (!phone.empty() && !vocab::isPhone(phone)) return "联系电话格式不正确，请填写 11 位手机号或带区号固话";
        return "";
    }
};

}  // namespace sd::api
