/*
 * Checks, with two tables of cases, how a client's accept header is matched against one coding
 * name and which stored form of a bundled file is then chosen.
 */
#include "resources/encoding.h"

#include <gtest/gtest.h>

namespace sd::resources {
namespace {

// Names match whole and without regard to case, so "x-gzip" and "gzipped" do not count as gzip. A
// weight of zero refuses the coding however it is spelled: "q=0.000" refuses, while "q=0.001"
// still accepts.
TEST(Encoding, AcceptEncodingHeader) {
    struct Case {
        const char* header;
        const char* coding;
        bool accepted;
    } cases[] = {
        {"gzip, deflate, br", "br", true},
        {"gzip, deflate, br", "gzip", true},
        {"gzip, deflate", "br", false},
        {"", "gzip", false},
        {"GZIP", "gzip", true},
        {" br ; q=0.8 , gzip", "br", true},
        {"br;q=0", "br", false},
        {"br; q=0.000, gzip", "br", false},
        {"br;q=0.001", "br", true},
        {"br;Q=1", "br", true},
        {"x-gzip", "gzip", false},
        {"gzipped", "gzip", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(acceptsEncoding(c.header, c.coding), c.accepted) << c.header << " / " << c.coding;
}

TEST(Encoding, PicksTheSmallestFormTheClientTakes) {
    // Each file's data names its own form, so comparing the data shows which entry was picked.
    // logo.png has no compressed sibling and must come back plain even when both codings are
    // accepted.
    const File files[] = {
        {"assets/app.js", "text/javascript; charset=utf-8", "plain"},
        {"assets/app.js.br", "application/octet-stream", "brotli"},
        {"assets/app.js.gz", "application/octet-stream", "gzip"},
        {"assets/only-gz.css", "text/css; charset=utf-8", "plain"},
        {"assets/only-gz.css.gz", "application/octet-stream", "gzip"},
        {"logo.png", "image/png", "png"},
    };
    const Bundle bundle{files, std::size(files)};
    struct Case {
        const char* path;
        const char* accept;
        const char* data;
        const char* encoding;
    } cases[] = {
        {"assets/app.js", "gzip, deflate, br", "brotli", "br"},
        {"assets/app.js", "gzip", "gzip", "gzip"},
        {"assets/app.js", "br;q=0, gzip", "gzip", "gzip"},
        {"assets/app.js", "", "plain", ""},
        {"assets/app.js", "identity", "plain", ""},
        {"assets/only-gz.css", "br, gzip", "gzip", "gzip"},
        {"logo.png", "br, gzip", "png", ""},
    };
    for (const Case& c : cases) {
        const File* plain = bundle.find(c.path);
        // Fatal, because the pointer is dereferenced on the next line.
        ASSERT_NE(plain, nullptr) << c.path;
        Encoded e = pickEncoding(bundle, *plain, c.accept);
        EXPECT_EQ(e.file->data, c.data) << c.path << " / " << c.accept;
        EXPECT_EQ(e.encoding, c.encoding) << c.path << " / " << c.accept;
    }
}

}  // namespace
}  // namespace sd::resources
