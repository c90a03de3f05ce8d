// The query readers on any decoded parameters ("k=v&k=v", bytes as they come),
// and parseInt64 against the standard library's reading of the same text.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "api/response.h"
#include "fuzz_context.h"
#include "util/clock.h"

namespace {

using namespace sd;

// What parseInt64 promises: an optional sign and digits, the nearest limit beyond 64 bits, else 0.
std::int64_t expected(std::string_view s) {
    bool negative = false;
    std::string_view digits = s;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    // An empty text, a bare sign or a stray character reads as 0. After this test only digits
    // remain, so the conversion below can fail by range alone.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return 0;
    // from_chars takes a leading minus but no plus, so the sign is put back by hand: "+12" becomes
    // "12", and "-12" stays as it is.
    const std::string text = (negative ? "-" : "") + std::string(digits);
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec == std::errc::result_out_of_range)
        return negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    FUZZ_CHECK(api::parseInt64(input) == expected(input));

    httplib::Request req;
    std::size_t pos = 0;
    // The bound is inclusive, so empty input still yields one pair with an empty key, and "a=1&"
    // yields a second, empty one. The loop ends once pos stands past the size.
    while (pos <= input.size()) {
        std::size_t amp = input.find('&', pos);
        if (amp == std::string_view::npos) amp = input.size();
        const std::string_view pair = input.substr(pos, amp - pos);
        const std::size_t eq = pair.find('=');
        // Only the first '=' splits: "a=b=c" is key "a" with value "b=c". Without one, eq is npos
        // and substr(0, npos) takes the whole pair as the key, its value empty.
        req.params.emplace(std::string(pair.substr(0, eq)),
                           eq == std::string_view::npos ? "" : std::string(pair.substr(eq + 1)));
        pos = amp + 1;
    }
    httplib::Response res;
    api::Context c{.req = req, .res = res, .svc = fuzz::services()};

    const api::PageParams p = api::pageParams(c);
    FUZZ_CHECK(p.page >= 1 && p.pageSize >= 1 && p.pageSize <= api::kMaxPageSize);
    // A page number near the 64-bit limit is possible input; a product that wrapped would show
    // here as a negative offset.
    FUZZ_CHECK(p.offset() >= 0);
    for (const char* name : {"class_id", "child_id", "page", "year"}) (void)api::queryInt(c, name);
    for (const char* name : {"date", "start_date", "end_date"}) {
        const std::string d = api::queryDate(c, name);
        FUZZ_CHECK(d.empty() || util::isValidDate(d));
    }
    (void)api::queryStr(c, "keyword");
    return 0;
}
