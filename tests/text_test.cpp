// Text and date rules every validation relies on.
#include <gtest/gtest.h>

#include "util/clock.h"
#include "util/text.h"

namespace sd::util {
namespace {

TEST(Text, LengthCountsCharacters) {
    // Length goes by code points, not bytes: the four-byte emoji is 1. A byte that decodes to
    // nothing counts as one, so the cut sequence \xe5\xb9 is 2.
    const std::pair<std::string, std::size_t> cases[] = {
        {"", 0}, {"abc", 3}, {"幼儿园", 3}, {"a幼b", 3}, {"😀", 1}, {"\xff\xfe", 2}, {"\xe5\xb9", 2},
    };
    for (const auto& [s, n] : cases) EXPECT_EQ(utf8Length(s), n) << s;
}

TEST(Text, TrimRemovesUnicodeWhiteSpace) {
    // The wide cases are U+3000, U+00A0 and U+2003, each several bytes long, so trimming has to
    // match whole characters. In the last case the cut byte \xe5 stays because it is not white
    // space.
    const std::pair<std::string, std::string> cases[] = {
        {"  a  ", "a"},         {"\t\r\n a b \n", "a b"}, {"\u3000小一班\u3000", "小一班"},
        {"\u00a0x\u2003", "x"}, {"\u3000", ""},           {"\xff ", "\xff"},  // invalid bytes are kept, never split
        {" 园\xe5", "园\xe5"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(trim(in), out) << in;
}

TEST(Text, ValidUtf8) {
    EXPECT_TRUE(validUtf8("芽园台 ok"));
    // In order: a byte UTF-8 never uses, an over-long slash, the surrogate U+D800 and a three-byte
    // character missing its last byte.
    for (const char* bad : {"\xff", "\xc0\xaf", "\xed\xa0\x80", "\xe5\xb9"}) EXPECT_FALSE(validUtf8(bad)) << bad;
}

TEST(Dates, CalendarRules) {
    // 2000 divides by 400 and is a leap year, while 1900 divides by 100 alone and is not.
    for (const char* good : {"2026-01-31", "2024-02-29", "2000-02-29", "2026-12-01"})
        EXPECT_TRUE(isValidDate(good)) << good;
    for (const char* bad : {"2026-02-29", "1900-02-29", "2026-2-3", "2026-02-30", "2026-13-01", "2026-00-10",
                            "2026/01/31", " 2026-01-31", "2026-01-31 ", "20260131", ""})
        EXPECT_FALSE(isValidDate(bad)) << bad;
}

TEST(Dates, DateTimeRoundTrip) {
    auto t = parseDateTime("2026-03-08 07:05:09");
    // The lines below dereference the result, so an empty one has to end the test here.
    ASSERT_TRUE(t);
    EXPECT_EQ(formatDateTime(*t), "2026-03-08 07:05:09");
    for (const char* bad : {"2026-03-08 24:00:00", "2026-03-08T07:05:09", "2026-03-08 7:05:09", "garbage", ""})
        EXPECT_FALSE(parseDateTime(bad)) << bad;
}

// Far dates stay later than now and read back unchanged: a nanosecond clock
// wraps after April 2262.
TEST(Dates, FarFutureStaysInTheFuture) {
    // Signed 64-bit nanoseconds from 1970 run out after about 292 years, on 2262-04-11 UTC, so the
    // first two days sit right at that edge.
    for (const char* day : {"2262-04-12", "2262-04-13", "2999-12-31", "9999-12-31"}) {
        auto d = parseDate(day);
        ASSERT_TRUE(d) << day;
        EXPECT_GT(*d, now()) << day;
        EXPECT_EQ(formatDate(*d), day);
        EXPECT_TRUE(isAfterToday(day)) << day;
    }
    auto late = parseDateTime("2999-12-31 23:59:59");
    ASSERT_TRUE(late);
    EXPECT_GT(*late, now());
    EXPECT_EQ(formatDateTime(*late), "2999-12-31 23:59:59");
    // One second more carries through minute, hour, day, month and year.
    EXPECT_EQ(formatDateTime(*late + std::chrono::seconds(1)), "3000-01-01 00:00:00");
}

TEST(Dates, AfterTodayComparesDays) {
    const std::string day = today();
    const std::string tomorrow = formatDate(now() + std::chrono::hours(24));
    const std::string yesterday = formatDate(now() - std::chrono::hours(24));
    // The comparison is strict, so today itself is not after today. Year 1 lies far before 1970
    // and must still compare as past.
    const std::pair<std::string, bool> cases[] = {
        {day, false},          {yesterday, false}, {"1970-01-01", false},
        {"0001-01-01", false}, {tomorrow, true},   {"2999-12-31", true},
    };
    for (const auto& [date, after] : cases) EXPECT_EQ(isAfterToday(date), after) << date;
}

TEST(Dates, TestClockMoves) {
    const auto before = now();
    advanceClockForTests(std::chrono::hours(24));
    EXPECT_GE(now() - before, std::chrono::hours(24));
    // The shift outlives the call that made it, so it is undone here; otherwise later tests in the
    // same process would run a day ahead.
    resetClockForTests();
    EXPECT_LT(now() - before, std::chrono::hours(1));
}

}  // namespace
}  // namespace sd::util

#include "util/crypto.h"

namespace sd::util {
namespace {

TEST(Crypto, BcryptSeesTheWholePassword) {
    const std::string hash = bcryptHash("tulip947", 4);
    EXPECT_TRUE(bcryptVerify("tulip947", hash));
    // The two passwords differ in the last character alone.
    EXPECT_FALSE(bcryptVerify("tulip948", hash));
    // A malformed hash is a plain mismatch, not an exception.
    EXPECT_FALSE(bcryptVerify("tulip947", "not a hash"));
    // A NUL would cut the password short: refused, never matched.
    const std::string withNul("abc\0def", 7);
    // The explicit length 7 above keeps the NUL and "def" in the string; without it the text would
    // end at "abc".
    EXPECT_THROW(bcryptHash(withNul, 4), CryptoError);
    // The hash is of "abc", exactly what a cut password would match, so false shows that the cut
    // does not happen.
    EXPECT_FALSE(bcryptVerify(withNul, bcryptHash("abc", 4)));
    // Each random byte becomes two hex digits: 24 bytes give 48.
    EXPECT_EQ(randomHex(24).size(), 48u);
    EXPECT_NE(randomHex(24), randomHex(24));
}

}  // namespace
}  // namespace sd::util
