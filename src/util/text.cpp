/*
 * Walks UTF-8 text one code point at a time with a decoder that gives 0 for a malformed sequence,
 * and builds counting, checking and trimming on it. The callers differ in what they make of that
 * 0: counting and trimming step over a single byte and go on, while the validity check fails.
 */
#include "util/text.h"

namespace sd::util {
namespace {

// Decodes one code point at s[i]; returns its length in bytes, or 0 when the
// sequence is not valid UTF-8.
std::size_t decode(std::string_view s, std::size_t i, char32_t& cp) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    std::size_t len;
    char32_t min;
    if (c < 0x80) {
        cp = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        len = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4, cp = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid; this also keeps the loop below inside
    // s.
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Refuses overlong forms, values past U+10FFFF and surrogates. The bytes C0 80 decode to 0,
    // which is under the two-byte minimum of 0x80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

bool isSpace(char32_t cp) {
    switch (cp) {
        case '\t':
        case '\n':
        case '\v':
        case '\f':
        case '\r':
        case ' ':
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000: return true;
        default: return cp >= 0x2000 && cp <= 0x200A;
    }
}

}  // namespace

std::size_t utf8Length(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++n) {
        char32_t cp;
        const std::size_t len = decode(s, i, cp);
        i += len ? len : 1;
    }
    return n;
}

bool validUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp;
        const std::size_t len = decode(s, i, cp);
        if (!len) return false;
        i += len;
    }
    return true;
}

std::string trim(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        char32_t cp;
        const std::size_t len = decode(s, begin, cp);
        // An invalid byte counts as text, so trimming stops there and keeps it.
        if (!len || !isSpace(cp)) break;
        begin += len;
    }
    // Walk forward to find the end of the last non-space character, so that
    // multi-byte sequences are never split.
    std::size_t end = begin;
    for (std::size_t i = begin; i < s.size();) {
        char32_t cp;
        const std::size_t len = decode(s, i, cp);
        const std::size_t step = len ? len : 1;
        // For "a b " the end moves to 1, stays there over the inner space, moves to 3 and stays,
        // so only the last space is cut.
        if (!len || !isSpace(cp)) end = i + step;
        i += step;
    }
    return std::string(s.substr(begin, end - begin));
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace sd::util
