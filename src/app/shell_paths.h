#pragma once
// The shell's decisions that need no toolkit: which embedded file an app URI
// names, which addresses belong to the app, and where a download may be saved
// without replacing anything. Kept apart from the GTK code so they can be
// tested on their own.
#include <optional>
#include <string>
#include <string_view>

namespace sd::app {

inline constexpr std::string_view kAppScheme = "sproutdesk";
inline constexpr std::string_view kAppOrigin = "sproutdesk://app";
inline constexpr std::string_view kAppPage = "sproutdesk://app/index.html";

// True for sproutdesk://app and everything below it (query and fragment allowed).
bool isAppURI(std::string_view uri);

// The bundle path an app URI asks for: "" and "/" give "index.html"; query
// and fragment are dropped and %XX escapes decoded. nullopt for a URI outside
// the app or a malformed escape.
std::optional<std::string> appFilePath(std::string_view uri);

// A plain file name made from a page's suggestion: no directories, no control
// characters, never "", "." or "..".
std::string safeFileName(std::string_view suggested);

// "name.ext" → "name (n).ext"; a leading dot does not start an extension.
std::string numberedName(std::string_view name, int n);

// Creates an empty file in dir named name, or "name (2).ext", "name (3).ext"…
// when taken, so that an existing file is never replaced. Returns its full
// path, or "" when none could be created.
std::string reserveFile(const std::string& dir, std::string_view name);

// Where downloads go: the user's download folder (xdg-user-dir DOWNLOAD),
// unless it is unset or the home folder itself (how xdg-user-dirs says
// "none"); then home/Downloads.
std::string downloadFolder(const char* xdgDownload, const std::string& home);

struct SavedFile {
    std::string path;    // full path
    std::string name;    // the file's name as saved (numbered when taken)
    std::string folder;  // the folder it is in
};

// The one saving step for everything the page hands over (workbooks,
// printed pages): makes folder if missing, writes bytes to a new file named
// after suggested, never over an existing one. nullopt with the reason in
// error on failure; a failed write leaves no file behind.
std::optional<SavedFile> saveNewFile(const std::string& folder, std::string_view suggested, std::string_view bytes,
                                     std::string& error);

// True when dir holds a GPU render node (renderD*) this process may open for
// reading and writing. Without one (a server under Xvfb, a VM without a
// virtual GPU) the web view's GL compositing runs on Mesa's software
// rasterizer, whose shaders are compiled on first use: seconds before the
// first frame of a fresh profile.
bool hasUsableRenderNode(const std::string& dir = "/dev/dri");

}  // namespace sd::app
