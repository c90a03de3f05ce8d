#pragma once
// Day and month filters written so that an index on the column serves them.
// On a column holding local times ("2026-01-31 08:05:09"):
//   substr(col, 1, 10) >= from   is   col >= from
//   substr(col, 1, 10) <= to     is   col < prefixEnd(to)
// and on a column holding dates, "begins with 2026-03-" is
//   col >= '2026-03-' AND col < prefixEnd('2026-03-')
// for every text in the column, not only well-formed ones.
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

// The texts that begin with a prefix, byte for byte, as a half-open range:
// column >= from AND column < below. No character of the prefix is a wildcard.
struct PrefixRange {
    std::string from, below;
};
inline PrefixRange prefixRange(std::string_view prefix) { return {std::string(prefix), prefixEnd(prefix)}; }

// The days of a month written as 2026-03 ("2026-03-…"), whatever its text.
inline PrefixRange monthDays(std::string_view month) { return prefixRange(std::string(month) + "-"); }

// The date filters of the daily lists: with neither day given both are the
// given today; with one given, the other takes its value. Never swapped.
struct DayRange {
    std::string from, to;
};
inline DayRange dayRangeOrToday(std::string from, std::string to, const std::string& today) {
    if (from.empty() && to.empty()) return {today, today};
    if (from.empty()) from = to;
    if (to.empty()) to = from;
    return {std::move(from), std::move(to)};
}

}  // namespace sd::api
