// A window destroyed by another program (a session ending, xdotool) is closed,
// not a crash. GDK's own X handlers end the process with status 1 for the
// errors that follow: requests naming the window that is gone, or the
// connection to the display lost altogether.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <atomic>
#include <cstdlib>
#include <functional>

#include "app/shell_gtk.h"

namespace sd::app {
namespace {

XErrorHandler gdkErrorHandler = nullptr;
std::atomic<unsigned long> toplevel{0};
std::function<void()> lostSteps;

int onXError(Display* display, XErrorEvent* error) {
    // Such an error can only name the toplevel once it no longer exists. GTK
    // sees the window's destruction as an event and destroys the widget as a
    // close would, so the program goes on to its normal stop.
    const bool gone = error->error_code == BadWindow || error->error_code == BadDrawable;
    if (gone && error->resourceid == toplevel.load()) return 0;
    return gdkErrorHandler ? gdkErrorHandler(display, error) : 0;
}

// Xlib ends the process when this returns, and GTK cannot go on without the
// display: the program's stop steps run here, then it ends as a close does.
int onXIOError(Display*) {
    if (lostSteps) lostSteps();
    std::_Exit(0);
}

}  // namespace

void surviveOutsideDestroy(GtkWidget* window, std::function<void()> displayLost) {
    if (!GDK_IS_X11_DISPLAY(gtk_widget_get_display(window))) return;
    gtk_widget_realize(window);
    toplevel = gdk_x11_window_get_xid(gtk_widget_get_window(window));
    lostSteps = std::move(displayLost);
    gdkErrorHandler = XSetErrorHandler(onXError);
    XSetIOErrorHandler(onXIOError);
}

}  // namespace sd::app
