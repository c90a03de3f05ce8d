/*
 * Holds a child's editable fields, names them for the code that decodes or stores them, and cleans
 * and checks their values. normalize() belongs before validate(), which judges the texts as they
 * stand and changes nothing. Neither touches the database, so whether the class exists is left to
 * the caller.
 */
#pragma once
// The body of a child's record on create and change, as decoded by
// readPayload (and the fuzz targets); its fields() also names the child
// table's columns that the create and the change write.
#include <cstdint>
#include <string>

#include "api/vocab.h"
#include "util/clock.h"
#include "util/text.h"

namespace sd::api {

struct childPayload {
    std::string name, gender, birthday;
    std::int64_t class_id = 0;
    std::string entry_date, guardian, phone, relation, allergy, medical_history, pickup_person, status, remark;

    template <class F>
    void fields(F& f) {
        // A member not listed here is neither decoded nor stored.
        f("name", name);
        f("gender", gender);
        f("birthday", birthday);
        f("class_id", class_id);
        f("entry_date", entry_date);
        f("guardian", guardian);
        f("phone", phone);
        f("relation", relation);
        f("allergy", allergy);
        f("medical_history", medical_history);
        f("pickup_person", pickup_person);
        f("status", status);
        f("remark", remark);
    }

    void normalize() {
        // A new text member has to be added to this list by hand, or it keeps its outer spaces.
        for (std::string* s : {&name, &gender, &birthday, &entry_date, &guardian, &phone, &relation, &allergy,
                               &medical_history, &pickup_person, &status, &remark})
            *s = util::trim(*s);
        // Set after trimming, so a text of spaces also gets the default.
        if (status.empty()) status = "在园";
        if (gender.empty()) gender = "男";
    }

    // The first refusal, or "".
    std::string validate() const {
        // Counts characters, not bytes: "王小米" is 3, though it takes 9 bytes in UTF-8.
        const auto len = [](const std::string& s) { return util::utf8Length(s); };
        if (len(name) < 2 || len(name) > 20) return "幼儿姓名需为 2—20 个字符";
        if (!vocab::contains(vocab::genders(), gender)) return "请选择正确的性别";
        if (birthday.empty()) return "请选择出生日期";
        // Dereferenced only after the next line has ruled out an empty result.
        auto born = util::parseDate(birthday);
        if (!util::isValidDate(birthday) || !born) return "出生日期格式不正确";
        if (*born > util::now()) return "出生日期不能晚于今天";
        // Only asks that a class was chosen; the id is not looked up.
        if (class_id <= 0) return "请选择班级";
        if (entry_date.empty()) return "请选择入园日期";
        if (!util::isValidDate(entry_date)) return "入园日期格式不正确";
        if (len(guardian) < 1 || len(guardian) > 20) return "家长姓名需为 1—20 个字符";
        if (!vocab::isPhone(phone)) return "联系电话格式不正确，请填写 11 位手机号或带区号固话";
        if (!vocab::contains(vocab::relations(), relation)) return "请选择正确的与幼儿关系";
        if (len(allergy) > 100) return "过敏史不能超过 100 个字符";
        if (len(medical_history) > 200) return "既往病史不能超过 200 个字符";
        if (len(pickup_person) > 200) return "接送人信息不能超过 200 个字符";
        if (!vocab::contains(vocab::childStatuses(), status)) return "请选择正确的幼儿状态";
        if (len(remark) > 200) return "备注不能超过 200 个字符";
        return "";
    }
};

}  // namespace sd::api
