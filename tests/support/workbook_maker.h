#pragma once
// Writes the workbooks users bring, as a spreadsheet program stores them, for
// the tests that import them: on every platform, with no outside tool.
#include <nlohmann/json.hpp>

#include <string>

namespace sd::test {

// {"rows": [[cell, ...], ...], "date1904": false, "rich": {"A2": ["张", "小明"]}, "shared": false,
//  "sheets_after": ["其他"]}
// A cell is null (no cell), a text, a number, or {"date": "2021-09-01"} (a number in a date format).
// Texts are inline strings, or with "shared" in a shared-strings part; "rich" makes the named cells
// of the first sheet rich-text runs with a phonetic run a reader must skip; "sheets_after" adds
// sheets after the first (a header and one row each) that are not to be read.
std::string makeWorkbook(const nlohmann::json& layout);

}  // namespace sd::test
