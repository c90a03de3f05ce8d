#pragma once
// The spreadsheet files of the exports: one sheet with a styled, frozen header
// row and typed cells, written row by row in libxlsxwriter's constant-memory
// mode (rows go to a temporary file as they come, so a 100 000-row export
// holds no more than one row in the writer) and handed back as bytes.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace sd::workbook {

// A failure to make the sheet or the file; the reply is a server error.
struct WorkbookError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A text cell or a number cell.
using Cell = std::variant<std::string, std::int64_t>;

// Column width for a header title: 40 for the titles of long free text, 18 otherwise.
double columnWidth(std::string_view title);

// A text as the sheet's XML may hold it: the characters XML does not allow
// (C0 controls but tab and newline, U+FFFE, U+FFFF) in the spreadsheet's own
// _xHHHH_ escape, an underscore that would read as one escaped as _x005F_,
// and bytes that are no UTF-8 (a stray byte, a lone surrogate) as U+FFFD.
// The writer passes every text through it.
std::string sheetText(std::string_view text);

class Writer {
public:
    // Creates the workbook with its one sheet and writes the header row.
    Writer(const std::string& sheetName, const std::vector<std::string>& headers);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Starts another sheet with its own header row, styled and frozen as the
    // first; the rows written from now on go to it.
    void addSheet(const std::string& sheetName, const std::vector<std::string>& headers);
    // A drop-down of choices on the current sheet's rows 2 to lastRow of a
    // column (from 0). The choices go into the file as one literal list,
    // which holds at most 255 characters; a longer list is read from the
    // cells of rangeFormula (such as "='说明'!$D$2:$D$9") instead.
    void listValidation(std::size_t column, std::uint32_t lastRow, const std::vector<std::string>& choices,
                        const std::string& rangeFormula);

    // The next data row; value k goes to column k + 1. A cell the writer
    // refuses (over-long text) is left empty, the rest of the file stands.
    void addRow(const std::vector<Cell>& cells);
    // The same, cell by cell: the cells of the current data row, then endRow.
    void text(std::size_t column, const char* nulTerminated);
    void number(std::size_t column, std::int64_t value);
    void endRow();
    // Closes the workbook and returns the file's bytes. Call once.
    std::string finish();

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace sd::workbook
