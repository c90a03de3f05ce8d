#pragma once
// Day filters on a column holding local times ("2026-01-31 08:05:09"),
// written so that an index on the column serves them:
//   substr(col, 1, 10) >= from   is   col >= from
//   substr(col, 1, 10) <= to     is   col < prefixEnd(to)
// for every text in the column, not only well-formed times.
#include <string>
#include <string_view>

#include "api/conditions.h"

namespace sd::api {

// The least text above every text that begins with prefix (byte order, as
// SQLite's BINARY collation compares). prefix must hold a byte below 0xFF.
inline std::string prefixEnd(std::string_view prefix) {
    std::string end(prefix);
    while (!end.empty() && static_cast<unsigned char>(end.back()) == 0xFF) end.pop_back();
    if (!end.empty()) end.back() = static_cast<char>(static_cast<unsigned char>(end.back()) + 1);
    return end;
}

// Limits column to the days from..to (inclusive); an empty bound is no bound.
// column is a fixed name from the code, never user input.
inline Conditions& addDayRange(Conditions& where, const std::string& column, const std::string& from,
                               const std::string& to) {
    where.addIf(!from.empty(), column + " >= ?", {from});
    where.addIf(!to.empty(), column + " < ?", {prefixEnd(to)});
    return where;
}

}  // namespace sd::api
