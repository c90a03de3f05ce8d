/*
 * Load takes the data folder from SPROUTDESK_DATA_DIR when that is set and not empty, otherwise
 * from userConfigDir, derives the other paths with joinPath and creates the folders with makeDir
 * before it returns. A folder that cannot be created or protected ends in a ConfigError, and those
 * made before it stay.
 */
#include "config/config.h"

#include <filesystem>

#include "util/os.h"

namespace fs = std::filesystem;

namespace sd::config {

void makeDir(const std::string& path) {
    fs::path partial;
    for (const auto& part : os::fsPath(path)) {
        partial /= part;
        // The root ("/", or a drive on Windows) cannot be created, so the work starts at the first
        // name below it.
        if (partial == partial.root_path()) continue;
        std::string error;
        if (!os::makeDirectory(os::pathText(partial), error))
            throw ConfigError("mkdir " + os::pathText(partial) + ": " + error);
    }
    if (!os::isDirectory(path)) throw ConfigError("mkdir " + path + ": not a directory");
}

std::string joinPath(const std::string& a, const std::string& b) {
    const std::string s = a.empty() ? b : (b.empty() ? a : a + "/" + b);
    // lexically_normal keeps a trailing separator, hence the trimming below, which leaves a lone
    // "/" whole.
    std::string clean = os::pathText(os::fsPath(s).lexically_normal());
    while (clean.size() > 1 && (clean.back() == '/' || clean.back() == fs::path::preferred_separator)) clean.pop_back();
    return clean;
}

std::string userConfigDir() {
#ifdef _WIN32
    if (auto a = os::env("APPDATA"); a && !a->empty() && os::fsPath(*a).is_absolute()) return *a;
#else
    if (auto x = os::env("XDG_CONFIG_HOME"); x && !x->empty() && fs::path(*x).is_absolute()) return *x;
    if (auto h = os::env("HOME"); h && !h->empty()) return joinPath(*h, ".config");
#endif
    return "";
}

Config Load() {
    Config c;
    const auto env = os::env("SPROUTDESK_DATA_DIR");
    if (env && !env->empty()) {
        c.DataDir = *env;
    } else {
        std::string base = userConfigDir();
        // Without a per-user folder the data goes under the working directory.
        c.DataDir = joinPath(base.empty() ? "." : base, "Sproutdesk");
    }
    c.DBPath = joinPath(joinPath(c.DataDir, "data"), "sproutdesk.db");
    c.BackupDir = joinPath(c.DataDir, "backups");
    c.ExportDir = joinPath(c.DataDir, "exports");

    // This creates DataDir too, as the parent of data/, so protectFolder has a folder to work on.
    makeDir(os::pathText(os::fsPath(c.DBPath).parent_path()));
    // On Windows the files inside inherit the folder's access list.
    if (std::string error; !os::protectFolder(c.DataDir, error))
        throw ConfigError("protect " + c.DataDir + ": " + error);
    makeDir(c.BackupDir);
    makeDir(c.ExportDir);
    return c;
}

}  // namespace sd::config
