#pragma once
// A small reader of the workbooks the program writes (zip, shared or inline
// strings, styles, one sheet's view, columns and cells), for the systems
// without Linux's openpyxl. It gives what the openpyxl reader
// (read_workbook.py) gives, in the same JSON; on Linux the tests check that
// the two agree on every workbook they read.
#include <nlohmann/json.hpp>

#include <string>

namespace sd::test {

// Throws std::runtime_error when the bytes are not such a workbook.
nlohmann::json readXlsx(const std::string& bytes);
nlohmann::json readXlsxSize(const std::string& bytes);

}  // namespace sd::test
