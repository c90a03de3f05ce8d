#pragma once
// An amount of money in Chinese capitals, as receipts and cheques write it
// (壹仟捌佰元整), so that a figure cannot be altered by adding a stroke.
#include <cstdint>
#include <string>

namespace sd::util {

// fen as capitals: 180000 gives "壹仟捌佰元整", 1005 "壹拾元零伍分", 50 "伍角".
// Up to 9,999,999,999,999,999 fen; a negative amount is written after "负".
std::string amountInCapitals(std::int64_t fen);

}  // namespace sd::util
