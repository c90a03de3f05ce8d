/*
 * Chooses which stored form of a web file to send from the client's Accept-Encoding text.
 * pickEncoding tries its codings in order of preference; for each, acceptsEncoding walks the
 * comma-separated items and lets refusedByQuality judge the parameters of the item with that name.
 * The parsing works on views into the header, so the header's text must outlive the call.
 */
#include "resources/encoding.h"

#include <string>

namespace sd::resources {
namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool sameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// "q=0", "q=0.0", "q=0.000" refuse; anything else (or no q) accepts.
bool refusedByQuality(std::string_view params) {
    while (!params.empty()) {
        std::size_t semi = params.find(';');
        std::string_view p = trimmed(params.substr(0, semi));
        params = semi == std::string_view::npos ? std::string_view() : params.substr(semi + 1);
        if (p.size() < 2 || (p[0] != 'q' && p[0] != 'Q') || p[1] != '=') continue;
        std::string_view v = trimmed(p.substr(2));
        // The value is not parsed as a number: "0.000" holds only zeros and dots and refuses,
        // "0.001" stops at the 1 and accepts, and so does an empty value.
        if (v.empty() || v[0] != '0') return false;
        for (char c : v.substr(1))
            if (c != '.' && c != '0') return false;
        return true;
    }
    return false;
}

}  // namespace

bool acceptsEncoding(std::string_view header, std::string_view coding) {
    while (!header.empty()) {
        std::size_t comma = header.find(',');
        std::string_view item = header.substr(0, comma);
        header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
        std::size_t semi = item.find(';');
        std::string_view name = trimmed(item.substr(0, semi));
        std::string_view params = semi == std::string_view::npos ? std::string_view() : item.substr(semi + 1);
        // The first item of that name decides: "gzip;q=0, gzip" refuses gzip.
        if (sameLetters(name, coding)) return !refusedByQuality(params);
    }
    return false;
}

Encoded pickEncoding(const Bundle& bundle, const File& plain, std::string_view acceptEncoding) {
    static const std::pair<std::string_view, std::string_view> forms[] = {{"br", ".br"}, {"gzip", ".gz"}};
    for (auto [coding, suffix] : forms) {
        if (!acceptsEncoding(acceptEncoding, coding)) continue;
        // A coding the client accepts but the bundle has no file for falls through to the next
        // one.
        if (const File* packed = bundle.find(std::string(plain.path) + std::string(suffix))) return {packed, coding};
    }
    return {&plain, ""};
}

}  // namespace sd::resources
