/*
 * Settles the data root, derives the other paths from it and creates the directories. The root is
 * the environment variable if set, else a folder under the user's configuration directory, else
 * one under the current directory. Failures to create a directory leave Load as ConfigError.
 */
#include "config/config.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <cerrno>
#include <cstring>

namespace fs = std::filesystem;

namespace sd::config {

void makeDir(const std::string& path) {
    std::string partial;
    for (const auto& part : fs::path(path)) {
        partial = partial.empty() ? part.string() : joinPath(partial, part.string());
        // EEXIST also covers a plain file in the way; the stat after the loop catches that for the
        // final path.
        if (partial == "/" || ::mkdir(partial.c_str(), 0755) == 0 || errno == EEXIST) continue;
        throw ConfigError("mkdir " + partial + ": " + std::strerror(errno));
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw ConfigError("mkdir " + path + ": not a directory");
}

std::string joinPath(const std::string& a, const std::string& b) {
    // An empty side adds no separator, so joining "" and "data" stays relative instead of becoming
    // "/data".
    const std::string s = a.empty() ? b : (b.empty() ? a : a + "/" + b);
    std::string clean = fs::path(s).lexically_normal().string();
    while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
    return clean;
}

std::string userConfigDir() {
    // A relative XDG_CONFIG_HOME is ignored and HOME is tried next.
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x && fs::path(x).is_absolute()) return x;
    if (const char* h = std::getenv("HOME"); h && *h) return joinPath(h, ".config");
    return "";
}

Config Load() {
    Config c;
    const char* env = std::getenv("SPROUTDESK_DATA_DIR");
    if (env && *env) {
        c.DataDir = env;
    } else {
        std::string base = userConfigDir();
        c.DataDir = joinPath(base.empty() ? "." : base, "Sproutdesk");
    }
    c.DBPath = joinPath(joinPath(c.DataDir, "data"), "sproutdesk.db");
    c.BackupDir = joinPath(c.DataDir, "backups");
    c.ExportDir = joinPath(c.DataDir, "exports");

    makeDir(fs::path(c.DBPath).parent_path().string());
    makeDir(c.BackupDir);
    makeDir(c.ExportDir);
    return c;
}

}  // namespace sd::config
