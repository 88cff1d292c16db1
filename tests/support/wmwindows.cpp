// The window lists of a screen right after a window manager starts, for the
// helpers that start one (see wmwindows.h).
// gtest before Xlib, whose macros (None, Bool, ...) would break its templates.
#include <gtest/gtest.h>

#include "wmwindows.h"

#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace {

// Seconds on the monotonic clock, which a change of the system time does not move. Its zero means
// nothing, so only the difference of two readings is of use.
double Now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Asks `done` about every 20 ms. It is asked before the deadline is looked at, so it runs at least
// once even when `seconds` is zero or negative, and once more after the sleep that crosses the
// deadline.
bool WaitUntil(const std::function<bool()> &done, double seconds)
{
    const double deadline = Now() + seconds;
    while (!done()) {
        if (Now() > deadline)
            return false;
        usleep(20000);
    }
    return true;
}

// The direct children in the server's stacking order, bottom first. A window that has gone gives
// an empty list, just like one without children.
std::vector<Window> Children(Display *display, Window window)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    std::vector<Window> list;
    if (XQueryTree(display, window, &root, &parent, &children, &n) && children)
        list.assign(children, children + n);
    if (children)
        XFree(children);
    return list;
}

bool HasProperty(Display *display, Window window, const char *name)
{
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    // A read of length zero: only the type matters here. The request also succeeds for a property
    // that does not exist, and then the type comes back as None (0), hence the second test.
    const bool has = XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 0, False,
                                        AnyPropertyType, &actual, &format, &count, &after, &data) == Success &&
                     actual != 0;
    // Xlib may hand out a buffer even when no bytes were asked for, so it is freed whatever the
    // answer.
    if (data)
        XFree(data);
    return has;
}

// _NET_WM_NAME, else WM_NAME.
std::string Name(Display *display, Window window)
{
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    std::string text;
    // The length counts units of four bytes, so at most 1024 bytes of a title are read. A property
    // of another type than UTF8_STRING comes back with no items, which leaves the text empty and
    // lets WM_NAME be tried.
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 256, False,
                           XInternAtom(display, "UTF8_STRING", False), &actual, &format, &count, &after,
                           &data) == Success &&
        data && format == 8)
        text.assign(reinterpret_cast<const char *>(data), count);
    if (data)
        XFree(data);
    char *name = nullptr;
    if (text.empty() && XFetchName(display, window, &name) && name)
        text = name;
    if (name)
        XFree(name);
    return text;
}

// The id in hexadecimal and the title in quotes, e.g. window 4194305 titled Log is `0x400001
// "Log"`. The id keeps two windows with the same title apart.
std::string Describe(Display *display, Window window)
{
    char id[32];
    snprintf(id, sizeof id, "0x%lx", window);
    return std::string(id) + " \"" + Name(display, window) + "\"";
}

// The client in `window` (itself, or a window below it with WM_STATE), or 0.
Window ClientIn(Display *display, Window window, int depth)
{
    // WM_STATE is the property a window manager puts on the clients it manages, so it tells a
    // client from its frame. The search goes depth first and stops at the first hit; a `depth` of
    // 3 covers the window and three levels below it.
    if (HasProperty(display, window, "WM_STATE"))
        return window;
    if (depth == 0)
        return 0;
    for (Window child : Children(display, window))
        if (Window client = ClientIn(display, child, depth - 1))
            return client;
    return 0;
}

std::vector<Window> MappedTopLevelWindows(Display *display)
{
    std::vector<Window> mapped;
    for (Window w : Children(display, DefaultRootWindow(display))) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, w, &attributes) && attributes.map_state == IsViewable)
            mapped.push_back(w);
    }
    return mapped;
}

// The windows the manager says it manages, up to 1024. A missing property gives an empty list, the
// same as a manager without clients.
std::vector<unsigned long> ClientList(Display *display)
{
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    std::vector<unsigned long> list;
    if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_CLIENT_LIST", False), 0,
                           1024, False, XA_WINDOW, &actual, &format, &count, &after, &data) == Success &&
        data && format == 32) {
        // Xlib delivers 32-bit items as an array of long, also where a long has 64 bits, so the
        // buffer must be read as unsigned long.
        const unsigned long *items = reinterpret_cast<const unsigned long *>(data);
        list.assign(items, items + count);
    }
    if (data)
        XFree(data);
    return list;
}

// Windows can go between two requests; an error about one is no failure.
int IgnoreErrors(Display *, XErrorEvent *)
{
    return 0;
}

} // namespace

std::vector<std::string> ClientWindows(Display *display)
{
    // The handler belongs to the whole process and not to this display, so it is replaced only for
    // the length of the call and put back before the return.
    XErrorHandler old = XSetErrorHandler(IgnoreErrors);
    XSync(display, False);
    std::vector<std::string> clients;
    // Frames hold the client two levels down at most (mutter, xfwm4 and
    // metacity one, openbox two).
    for (Window w : MappedTopLevelWindows(display))
        if (Window client = ClientIn(display, w, 3))
            clients.push_back(Describe(display, client));
    // A client the manager lists but has not mapped (yet) counts too.
    for (unsigned long w : ClientList(display)) {
        // A client found inside its frame is normally in the manager's list as well. Both ways
        // give the same text, so it is added once.
        const std::string d = Describe(display, w);
        if (std::find(clients.begin(), clients.end(), d) == clients.end())
            clients.push_back(d);
    }
    // Brings in errors still on their way while they are ignored. Were the old handler put back
    // first, it would get them, and Xlib's default one ends the process.
    XSync(display, False);
    XSetErrorHandler(old);
    return clients;
}

std::string MappedTopLevels(Display *display)
{
    XErrorHandler old = XSetErrorHandler(IgnoreErrors);
    XSync(display, False);
    std::string text;
    for (Window w : MappedTopLevelWindows(display)) {
        XWindowAttributes attributes;
        XGetWindowAttributes(display, w, &attributes);
        text += "  " + Describe(display, w) + " " + std::to_string(attributes.width) + "x" +
                std::to_string(attributes.height) + (attributes.override_redirect ? " override-redirect" : "");
        // Three outcomes: a window inside is the client (a frame), the window is itself the client
        // (no frame), or there is none, as with a panel or a helper window, and nothing is added.
        const Window client = ClientIn(display, w, 3);
        if (client && client != w)
            text += ", holds " + Describe(display, client);
        else if (client)
            text += ", a client";
        text += "\n";
    }
    XSync(display, False);
    XSetErrorHandler(old);
    return text.empty() ? "  none\n" : text;
}

bool WmTookAWindow(Display *display, double seconds)
{
    // A window mapped in the moment the manager starts may never be taken:
    // then a fresh one is tried.
    const double deadline = Now() + seconds;
    while (Now() < deadline) {
        // Without override-redirect, so the mapping goes through the window manager, which is what
        // is being tested.
        const Window probe = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 64, 64, 0, 0, 0);
        XMapWindow(display, probe);
        XSync(display, False);
        // Only the root's list is read and the id compared, so this can still be asked once the
        // probe is destroyed.
        const auto listed = [&] {
            std::vector<unsigned long> list = ClientList(display);
            return std::find(list.begin(), list.end(), probe) != list.end();
        };
        // Each probe gets two seconds at most, or what is left: with `seconds` at 5 and no answer,
        // about 2, 2 and 1.
        const bool taken = WaitUntil(listed, std::min(2.0, deadline - Now()));
        XDestroyWindow(display, probe);
        XSync(display, False);
        // The wait for the probe to leave the list has the full `seconds` again, so the whole call
        // can take nearly twice that.
        if (taken)
            return WaitUntil([&] { return !listed(); }, seconds);
    }
    return false;
}

void ExpectNoWindowOfTheWm(Display *display, const std::string &wm)
{
    // A window of the test's that was just destroyed may still be listed.
    WaitUntil([&] { return ClientWindows(display).empty(); }, 3);
    // Read anew whether or not the wait above succeeded: this list alone decides, and a window
    // that stayed for the three seconds shows up in it.
    const std::vector<std::string> clients = ClientWindows(display);
    std::string list;
    for (const std::string &c : clients)
        list += "  " + c + "\n";
    EXPECT_TRUE(clients.empty()) << wm << " shows windows of its own:\n"
                                 << list << "mapped top-level windows:\n"
                                 << MappedTopLevels(display);
    printf("%s: client windows after start: %zu; mapped top-level windows:\n%s", wm.c_str(), clients.size(),
           MappedTopLevels(display).c_str());
}
