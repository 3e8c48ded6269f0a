// Drops a file onto an X window by XDND, as a file manager does: the only way to give
// wine's programs a drop (wine delivers no WM_DROPFILES posted by another process).
// Usage: korvane_xdnd_drop WINDOW-NAME FILE; the window is the one of that name that
// takes drops. Status 0 once the window has taken the drop.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/select.h>

namespace {

// Opened once in main before any other call; Find, A and Send all go through it, so none of them
// may run until main has set it.
Display* display = nullptr;

// With only_if_exists False, a name not yet known to the server is created rather than giving
// None.
Atom A(const char* name) { return XInternAtom(display, name, False); }

// The first window under parent, itself included, named name and taking drops.
Window Find(Window parent, const std::string& name) {
    // A depth-first search: parent is tested before its children, and a window only matches when
    // its name equals name and it carries an XdndAware property of any type.
    char* title = nullptr;
    if (XFetchName(display, parent, &title) && title != nullptr) {
        const bool same = name == title;
        XFree(title);
        Atom type;
        int format;
        unsigned long items, left;
        unsigned char* data = nullptr;
        // Only the property's presence is tested; one long is read and the protocol version it
        // holds is not compared with the version sent in XdndEnter.
        if (same &&
            XGetWindowProperty(display, parent, A("XdndAware"), 0, 1, False, AnyPropertyType, &type,
                               &format, &items, &left, &data) == Success &&
            data != nullptr) {
            XFree(data);
            return parent;
        }
        if (data != nullptr) XFree(data);
    }
    Window root, up, *children = nullptr;
    unsigned count = 0;
    // A window whose tree cannot be queried ends that branch with None, and the search goes on
    // with its siblings.
    if (!XQueryTree(display, parent, &root, &up, &children, &count)) return None;
    Window found = None;
    // Stops at the first match, in the order XQueryTree lists the children.
    for (unsigned i = 0; i < count && found == None; ++i) found = Find(children[i], name);
    if (children != nullptr) XFree(children);
    return found;
}

// Builds a 32-bit ClientMessage carrying five longs and flushes it at once, so the target sees
// each step without waiting for later requests.
void Send(Window target, Atom message, long l0, long l1, long l2, long l3, long l4) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = message;
    event.xclient.format = 32;
    long data[5] = {l0, l1, l2, l3, l4};
    for (int i = 0; i < 5; ++i) event.xclient.data.l[i] = data[i];
    XSendEvent(display, target, False, NoEventMask, &event);
    XFlush(display);
}

} // namespace

int main(int argc, char** argv) {
    // Status 2 means bad usage or no X display; 1 means no target or a refused or unanswered drop.
    if (argc != 3 || (display = XOpenDisplay(nullptr)) == nullptr) return 2;
    const Window target = Find(DefaultRootWindow(display), argv[1]);
    if (target == None) {
        std::fprintf(stderr, "no window named %s takes drops\n", argv[1]);
        return 1;
    }
    // An unmapped 1 x 1 window that names this client in every XDND message and owns XdndSelection
    // while the target reads the URI.
    const Window source =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom uriList = A("text/uri-list");
    XSetSelectionOwner(display, A("XdndSelection"), source, CurrentTime);
    const std::string uri = std::string("file://") + argv[2] + "\r\n";
    int x = 0, y = 0;
    Window child;
    XWindowAttributes attributes;
    XGetWindowAttributes(display, target, &attributes);
    // XdndPosition wants root coordinates, so the target's centre is translated from its own
    // coordinates to the root's.
    XTranslateCoordinates(display, target, DefaultRootWindow(display), attributes.width / 2,
                          attributes.height / 2, &x, &y, &child);

    // 5 << 24 puts protocol version 5 in the top byte of l[1]; bit 0 stays clear, so l[2] is the
    // one type offered.
    Send(target, A("XdndEnter"), static_cast<long>(source), 5L << 24, static_cast<long>(uriList), 0,
         0);
    // x goes in the high 16 bits and y in the low 16, e.g. x 300 and y 200 give 300 << 16 | 200.
    Send(target, A("XdndPosition"), static_cast<long>(source), 0, (x << 16) | y, CurrentTime,
         static_cast<long>(A("XdndActionCopy")));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool dropped = false;
    while (std::chrono::steady_clock::now() < deadline) {
        // When nothing is queued, select waits at most 100 ms, so the deadline is checked at least
        // that often.
        if (!XPending(display)) {
            fd_set ready;
            FD_ZERO(&ready);
            FD_SET(ConnectionNumber(display), &ready);
            timeval wait{0, 100000};
            select(ConnectionNumber(display) + 1, &ready, nullptr, nullptr, &wait);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == SelectionRequest) {
            // The target reads the file's URI, when it likes (at the enter, in wine's case).
            const XSelectionRequestEvent& request = event.xselectionrequest;
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = request.requestor;
            reply.xselection.selection = request.selection;
            reply.xselection.target = request.target;
            reply.xselection.time = request.time;
            // Left None for any target but text/uri-list, which tells the requestor its conversion
            // was refused.
            reply.xselection.property = None;
            if (request.target == uriList) {
                // A requestor that names no property gets the data in a property named after the
                // target.
                const Atom property = request.property != None ? request.property : request.target;
                XChangeProperty(display, request.requestor, property, uriList, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(uri.data()),
                                static_cast<int>(uri.size()));
                reply.xselection.property = property;
            }
            XSendEvent(display, request.requestor, False, NoEventMask, &reply);
            XFlush(display);
        } else if (event.type == ClientMessage && event.xclient.message_type == A("XdndStatus")) {
            // Bit 0 of l[1] means the target accepts; the first accepting status sends the drop,
            // and statuses after it are ignored.
            if (!dropped && (event.xclient.data.l[1] & 1)) {
                Send(target, A("XdndDrop"), static_cast<long>(source), 0, CurrentTime, 0, 0);
                dropped = true;
            } else if (!dropped) {
                std::fprintf(stderr, "the window refuses the drop\n");
                return 1;
            }
        } else if (event.type == ClientMessage && event.xclient.message_type == A("XdndFinished")) {
            // XdndFinished is the only way to status 0; no XdndLeave is sent afterwards.
            return 0;
        }
    }
    std::fprintf(stderr, "no answer from the window\n");
    return 1;
}
