// "Another program" for the layer's tests: makes one top-level window with
// the given title, says its id, and lives until it is killed.
//   zelvaro_xhelper hidden <title>   an unmapped window
//   zelvaro_xhelper host <title>     a mapped 300 x 200 window
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return 1;
    bool map = std::strcmp(argv[1], "host") == 0;
    Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 40, 40, 300, 200, 0, 0, 0x204060);
    XStoreName(dpy, w, argv[2]);
    XSelectInput(dpy, w, StructureNotifyMask);
    if (map) {
        XMapWindow(dpy, w);
        XEvent ev;
        do XWindowEvent(dpy, w, StructureNotifyMask, &ev);
        while (ev.type != MapNotify);
    }
    XSync(dpy, False);
    std::printf("ready %lu\n", static_cast<unsigned long>(w));
    std::fflush(stdout);
    for (;;) {
        XEvent ev;
        XNextEvent(dpy, &ev);  // keeps the connection (and the window) alive
    }
}
