/*
 * Scans a bundle's table in order for an exact path, after dropping every leading slash: "//a"
 * finds "a".
 */
#include "resources/bundle.h"

namespace sd::resources {

const File* Bundle::find(std::string_view path) const {
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    for (std::size_t i = 0; i < count; ++i) {
        if (files[i].path == path) return &files[i];
    }
    return nullptr;
}

}  // namespace sd::resources
