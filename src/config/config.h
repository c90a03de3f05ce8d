#pragma once
// Where the program keeps its files. The only outside input is the
// environment variable SPROUTDESK_DATA_DIR.
#include <stdexcept>
#include <string>

namespace sd::config {

struct Config {
    std::string DataDir;
    std::string DBPath;     // DataDir/data/sproutdesk.db
    std::string BackupDir;  // DataDir/backups
    std::string ExportDir;  // DataDir/exports
};

struct ConfigError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Works out the paths and creates data/, backups/ and exports/ (0755, with
// parents) in that order, stopping at the first that fails.
Config Load();

// The platform's per-user configuration directory ($XDG_CONFIG_HOME, else
// $HOME/.config; %APPDATA% on Windows); empty when it cannot be determined.
std::string userConfigDir();

// mkdir -p with 0755 for every directory it creates (the umask still
// applies); throws ConfigError when path is not a directory afterwards.
void makeDir(const std::string& path);

// Joins and cleans paths: no doubled or trailing separators.
std::string joinPath(const std::string& a, const std::string& b);

}  // namespace sd::config
