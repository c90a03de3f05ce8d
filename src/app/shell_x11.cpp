// A window destroyed by another program (a session ending, xdotool) is closed,
// not a crash. GDK ends the process with status 1 on any X error it has not
// been told to expect, and requests naming the window that is gone (the web
// view's drawing races the destruction) produce such errors; a lost display
// connection ends the process from Xlib itself.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <cstdlib>
#include <functional>

#include "app/shell_gtk.h"

namespace sd::app {
namespace {

std::function<void()> lostSteps;

// Xlib ends the process when this returns, and GTK cannot go on without the
// display: the program's stop steps run here, then it ends as a close does.
int onXIOError(Display*) {
    if (lostSteps) lostSteps();
    std::_Exit(0);
}

}  // namespace

void surviveOutsideDestroy(GtkWidget* window, std::function<void()> displayLost) {
    GdkDisplay* display = gtk_widget_get_display(window);
    if (!GDK_IS_X11_DISPLAY(display)) return;
    // An error trap that is never popped: GDK's own traps still get their
    // errors, every other one is ignored instead of ending the program. GDK
    // reads pending errors inside its traps, so a handler of our own would not
    // see them all. GTK sees the window's destruction as an event and destroys
    // the widget as a close would, so the program goes on to its normal stop.
    gdk_x11_display_error_trap_push(display);
    lostSteps = std::move(displayLost);
    XSetIOErrorHandler(onXIOError);
}

}  // namespace sd::app
