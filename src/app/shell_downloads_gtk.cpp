/*
 * Claims a file on disk for each download before its data arrives. Connecting the context hooks
 * every download it starts, and each one then gets a handler that picks the destination and one
 * that cleans up after failure.
 */
#include <glib/gstdio.h>
#include <sys/stat.h>

#include <string>

#include "app/shell_gtk.h"
#include "app/shell_paths.h"

namespace sd::app {

namespace {

// Falls back to the home directory when no download folder is configured. A folder that cannot be
// created surfaces later, when reserveFile returns "" and the download is cancelled.
std::string downloadDir() {
    const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (!dir || !*dir) dir = g_get_home_dir();
    g_mkdir_with_parents(dir, 0755);
    return dir;
}

gboolean onDecideDestination(WebKitDownload* download, const gchar* suggested, gpointer) {
    const std::string path = reserveFile(downloadDir(), safeFileName(suggested ? suggested : ""));
    if (path.empty()) {
        webkit_download_cancel(download);
        return TRUE;
    }
    // The empty file just reserved is ours to replace; nothing else is.
    webkit_download_set_allow_overwrite(download, TRUE);
    // The destination is set as a URI, so onDownloadFailed has to convert it back to a path.
    char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    webkit_download_set_destination(download, uri);
    g_free(uri);
    return TRUE;
}

// A failed or cancelled download leaves no empty reserved file behind.
void onDownloadFailed(WebKitDownload* download, GError*, gpointer) {
    const char* uri = webkit_download_get_destination(download);
    if (!uri) return;
    char* path = g_filename_from_uri(uri, nullptr, nullptr);
    if (!path) return;
    GStatBuf st;
    // A file that already holds bytes is left alone here.
    if (g_stat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) g_unlink(path);
    g_free(path);
}

void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(onDownloadFailed), nullptr);
}

}  // namespace

void connectDownloads(WebKitWebContext* context) {
    g_signal_connect(context, "download-started", G_CALLBACK(onDownloadStarted), nullptr);
}

}  // namespace sd::app
