/*
 * Supplies the current time in whole seconds and converts between time points and fixed-form local
 * text. Parsing checks length, separators, digits and calendar range before the system conversion
 * runs, so bad text gives nullopt or false. An atomic offset, added in now(), lets tests shift
 * every caller's time from any thread.
 */
#include "util/clock.h"

#include <atomic>
#include <ctime>

#include "util/os.h"

namespace sd::util {
namespace {

std::atomic<long long> offsetSeconds{0};

// Does no bounds check: the caller must have made sure that from + n lies within s. out is
// meaningful only on true.
bool digits(std::string_view s, std::size_t from, std::size_t n, int& out) {
    out = 0;
    for (std::size_t i = from; i < from + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

bool validDay(int y, int m, int d) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12 || d < 1) return false;
    // Century years are leap only when divisible by 400: 2000-02-29 passes, 1900-02-29 does not.
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    const int max = (m == 2 && leap) ? 29 : days[m - 1];
    return d <= max;
}

// Accepts longer text, so that the date part of a date and time can be checked too; callers test
// the exact length themselves.
bool parseDateParts(std::string_view s, int& y, int& m, int& d) {
    return s.size() >= 10 && s[4] == '-' && s[7] == '-' && digits(s, 0, 4, y) && digits(s, 5, 2, m) &&
           digits(s, 8, 2, d) && validDay(y, m, d);
}

std::optional<TimePoint> fromLocal(int y, int mo, int d, int h, int mi, int se) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = se;
    // A negative value leaves it to the system to work out whether daylight saving applies on that
    // date.
    tm.tm_isdst = -1;
    const std::time_t t = os::fromLocalTime(tm);
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    return TimePoint{std::chrono::seconds{t}};
}

}  // namespace

TimePoint now() {
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) +
           std::chrono::seconds(offsetSeconds.load());
}

void advanceClockForTests(std::chrono::seconds by) { offsetSeconds += by.count(); }
void resetClockForTests() { offsetSeconds = 0; }

std::string formatLocal(TimePoint t, const char* format) {
    // Not to_time_t: it goes through nanoseconds and would wrap after 2262.
    const std::time_t tt = static_cast<std::time_t>(t.time_since_epoch().count());
    const std::tm tm = os::localTime(tt);
    char buf[64];
    // strftime gives 0 when the text and its terminator do not fit into 64 bytes, so an overlong
    // format yields an empty string.
    const std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

std::string formatDateTime(TimePoint t) { return formatLocal(t, "%Y-%m-%d %H:%M:%S"); }
std::string formatDate(TimePoint t) { return formatLocal(t, "%Y-%m-%d"); }

bool isValidDate(std::string_view s) {
    int y, m, d;
    return s.size() == 10 && parseDateParts(s, y, m, d);
}

bool isAfterToday(std::string_view date) {
    // Both are ten digits-and-dashes, so text order is date order.
    return date > std::string_view(today());
}

std::optional<TimePoint> parseDate(std::string_view s) {
    int y, m, d;
    if (s.size() != 10 || !parseDateParts(s, y, m, d)) return std::nullopt;
    return fromLocal(y, m, d, 0, 0, 0);
}

std::optional<TimePoint> parseDateTime(std::string_view s) {
    int y, mo, d, h, mi, se;
    // The length test comes first, as the fixed positions after it are read unchecked. A leap
    // second written as 60 is refused.
    if (s.size() != 19 || !parseDateParts(s, y, mo, d) || s[10] != ' ' || s[13] != ':' || s[16] != ':' ||
        !digits(s, 11, 2, h) || !digits(s, 14, 2, mi) || !digits(s, 17, 2, se) || h > 23 || mi > 59 || se > 59)
        return std::nullopt;
    return fromLocal(y, mo, d, h, mi, se);
}

}  // namespace sd::util
