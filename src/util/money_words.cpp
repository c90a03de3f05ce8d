#include "util/money_words.h"

#include <array>

namespace sd::util {
namespace {

constexpr std::array<const char*, 10> kDigits = {"零", "壹", "贰", "叁", "肆", "伍", "陆", "柒", "捌", "玖"};
constexpr std::array<const char*, 4> kPlaces = {"", "拾", "佰", "仟"};
constexpr std::array<const char*, 4> kSections = {"", "万", "亿", "万亿"};

// 0 < group < 10000: its digits with their places; a run of zeros inside
// is read as one 零, zeros at the end are not read.
std::string groupWords(std::int64_t group) {
    std::string out;
    bool zeroPending = false;
    for (int place = 3; place >= 0; --place) {
        std::int64_t unit = 1;
        for (int i = 0; i < place; ++i) unit *= 10;
        const auto digit = static_cast<std::size_t>(group / unit % 10);
        if (digit == 0) {
            zeroPending = !out.empty();
            continue;
        }
        if (zeroPending) out += kDigits[0];
        zeroPending = false;
        out += kDigits[digit];
        out += kPlaces[static_cast<std::size_t>(place)];
    }
    return out;
}

// yuan > 0: groups of four digits, each with its section (万, 亿); a gap of
// zeros between two read groups is read as one 零.
std::string yuanWords(std::int64_t yuan) {
    std::array<std::int64_t, kSections.size()> groups{};
    for (auto& g : groups) {
        g = yuan % 10000;
        yuan /= 10000;
    }
    std::string out;
    bool gap = false;
    for (std::size_t i = groups.size(); i-- > 0;) {
        const std::int64_t g = groups[i];
        if (g == 0) {
            gap = !out.empty();
            continue;
        }
        if (!out.empty() && (gap || g < 1000)) out += kDigits[0];
        gap = false;
        out += groupWords(g) + kSections[i];
    }
    return out;
}

}  // namespace

std::string amountInCapitals(std::int64_t fen) {
    if (fen < 0) return "负" + amountInCapitals(-fen);
    const std::int64_t yuan = fen / 100;
    const auto jiao = static_cast<std::size_t>(fen / 10 % 10);
    const auto cents = static_cast<std::size_t>(fen % 10);
    if (fen == 0) return "零元整";
    std::string out;
    if (yuan > 0) out = yuanWords(yuan) + "元";
    if (jiao == 0 && cents == 0) return out + "整";
    // After the yuan, a zero in the ones or in the jiao is read as 零.
    if (yuan > 0 && (yuan % 10 == 0 || jiao == 0)) out += kDigits[0];
    if (jiao > 0) out += std::string(kDigits[jiao]) + "角";
    if (cents > 0) out += std::string(kDigits[cents]) + "分";
    return out;
}

}  // namespace sd::util
