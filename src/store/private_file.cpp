/*
 * Restricts database files and backup copies to their owner, turning failures to create or change
 * a file into DatabaseError.
 */
#include "store/private_file.h"

#include <filesystem>

#include "store/database.h"
#include "util/os.h"

namespace sd::store {

void createPrivateFile(const std::string& path) {
    if (!os::File::open(path, os::File::Mode::CreateNew))
        throw DatabaseError("create " + path + ": " + os::lastError());
}

void makePrivate(const std::string& path) {
    if (std::string error; !os::makeOwnerOnly(path, error)) throw DatabaseError(error);
}

void makeBackupsPrivate(const std::string& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(os::fsPath(dir), ec);
    // A folder that cannot be opened, such as a missing one, counts as having no backups.
    if (ec) return;
    for (const auto& entry : it) {
        std::error_code sec;
        // is_regular_file follows links, so links are excluded separately to leave their targets'
        // modes alone.
        if (!entry.is_regular_file(sec) || entry.is_symlink(sec)) continue;
        if (!os::pathText(entry.path().filename()).starts_with("sproutdesk_")) continue;
        makePrivate(os::pathText(entry.path()));
    }
}

}  // namespace sd::store
