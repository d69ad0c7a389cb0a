// zrv-xwindow: what the smoke test needs of an X server without a window manager.
//   zrv-xwindow wait TITLE SECONDS   waits until a window of that title is shown
//   zrv-xwindow rect TITLE           prints its position and size: x y width height
//   zrv-xwindow shot TITLE FILE.png  saves its pixels as a PNG image
//   zrv-xwindow close TITLE          asks it to close, as a click on its close box does
//   zrv-xwindow closeall TITLE       asks every shown window of the title to close
//   zrv-xwindow list                 prints every shown titled window: id x y width height title
// With several windows of the title, the largest shown one counts; a TITLE of the form id:N
// names the window N of the list instead (two windows may share a title). Exit status 0 on
// success.
// Qt first: the X headers define macros (Status, None) that Qt's headers use as names.
#include <QImage>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

static int TitleIs(Display *d, Window w, const char *title) {
    char *name = nullptr;
    int same = XFetchName(d, w, &name) && name && std::strcmp(name, title) == 0;
    if (name) XFree(name);
    return same;
}

static void SendClose(Display *d, Window w) {
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
}

// The largest viewable window of the title under root, or 0; closeAll sends every one of them
// the close request.
static Window Find(Display *d, Window root, const char *title, long *bestArea, int closeAll) {
    Window found = 0, parent, rootReturn, *children = nullptr;
    unsigned count = 0;
    XWindowAttributes a;
    if (TitleIs(d, root, title) && XGetWindowAttributes(d, root, &a) && a.map_state == IsViewable) {
        if (closeAll) SendClose(d, root);
        if ((long)a.width * a.height > *bestArea) {
            found = root;
            *bestArea = (long)a.width * a.height;
        }
    }
    if (XQueryTree(d, root, &rootReturn, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; i++)
            if (Window w = Find(d, children[i], title, bestArea, closeAll)) found = w;
        if (children) XFree(children);
    }
    return found;
}

static Window FindTop(Display *d, const char *title, int closeAll = 0) {
    if (std::strncmp(title, "id:", 3) == 0) {
        XWindowAttributes a;
        Window w = (Window)std::strtoul(title + 3, nullptr, 0);
        return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable ? w : 0;
    }
    long area = 0;
    return Find(d, DefaultRootWindow(d), title, &area, closeAll);
}

static void List(Display *d, Window w) {
    char *name = nullptr;
    XWindowAttributes a;
    if (XFetchName(d, w, &name) && name && name[0] && XGetWindowAttributes(d, w, &a) &&
        a.map_state == IsViewable) {
        Window child;
        int x = 0, y = 0;
        XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
        std::printf("%lu %d %d %d %d %s\n", (unsigned long)w, x, y, a.width, a.height, name);
    }
    if (name) XFree(name);
    Window parent, rootReturn, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, w, &rootReturn, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; i++)
            List(d, children[i]);
        if (children) XFree(children);
    }
}

// A window may vanish between a look-up and a query (a pop-up recreated when it becomes topmost):
// that query fails, the program goes on.
static int IgnoreError(Display *, XErrorEvent *) {
    return 0;
}

int main(int argc, char **argv) {
    XSetErrorHandler(IgnoreError);
    if (argc == 2 && std::strcmp(argv[1], "list") == 0) {
        if (Display *d = XOpenDisplay(nullptr)) {
            List(d, DefaultRootWindow(d));
            XCloseDisplay(d);
            return 0;
        }
        return 2;
    }
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: zrv-xwindow wait|rect|shot|close|closeall TITLE [ARG] | list\n");
        return 2;
    }
    const char *cmd = argv[1], *title = argv[2];
    Display *d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "zrv-xwindow: no X display\n");
        return 2;
    }
    int status = 1;
    if (std::strcmp(cmd, "wait") == 0) {
        int tenths = argc > 3 ? std::atoi(argv[3]) * 10 : 100;
        for (int i = 0; i < tenths && status; i++) {
            if (FindTop(d, title))
                status = 0;
            else
                usleep(100000);
        }
        if (status) std::fprintf(stderr, "zrv-xwindow: no window \"%s\" shown\n", title);
    } else if (std::strcmp(cmd, "closeall") == 0) {
        status = FindTop(d, title, 1) ? 0 : 1;
        XFlush(d);
    } else if (Window w = FindTop(d, title); !w) {
        std::fprintf(stderr, "zrv-xwindow: no window \"%s\"\n", title);
    } else if (std::strcmp(cmd, "rect") == 0) {
        XWindowAttributes a;
        Window child;
        int x = 0, y = 0;
        if (XGetWindowAttributes(d, w, &a) &&
            XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child)) {
            std::printf("%d %d %d %d\n", x, y, a.width, a.height);
            status = 0;
        }
    } else if (std::strcmp(cmd, "shot") == 0 && argc > 3) {
        XWindowAttributes a = {};
        XImage *im = !XGetWindowAttributes(d, w, &a)
                         ? nullptr
                         : XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
        if (im) {
            QImage out(a.width, a.height, QImage::Format_RGB32);
            for (int y = 0; y < a.height; y++)
                for (int x = 0; x < a.width; x++)
                    out.setPixel(x, y, 0xff000000u | (uint32_t)XGetPixel(im, x, y));
            XDestroyImage(im);
            status = out.save(QString::fromLocal8Bit(argv[3]), "PNG") ? 0 : 1;
        }
        if (status) std::fprintf(stderr, "zrv-xwindow: could not save %s\n", argv[3]);
    } else if (std::strcmp(cmd, "close") == 0) {
        SendClose(d, w);
        XFlush(d);
        status = 0;
    } else {
        std::fprintf(stderr, "zrv-xwindow: unknown command %s\n", cmd);
        status = 2;
    }
    XCloseDisplay(d);
    return status;
}
