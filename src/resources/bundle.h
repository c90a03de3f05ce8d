#pragma once
// Files compiled into the program (the built web application, the schema
// script). A generator writes one table per bundle at build time.
#include <cstddef>
#include <string_view>

namespace sd::resources {

struct File {
    std::string_view path;         // relative, forward slashes, e.g. "assets/index-abc.js"
    std::string_view contentType;  // e.g. "text/javascript; charset=utf-8"
    std::string_view data;
};

struct Bundle {
    const File* files;
    std::size_t count;

    // Exact path lookup; a leading "/" is ignored. nullptr when absent.
    const File* find(std::string_view path) const;
};

// The built front end: index.html and assets/.
const Bundle& frontend();
// The schema script and other SQL text.
const Bundle& sql();

}  // namespace sd::resources
