/*
 * Supplies the fixed option lists and two text patterns that input is checked against. Each list
 * and regex is a function-local static, built on the first call, which C++ makes thread-safe, and
 * shared by later calls. The lists go out as const references, so callers copy nothing and cannot
 * change them.
 */
#include "api/vocab.h"

namespace sd::api::vocab {

const std::set<std::string>& leaveTypes() {
    static const std::set<std::string> s{"病假", "事假"};
    return s;
}
const std::set<std::string>& childStatuses() {
    static const std::set<std::string> s{"在园", "离园", "毕业"};
    return s;
}
const std::set<std::string>& relations() {
    static const std::set<std::string> s{"", "父亲", "母亲", "祖辈", "其他"};
    return s;
}
const std::set<std::string>& genders() {
    static const std::set<std::string> s{"男", "女"};
    return s;
}
const std::set<std::string>& classTypes() {
    static const std::set<std::string> s{"托班", "小班", "中班", "大班", "混龄班"};
    return s;
}
const std::set<std::string>& paymentMethods() {
    static const std::set<std::string> s{"现金", "微信", "支付宝", "银行转账", "其他"};
    return s;
}
const std::set<std::string>& checkResults() {
    static const std::set<std::string> s{"正常", "异常"};
    return s;
}
const std::set<std::string>& checkHandling() {
    static const std::set<std::string> s{"家长接回", "留观", "就医"};
    return s;
}

const std::vector<std::string>& symptoms() {
    static const std::vector<std::string> s{"发热", "咳嗽", "腹泻", "呕吐", "皮疹", "疱疹", "红眼", "其他"};
    return s;
}

// A linear scan for an exact match; the vector is there to keep the display order, which a set
// would lose.
bool contains(const std::vector<std::string>& list, const std::string& v) {
    for (const std::string& item : list)
        if (item == v) return true;
    return false;
}

// std::regex only ever sees short, bounded texts here: longer inputs cannot
// match and are refused before the matcher runs.
bool isLoginName(const std::string& s) {
    static const std::regex re("^[A-Za-z0-9_]{3,20}$");
    return s.size() <= 20 && std::regex_match(s, re);
}

// Takes an 11-digit mobile number or a landline with its area code, the dash being optional. The
// longest match is 4 + 1 + 8 = 13 characters, as in 0571-12345678, hence the size limit; the empty
// text fails.
bool isPhone(const std::string& s) {
    static const std::regex re("^(1[3-9][0-9]{9}|0[0-9]{2,3}-?[0-9]{7,8})$");
    return s.size() <= 13 && std::regex_match(s, re);
}

}  // namespace sd::api::vocab
