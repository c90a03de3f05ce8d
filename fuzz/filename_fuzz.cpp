// The download's file name on any base text and any moment: the encoded name
// holds only the kept bytes and %XX, and decodes back to the name.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <string>

#include "api/export_step.h"
#include "fuzz_context.h"

using namespace sd;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    std::int64_t seconds = 0;
    std::memcpy(&seconds, data, sizeof seconds);
    seconds %= 400LL * 365 * 24 * 3600;  // within four centuries either side of 1970
    const std::string base(reinterpret_cast<const char*>(data) + 8, size - 8);
    const std::string name = api::exportFilename(base, util::TimePoint(std::chrono::seconds(seconds)));

    const std::string encoded = api::encodePathSegment(name);
    std::string decoded;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const char ch = encoded[i];
        FUZZ_CHECK(ch > 0x20 && ch < 0x7F && ch != '"' && ch != ';' && ch != ',' && ch != '\\');
        if (ch != '%') {
            decoded += ch;
            continue;
        }
        FUZZ_CHECK(i + 2 < encoded.size() && std::isxdigit(encoded[i + 1]) && std::isxdigit(encoded[i + 2]));
        decoded += static_cast<char>(std::stoi(encoded.substr(i + 1, 2), nullptr, 16));
        i += 2;
    }
    FUZZ_CHECK(decoded == name);

    httplib::Response res;
    api::answerWorkbook(res, name, "");
    FUZZ_CHECK(res.get_header_value("Content-Disposition") == "attachment; filename*=UTF-8''" + encoded);
    return 0;
}
