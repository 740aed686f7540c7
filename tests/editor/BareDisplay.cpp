/*
 * Opens one X display connection and interns a fixed set of window-manager atoms on it. XSync then
 * makes the server hold them before the function returns. The connection lives in a function-local
 * static, so only the first call does any work and later calls return at once. With no display
 * available, nothing is interned.
 */
#include "BareDisplay.h"

#include <X11/Xlib.h>

namespace kivander::test {

void provideWindowManagerAtoms() {
    // The static initializer runs once, and the connection is never closed.
    static Display* const display = [] {
        Display* d = XOpenDisplay(nullptr);
        if (d == nullptr) return d;
        const char* const names[] = {"WM_PROTOCOLS",
                                     "WM_TAKE_FOCUS",
                                     "WM_DELETE_WINDOW",
                                     "_NET_WM_PING",
                                     "WM_CHANGE_STATE",
                                     "WM_STATE",
                                     "_NET_WM_USER_TIME",
                                     "_NET_ACTIVE_WINDOW",
                                     "_NET_WM_PID",
                                     "_NET_WM_WINDOW_TYPE",
                                     "_NET_WM_STATE",
                                     "_NET_WM_STATE_HIDDEN",
                                     "_NET_WM_WINDOW_TYPE_NORMAL",
                                     "_NET_WM_WINDOW_TYPE_COMBO",
                                     "_NET_WM_STATE_SKIP_TASKBAR",
                                     "_NET_WM_STATE_ABOVE",
                                     "_MOTIF_WM_HINTS",
                                     "_NET_WM_ALLOWED_ACTIONS",
                                     "_NET_FRAME_EXTENTS",
                                     "_NET_WORKAREA"};
        // With only_if_exists False, XInternAtom creates each atom that is missing.
        for (const char* name : names) XInternAtom(d, name, False);
        // Blocks until the server has handled every intern request.
        XSync(d, False);
        return d;
    }();
    (void)display;
}

} // namespace kivander::test
