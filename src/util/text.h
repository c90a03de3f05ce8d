#pragma once
// UTF-8 text rules shared by every validation: lengths count Unicode
// characters, trimming removes Unicode white space (U+3000 included).
#include <cstddef>
#include <string>
#include <string_view>

namespace sd::util {

// Number of Unicode code points; each invalid byte counts as one.
std::size_t utf8Length(std::string_view s);

// Removes leading and trailing white space: ASCII and the Unicode spaces
// (U+0085, U+00A0, U+1680, U+2000–U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
std::string trim(std::string_view s);

bool validUtf8(std::string_view s);

bool startsWith(std::string_view s, std::string_view prefix);

}  // namespace sd::util
