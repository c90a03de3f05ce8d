#pragma once
// Reads a workbook back and gives what it saw as JSON: with openpyxl (a
// separate process) on Linux, checked against the small reader of
// xlsx_reader.h, which alone reads it on Windows.
#include <nlohmann/json.hpp>

#include <string>

namespace sd::test {

// sheets, active, freeze, active_pane, top_left, widths {letter: width},
// header_styles [...], rows [[{t: "s"|"n", v} | null, …], …], validations [{range, list}],
// sheet_rows {sheet: [[value, …], …]}
nlohmann::json readWorkbook(const std::string& bytes);
// Streams a large file: rows (count), first (row 2), last (values only).
nlohmann::json readWorkbookSize(const std::string& bytes);

#ifndef _WIN32
// Writes a workbook with openpyxl from the description makeWorkbook takes
// (workbook_maker.h) and returns its bytes.
std::string makeWorkbookWithOpenpyxl(const nlohmann::json& layout);
#endif

}  // namespace sd::test
