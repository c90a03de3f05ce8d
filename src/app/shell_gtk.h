#pragma once
// What the GTK shell's pieces share; not part of the shell's interface.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"

namespace sd::app {

// The run-time context handed to App::startup: valid while Run runs.
struct ShellContext {
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    App* bound = nullptr;
    int reloads = 0;
    guint showTimer = 0;   // pending fallback show of a window not yet shown
    bool started = false;  // the program's start-up has ended (bound is set)
    // The page's calls on the program (the API address, a session's state)
    // that came before that, held with the message (whose context makes the
    // answer) until it ends.
    std::vector<std::pair<WebKitScriptMessageReply*, JSCValue*>> waitingForStart;
};

// Saves the page's downloads into the user's download folder, never
// replacing a file that is already there.
void connectDownloads(WebKitWebContext* context);

// The page's own saves: "App.SaveDownload" ({name, data: base64}) writes a
// new file into the download folder and answers {name, folder, path};
// "App.OpenDownloads" opens that folder in the file manager without waiting.
// False for any other call.
bool answerDownloadCall(const std::string& call, JSCValue* value, WebKitScriptMessageReply* reply);

// Where the page's files are saved: the user's download folder, else ~/Downloads.
std::string downloadDir();
// A string field of a message from the page ("" when absent or not a string),
// and one set on an object being answered.
std::string stringProperty(JSCValue* value, const char* name);
void setStringProperty(JSCValue* object, const char* name, const std::string& text);

// The page's printouts: "App.Print" ({landscape}) opens the system print
// dialog on the page; "App.SavePdf" ({name, landscape}) writes the page as a
// PDF into the download folder without a dialog and answers {name, folder,
// path} once written. False for any other call.
bool answerPrintCall(ShellContext* ctx, const std::string& call, JSCValue* value, WebKitScriptMessageReply* reply);

// On X11: protocol errors (requests naming the toplevel or the view's window
// once another program destroyed them) are ignored, so the destruction ends
// the loop as a close does; a lost display runs displayLost and ends the
// process with status 0. Call once, on the main thread, for the one toplevel.
void surviveOutsideDestroy(GtkWidget* window, std::function<void()> displayLost);

}  // namespace sd::app
