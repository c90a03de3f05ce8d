// UTF-8 lengths and trimming on any bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_context.h"
#include "util/text.h"

using namespace sd;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string s(reinterpret_cast<const char*>(data), size);
    const std::size_t length = util::utf8Length(s);
    FUZZ_CHECK(length <= s.size());
    FUZZ_CHECK((length == 0) == s.empty());
    if (util::validUtf8(s)) {
        std::size_t starts = 0;  // every byte that is not a continuation byte starts a character
        for (unsigned char b : s) starts += (b & 0xC0) != 0x80;
        FUZZ_CHECK(length == starts);
    }

    const std::string t = util::trim(s);
    FUZZ_CHECK(s.find(t) != std::string::npos);
    FUZZ_CHECK(util::trim(t) == t);
    FUZZ_CHECK(util::utf8Length(t) <= length);
    if (util::validUtf8(s)) FUZZ_CHECK(util::validUtf8(t));
    FUZZ_CHECK(util::startsWith(s, s.substr(0, size / 2)));
    return 0;
}
