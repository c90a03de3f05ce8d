#pragma once
// The one source of "now" for the whole program, in local time. Tests move
// it forward (session expiry, login locks) instead of sleeping.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace sd::util {

// Whole seconds: the clock's own nanosecond count ends in April 2262, and a
// later date (a typed birthday, a stored lock) would wrap to before now.
using TimePoint = std::chrono::sys_seconds;

TimePoint now();

// Tests only: shifts now() by the given amount (cumulative); reset with 0.
void advanceClockForTests(std::chrono::seconds by);
void resetClockForTests();

// 2026-01-31 08:05:09, local time.
std::string formatDateTime(TimePoint t);
// 2026-01-31, local time.
std::string formatDate(TimePoint t);
// strftime-style formatting of local time, for file names and the like.
std::string formatLocal(TimePoint t, const char* format);

// The current local time and date as text.
inline std::string nowText() { return formatDateTime(now()); }
inline std::string today() { return formatDate(now()); }

// True when a date written as 2026-01-31 is later than today's local date.
// Compares the dates themselves, so any year works; the daily checks of
// "not later than today" use it. Validate the form first (isValidDate).
bool isAfterToday(std::string_view date);

// True for a real calendar date written exactly as 2026-01-31.
bool isValidDate(std::string_view text);
// Parses 2026-01-31 08:05:09 as local time; nullopt when it is not that form
// or not a real moment.
std::optional<TimePoint> parseDateTime(std::string_view text);
// Local midnight at the start of the given 2026-01-31 date.
std::optional<TimePoint> parseDate(std::string_view text);

}  // namespace sd::util
