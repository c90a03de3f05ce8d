#pragma once
// Reading a workbook (.xlsx) a user brings: the cells of its first sheet,
// whichever program wrote it. The zip container is opened with minizip and
// each part is streamed through expat, so a file is never inflated whole and
// a damaged or hostile one ends in a ReadError, never in a crash.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sd::workbook {

// The file is no workbook, or a part of it cannot be read.
struct ReadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct SheetCell {
    enum class Kind { Text, Number, Boolean, Error };
    Kind kind = Kind::Text;
    std::string text;   // as the file holds it (a number's digits as written)
    double number = 0;  // Number and Boolean
};

struct SheetRow {
    std::int64_t number = 0;                               // as the sheet counts, from 1
    std::vector<std::pair<std::size_t, SheetCell>> cells;  // by column from 0, in the file's order
    // The cell of this column, or nullptr.
    const SheetCell* at(std::size_t column) const;
};

struct Sheet {
    std::vector<SheetRow> rows;  // the rows with a value, in order
    bool date1904 = false;       // the workbook counts days from 1904
    bool truncated = false;      // there were more than maxRows such rows
};

// The first sheet of the workbook in bytes, at most maxRows rows with a
// value (a cell that holds nothing, only a style, is no value).
Sheet readFirstSheet(std::string_view bytes, std::size_t maxRows);

// A spreadsheet's day number (days since 1899-12-30, or since 1904-01-01 in
// a 1904 workbook; a time of day is dropped) as 2021-09-01; "" out of range.
std::string serialDate(double serial, bool date1904);

// The spreadsheet's _xHHHH_ escapes in a text turned back into characters.
std::string unescapeSheetText(std::string_view text);

}  // namespace sd::workbook
