// Amounts in capitals as receipts write them.
#include <gtest/gtest.h>

#include "util/money_words.h"

namespace sd::test {
namespace {

// The argument counts fen, so 168032 is 1680 yuan 32 fen. 整 closes an amount with no jiao or fen.
// 零 goes before jiao when the yuan end in zero, and before fen when jiao is zero, but 5 fen alone
// has none.
TEST(AmountInCapitals, ReadsAsPeopleWriteIt) {
    const struct {
        std::int64_t fen;
        const char* words;
    } cases[] = {
        {0, "零元整"},
        {1, "壹分"},
        {50, "伍角"},
        {55, "伍角伍分"},
        {5, "伍分"},
        {100, "壹元整"},
        {1005, "壹拾元零伍分"},
        {1050, "壹拾元零伍角"},
        {1255, "壹拾贰元伍角伍分"},
        {1205, "壹拾贰元零伍分"},
        {10000, "壹佰元整"},
        {11000, "壹佰壹拾元整"},
        {101000, "壹仟零壹拾元整"},
        {100100, "壹仟零壹元整"},
        {180000, "壹仟捌佰元整"},
        {168032, "壹仟陆佰捌拾元零叁角贰分"},
        {1000000, "壹万元整"},
        {1001000, "壹万零壹拾元整"},
        {10000050, "壹拾万元零伍角"},
        {100000000, "壹佰万元整"},
        {100400000, "壹佰万肆仟元整"},
        {100040000, "壹佰万零肆佰元整"},
        {104000000, "壹佰零肆万元整"},
        {1000000000, "壹仟万元整"},
        {10000000000, "壹亿元整"},
        {10000010000, "壹亿零壹佰元整"},
        {12345678901, "壹亿贰仟叁佰肆拾伍万陆仟柒佰捌拾玖元零壹分"},
        {-180000, "负壹仟捌佰元整"},
    };
    // Streaming the amount names the failing row, and the loop still runs the rest.
    for (const auto& tc : cases) EXPECT_EQ(util::amountInCapitals(tc.fen), tc.words) << tc.fen;
}

}  // namespace
}  // namespace sd::test
