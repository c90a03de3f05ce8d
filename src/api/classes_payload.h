#pragma once
// The body of a class on create and change, as decoded by readPayload (and
// the fuzz targets).
#include <cstdint>
#include <string>

#include "api/vocab.h"
#include "util/text.h"

namespace sd::api {

struct classPayload {
    std::string name, type;
    std::int64_t teacher_id = 0;
    std::int64_t capacity = 0;
    std::int64_t status = 0;  // absent: disabled

    template <class F>
    void fields(F& f) {
        f("name", name);
        f("type", type);
        f("teacher_id", teacher_id);
        f("capacity", capacity);
        f("status", status);
    }

    void normalize() {
        name = util::trim(name);
        type = util::trim(type);
    }

    // The first refusal, or "".
    std::string validate() const {
        const std::size_t len = util::utf8Length(name);
        if (len < 2 || len > 30) return "班级名称需为 2—30 个字符";
        if (!vocab::contains(vocab::classTypes(), type)) return "请选择正确的班型";
        if (capacity < 1 || capacity > 200) return "额定人数需为 1—200";
        if (status != 0 && status != 1) return "班级状态不正确";
        return "";
    }
};

}  // namespace sd::api
