#pragma once
// The desktop web-view shell: one native window showing the embedded web
// application. Linux implementation: GTK 3 + WebKitGTK 4.1 (shell_gtk.cpp);
// on Windows the system browser in app mode on the served page
// (shell_windows.cpp), until a web view of our own replaces it.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "app/app.h"
#include "resources/bundle.h"

namespace sd::app {

struct Rgba {
    std::uint8_t r, g, b;
    double a;
};

struct WindowOptions {
    std::string title;
    int width = 1440, height = 900;
    int minWidth = 1180, minHeight = 720;
    bool resizable = true;
    Rgba background{245, 247, 250, 1.0};
    const resources::Bundle* content = nullptr;  // served from memory; the page is index.html
    // The program's own start-up. Run calls it once the page has begun
    // loading and before the window shows, so that the web process starts
    // meanwhile; when no window can be made it still runs first, so its
    // failures are reported before the window's. Returns the object bound to
    // the page (startup hook + APIBaseURL bridge).
    std::function<App*()> startup;
    // The display went away under the window (the session ended): Run cannot
    // return then, so the program's stop steps run here, on the main thread,
    // and the process ends with status 0.
    std::function<void()> displayLost;
};

// Thrown when no window can be created (no display, no web view).
struct ShellError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// True where the shell shows the page the API server serves (the Windows
// launcher) rather than serving the embedded files itself.
extern const bool kShowsServedPage;

// Opens the window and runs its loop on the calling (main) thread until the
// window is closed: by its close button, Ctrl+Q, another program destroying
// it, or SIGTERM/SIGHUP (a session logging out).
void Run(const WindowOptions& options);

}  // namespace sd::app
