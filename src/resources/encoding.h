#pragma once
// Precompressed forms of the embedded web files. The front-end build writes
// "x.br" and "x.gz" beside each text asset once, so a client that accepts one
// of them gets the smaller bytes and no reply is ever compressed on the fly.
#include <string_view>

#include "resources/bundle.h"

namespace sd::resources {

struct Encoded {
    const File* file;           // the bytes to send
    std::string_view encoding;  // "br", "gzip", or "" for the plain file
};

// Whether an Accept-Encoding header allows `coding` (a q of 0 refuses it).
bool acceptsEncoding(std::string_view acceptEncoding, std::string_view coding);

// The best form of `plain` that the client accepts: brotli, then gzip, else
// the file itself.
Encoded pickEncoding(const Bundle& bundle, const File& plain, std::string_view acceptEncoding);

}  // namespace sd::resources
