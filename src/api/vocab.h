#pragma once
// Fixed option vocabularies and patterns, built once and only read afterwards.
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace sd::api::vocab {

const std::set<std::string>& leaveTypes();
const std::set<std::string>& childStatuses();
const std::set<std::string>& relations();  // includes the empty text
const std::set<std::string>& genders();
const std::set<std::string>& classTypes();
const std::set<std::string>& paymentMethods();
const std::set<std::string>& checkResults();
const std::set<std::string>& checkHandling();
// The symptoms a sick leave names, in the order the screens list them.
const std::vector<std::string>& symptoms();

bool isLoginName(const std::string& s);  // ^[A-Za-z0-9_]{3,20}$
bool isPhone(const std::string& s);      // ^(1[3-9]\d{9}|0\d{2,3}-?\d{7,8})$

inline bool contains(const std::set<std::string>& set, const std::string& v) { return set.count(v) > 0; }
bool contains(const std::vector<std::string>& list, const std::string& v);

}  // namespace sd::api::vocab
