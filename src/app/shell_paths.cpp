/*
 * Maps app URIs to bundle paths and puts bytes into new files without replacing existing ones.
 * isAppURI and appFilePath rest on the same origin test, so they agree on which addresses are
 * inside the app. For saving, saveNewFile cleans the suggested name, has reserveFile claim a free
 * one on disk, then fills that file or removes it. Nothing is kept between calls, but errno
 * carries the reason for a failure from reserveFile to saveNewFile.
 */
#include "app/shell_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace sd::app {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// What follows the origin, or nullopt when the URI is not the app's.
std::optional<std::string_view> afterOrigin(std::string_view uri) {
    if (!uri.starts_with(kAppOrigin)) return std::nullopt;
    std::string_view rest = uri.substr(kAppOrigin.size());
    // "sproutdesk://apple/" is another host.
    if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') return std::nullopt;
    // Still a view into uri, so it must not outlive the caller's characters. The bare origin gives
    // an empty view, which counts as a match, unlike nullopt.
    return rest;
}

}  // namespace

bool isAppURI(std::string_view uri) { return afterOrigin(uri).has_value(); }

std::optional<std::string> appFilePath(std::string_view uri) {
    auto rest = afterOrigin(uri);
    if (!rest) return std::nullopt;
    // Cut before decoding, so an escaped "?" stays in the name: "a%3Fb?x=1" becomes "a?b".
    std::string_view raw = rest->substr(0, rest->find_first_of("?#"));
    std::string path;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%') {
            path += raw[i];
            continue;
        }
        if (i + 2 >= raw.size()) return std::nullopt;
        int hi = hexValue(raw[i + 1]), lo = hexValue(raw[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // "%2F" gives 2 * 16 + 15 = 47, a slash; leading slashes are stripped only after decoding,
        // so an escaped one goes too.
        path += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    while (!path.empty() && path.front() == '/') path.erase(0, 1);
    if (path.empty()) path = "index.html";
    return path;
}

std::string safeFileName(std::string_view suggested) {
    auto slash = suggested.find_last_of("/\\");
    if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
    std::string name;
    for (char c : suggested) {
        // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and
        // would be dropped as control characters.
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) name += c;
    }
    if (name.empty() || name == "." || name == "..") return "download";
    return name;
}

std::string numberedName(std::string_view name, int n) {
    auto dot = name.rfind('.');
    // Only the last dot counts: "a.tar.gz" with 2 becomes "a.tar (2).gz", while ".profile" becomes
    // ".profile (2)".
    if (dot == std::string_view::npos || dot == 0) dot = name.size();
    std::string out(name.substr(0, dot));
    out += " (" + std::to_string(n) + ")";
    out += name.substr(dot);
    return out;
}

std::string reserveFile(const std::string& dir, std::string_view name) {
    std::string base = dir;
    if (base.empty() || base.back() != '/') base += '/';
    // As file managers number copies: the second one is "(2)".
    for (int n = 1; n < 10000; ++n) {
        std::string path = base + (n == 1 ? std::string(name) : numberedName(name, n));
        // O_EXCL makes the check and the creation one step, so two savers can't both claim the
        // same name.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        // Any other error, such as a missing folder, would not go away with another number.
        if (errno != EEXIST) return "";
    }
    return "";
}

std::string downloadFolder(const char* xdgDownload, const std::string& home) {
    auto bare = [](std::string p) {
        while (p.size() > 1 && p.back() == '/') p.pop_back();
        return p;
    };
    // Trailing slashes are stripped on both sides, so "/home/u/" still compares equal to
    // "/home/u".
    const std::string xdg = bare(xdgDownload ? xdgDownload : "");
    if (!xdg.empty() && xdg != bare(home)) return xdg;
    return bare(home) + "/Downloads";
}

std::optional<SavedFile> saveNewFile(const std::string& folder, std::string_view suggested, std::string_view bytes,
                                     std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        error = folder + ": " + ec.message();
        return std::nullopt;
    }
    const std::string path = reserveFile(folder, safeFileName(suggested));
    if (path.empty()) {
        error = folder + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // The empty file just reserved is ours to fill; nothing else is touched.
    int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    bool ok = fd >= 0;
    for (std::size_t done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // Interrupted before anything was written, so the same bytes are tried again.
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    // Brings out write errors the system has deferred, while the file can still be removed and the
    // failure reported.
    ok = ok && ::fsync(fd) == 0;
    if (!ok) error = path + ": " + std::strerror(errno ? errno : EIO);
    // ok is tested last so that the descriptor is closed after a failure too, without overwriting
    // the first error.
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        ok = false;
        error = path + ": " + std::strerror(errno);
    }
    if (!ok) {
        ::unlink(path.c_str());
        return std::nullopt;
    }
    const auto slash = path.rfind('/');
    return SavedFile{path, path.substr(slash + 1), path.substr(0, slash)};
}

bool hasUsableRenderNode(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d) return false;
    bool found = false;
    while (const dirent* e = readdir(d)) {
        const std::string_view name = e->d_name;
        if (name.starts_with("renderD") && access((dir + "/" + e->d_name).c_str(), R_OK | W_OK) == 0) {
            found = true;
            break;
        }
    }
    closedir(d);
    return found;
}

}  // namespace sd::app
