#pragma once
// What the GTK shell's pieces share; not part of the shell's interface.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/app.h"

namespace sd::app {

// The run-time context handed to App::startup: valid while Run runs.
struct ShellContext {
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    App* bound = nullptr;
    int reloads = 0;
};

// Saves the page's downloads into the user's download folder, never
// replacing a file that is already there.
void connectDownloads(WebKitWebContext* context);

}  // namespace sd::app
