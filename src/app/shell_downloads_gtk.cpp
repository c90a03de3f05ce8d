/*
 * Puts the page's exports into the download folder by two routes. Downloads that WebKit starts
 * itself are caught by signal: a file name is reserved, WebKit writes over it, and a failure
 * clears the empty file away. Calls on the page's bridge instead carry the bytes in the message,
 * or ask for the folder to be opened, and are answered through the reply object. connectDownloads
 * must run on the web context before the first download, or the signals are missed.
 */
#include <glib/gstdio.h>
#include <sys/stat.h>

#include <string>

#include "app/shell_gtk.h"
#include "app/shell_paths.h"
#include "util/os.h"

namespace sd::app {

namespace {

constexpr const char* kSaveCall = "App.SaveDownload";
constexpr const char* kOpenCall = "App.OpenDownloads";
constexpr const char* kFolderOpener = "xdg-open";

gboolean onDecideDestination(WebKitDownload* download, const gchar* suggested, gpointer) {
    const std::string dir = downloadDir();
    // The folder must exist before a file can be reserved in it; one that is already there is no
    // error.
    g_mkdir_with_parents(dir.c_str(), 0755);
    const std::string path = reserveFile(dir, safeFileName(suggested ? suggested : ""));
    // With no name reserved there is nowhere to write, so the download is cancelled. TRUE tells
    // WebKit that the signal was handled.
    if (path.empty()) {
        webkit_download_cancel(download);
        return TRUE;
    }
    // The empty file just reserved is ours to replace; nothing else is.
    webkit_download_set_allow_overwrite(download, TRUE);
    // WebKitGTK 4.1 takes the destination as a URI, not as a plain path.
    char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    webkit_download_set_destination(download, uri);
    g_free(uri);
    return TRUE;
}

// A failed or cancelled download leaves no empty reserved file behind.
void onDownloadFailed(WebKitDownload* download, GError*, gpointer) {
    // Null when the download ended before a destination was set, as after the cancel above; there
    // is then no file to remove.
    const char* uri = webkit_download_get_destination(download);
    if (!uri) return;
    char* path = g_filename_from_uri(uri, nullptr, nullptr);
    if (!path) return;
    GStatBuf st;
    // Only an empty regular file is removed; one that holds bytes stays.
    if (g_stat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) g_unlink(path);
    g_free(path);
}

// The handlers sit on the download itself, so each new one has to be connected here.
void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(onDownloadFailed), nullptr);
}

// {call, name, data: base64} → {name, folder, path} of the file written.
void saveDownload(JSCValue* value, WebKitScriptMessageReply* reply) {
    const std::string data = stringProperty(value, "data");
    gsize size = 0;
    guchar* bytes = g_base64_decode(data.c_str(), &size);
    std::string error;
    // The length travels with the bytes because decoded files may contain zero bytes, at which a C
    // string would end.
    const auto saved = saveNewFile(downloadDir(), stringProperty(value, "name"),
                                   std::string_view(reinterpret_cast<const char*>(bytes), size), error);
    g_free(bytes);
    if (!saved) {
        webkit_script_message_reply_return_error_message(reply, error.c_str());
        return;
    }
    // Values for the reply are made in the context of the page's own message.
    JSCValue* result = jsc_value_new_object(jsc_value_get_context(value), nullptr, nullptr);
    setStringProperty(result, "name", saved->name);
    setStringProperty(result, "folder", saved->folder);
    setStringProperty(result, "path", saved->path);
    webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
}

// Only the download folder: the page names no path of its own here.
void openDownloads(JSCValue* value, WebKitScriptMessageReply* reply) {
    const std::string dir = downloadDir();
    // Created first, so that the opener has a folder to show even before anything was saved.
    g_mkdir_with_parents(dir.c_str(), 0755);
    std::string why;
    if (!os::startDetached(kFolderOpener, {dir}, why)) {
        webkit_script_message_reply_return_error_message(reply, why.c_str());
        return;
    }
    JSCValue* result = jsc_value_new_string(jsc_value_get_context(value), dir.c_str());
    webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
}

}  // namespace

// GLib returns null when the user has no download folder configured, so the home folder is passed
// along too.
std::string downloadDir() {
    return downloadFolder(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD), g_get_home_dir());
}

// Returns "" for a property that is missing or not a string, so callers cannot tell these from an
// empty text.
std::string stringProperty(JSCValue* value, const char* name) {
    std::string out;
    JSCValue* field = jsc_value_object_get_property(value, name);
    if (field && jsc_value_is_string(field)) {
        char* text = jsc_value_to_string(field);
        if (text) out = text;
        g_free(text);
    }
    if (field) g_object_unref(field);
    return out;
}

void setStringProperty(JSCValue* object, const char* name, const std::string& text) {
    JSCValue* v = jsc_value_new_string(jsc_value_get_context(object), text.c_str());
    jsc_value_object_set_property(object, name, v);
    g_object_unref(v);
}

void connectDownloads(WebKitWebContext* context) {
    g_signal_connect(context, "download-started", G_CALLBACK(onDownloadStarted), nullptr);
}

// False means the call is not one of these two and the reply is untouched, so onBridgeMessage can
// try the print calls next. True means it was answered, be it with an error.
bool answerDownloadCall(const std::string& call, JSCValue* value, WebKitScriptMessageReply* reply) {
    if (call == kSaveCall) {
        saveDownload(value, reply);
    } else if (call == kOpenCall) {
        openDownloads(value, reply);
    } else {
        return false;
    }
    return true;
}

}  // namespace sd::app
