// A connection of the test's own to the X server that records, in order,
// the focus, activation and stacking of the dialog and its box.
#include "xevents.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <time.h>

#include <set>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

Display *D(void *display)
{
    return static_cast<Display *>(display);
}

// A window named by the test may be gone by the time its events are asked
// for: errors on the watching connections are no failure, others are
// handled as before.
std::set<Display *> g_watching;
// The handler that was there before OnXError. Xlib has one for the whole process, so errors of
// connections that are not in g_watching are passed on to it.
XErrorHandler g_previous = nullptr;

int OnXError(Display *display, XErrorEvent *error)
{
    if (g_watching.count(display) != 0)
        return 0;
    return g_previous != nullptr ? g_previous(display, error) : 0;
}

// Focus that arrives in the window or one of its own windows from outside
// it, as GDK counts it: NotifyWhileGrabbed changes nothing there.
bool FromOutside(const XFocusChangeEvent &focus)
{
    // The same test serves focus that leaves. NotifyInferior is not among the details accepted
    // below: there the focus only moved between the window and one inside it, e.g. from a dialog
    // to its own child.
    if (focus.mode == NotifyWhileGrabbed)
        return false;
    return focus.detail == NotifyAncestor || focus.detail == NotifyVirtual || focus.detail == NotifyNonlinear ||
           focus.detail == NotifyNonlinearVirtual;
}

// The text becomes the event's detail, and Grabbed() compares it with "grab", so the two must
// agree. FromOutside() has already dropped NotifyWhileGrabbed for the events recorded.
const char *ModeName(int mode)
{
    switch (mode) {
    case NotifyNormal:
        return "normal";
    case NotifyGrab:
        return "grab";
    case NotifyUngrab:
        return "ungrab";
    default:
        return "while-grabbed";
    }
}

} // namespace

FocusEvents::FocusEvents(unsigned long dialog, unsigned long box) : dialog_(dialog), box_(box)
{
    // Now() subtracts start_, so this has to come before anything is timed: the events' times
    // count from here.
    start_ = Now();
    Display *d = XOpenDisplay(nullptr);
    display_ = d;
    // With no connection WaitFor() and Barrier() return false and Clear() just empties the list.
    // The calls that send something to the server need an open one.
    if (d == nullptr) {
        ADD_FAILURE() << "cannot open a second connection to the X server";
        return;
    }
    XErrorHandler previous = XSetErrorHandler(OnXError);
    // With a second FocusEvents the handler found is OnXError itself. Kept as the previous one, it
    // would call itself without end.
    if (previous != OnXError)
        g_previous = previous;
    // Before the first request that names the dialog or the box, since either may already be gone.
    g_watching.insert(d);
    root_ = DefaultRootWindow(d);
    activeAtom_ = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    extentsAtom_ = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
    requestExtentsAtom_ = XInternAtom(d, "_NET_REQUEST_FRAME_EXTENTS", False);
    stackingAtom_ = XInternAtom(d, "_NET_CLIENT_LIST_STACKING", False);
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(d, &event, &error, &major, &minor))
        ADD_FAILURE() << "the X server has no XTEST";
    // Event masks are kept for each client, so selecting here takes nothing from the program that
    // owns the window.
    XSelectInput(d, dialog_, FocusChangeMask);
    XSelectInput(d, box_, FocusChangeMask);
    // Property changes of the root (the active window), and the client
    // messages sent to it (the requests to activate a window).
    XSelectInput(d, root_, PropertyChangeMask | SubstructureNotifyMask);
    // Never mapped: the window manager only answers its requests.
    probe_ = XCreateSimpleWindow(d, root_, 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d, probe_, PropertyChangeMask);
    // The server has taken in the masks once this returns, so what the test does next cannot
    // happen unwatched.
    XSync(d, False);
}

FocusEvents::~FocusEvents()
{
    Display *d = D(display_);
    if (d == nullptr)
        return;
    // The display stays in g_watching until it is closed, because closing can still bring in
    // errors. It must leave the set afterwards: a later connection may get the same address.
    XDestroyWindow(d, probe_);
    XCloseDisplay(d);
    g_watching.erase(d);
}

long FocusEvents::Now() const
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000L + now.tv_nsec / 1000000L - start_;
}

// Turns what has arrived into entries of events_, which the questions further down are answered
// from. It does not block: XPending also sends out waiting requests, and the loop ends when
// nothing is queued.
void FocusEvents::Read()
{
    Display *d = D(display_);
    while (XPending(d) > 0) {
        XEvent e;
        XNextEvent(d, &e);
        // The time of reading, not of the event itself: events that arrived together get nearly
        // the same time, and the accuracy depends on how often this is called.
        const long ms = Now();
        if ((e.type == FocusIn || e.type == FocusOut) && (e.xfocus.window == dialog_ || e.xfocus.window == box_)) {
            if (!FromOutside(e.xfocus))
                continue;
            const bool dialog = e.xfocus.window == dialog_, in = e.type == FocusIn;
            events_.push_back({ms,
                               dialog ? (in ? Event::DialogIn : Event::DialogOut) : (in ? Event::BoxIn : Event::BoxOut),
                               e.xfocus.window, ModeName(e.xfocus.mode)});
        } else if (e.type == PropertyNotify && e.xproperty.window == root_ && e.xproperty.atom == activeAtom_) {
            // The notification carries no value, so the property is fetched now. After two quick
            // changes both entries may name the later window; an absent or unreadable property is
            // recorded as window 0.
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char *data = nullptr;
            unsigned long active = 0;
            if (XGetWindowProperty(d, root_, activeAtom_, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                                   &data) == Success &&
                data != nullptr && format == 32 && count == 1)
                active = reinterpret_cast<unsigned long *>(data)[0];
            if (data != nullptr)
                XFree(data);
            events_.push_back({ms, Event::Active, active, ""});
        } else if (e.type == ClientMessage && e.xclient.message_type == activeAtom_) {
            // Source 1: an application; 2: a pager or taskbar (xdotool).
            events_.push_back({ms, Event::Request, e.xclient.window, "source " + std::to_string(e.xclient.data.l[0])});
        } else if (e.type == PropertyNotify && e.xproperty.window == probe_ && e.xproperty.atom == extentsAtom_) {
            // The manager has set the frame extents on the probe, which is the reply Barrier()
            // waits for.
            events_.push_back({ms, Event::Answer, probe_, ""});
        } else if (e.type == PropertyNotify && e.xproperty.window == root_ && e.xproperty.atom == stackingAtom_) {
            // As it is when read, which may be a moment later.
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char *data = nullptr;
            // Positions in a list that runs from bottom to top, with -1 for not listed. Dialog at
            // 2 and box at 3 gives "box above"; so does a listed box when the dialog is not in the
            // list.
            long dialogAt = -1, boxAt = -1;
            if (XGetWindowProperty(d, root_, stackingAtom_, 0, 1024, False, XA_WINDOW, &type, &format, &count, &after,
                                   &data) == Success &&
                data != nullptr && format == 32)
                for (unsigned long i = 0; i < count; ++i) {
                    const unsigned long w = reinterpret_cast<unsigned long *>(data)[i];
                    dialogAt = w == dialog_ ? static_cast<long>(i) : dialogAt;
                    boxAt = w == box_ ? static_cast<long>(i) : boxAt;
                }
            if (data != nullptr)
                XFree(data);
            events_.push_back({ms, Event::Stacking, 0,
                               boxAt < 0 ? "no box" : boxAt > dialogAt ? "box above" : "box below"});
        }
    }
}

// Reads before each question, so `done` sees the events that have come in, and asks at least once
// even when `seconds` is zero.
bool FocusEvents::WaitFor(const std::function<bool()> &done, double seconds)
{
    Display *d = D(display_);
    if (d == nullptr)
        return false;
    const long deadline = Now() + static_cast<long>(seconds * 1000);
    for (;;) {
        Read();
        if (done())
            return true;
        const long left = deadline - Now();
        if (left <= 0)
            return false;
        // Woken by the next event, or after a while for a `done` that looks
        // at more than these events.
        pollfd fd = {ConnectionNumber(d), POLLIN, 0};
        // The limit of 20 ms also covers events that a request made in `done` has already pulled
        // into Xlib's queue: the socket would not wake the poll for those. With 7 ms left it waits
        // 7.
        poll(&fd, 1, static_cast<int>(left < 20 ? left : 20));
    }
}

// Asks the window manager to activate the window, by a message to the root. This connection
// listens there too, so Read() records the request as well; its source of 2 keeps it out of
// boxRequested().
void FocusEvents::Activate(unsigned long window)
{
    Display *d = D(display_);
    XEvent request = {};
    request.xclient.type = ClientMessage;
    request.xclient.window = window;
    request.xclient.message_type = activeAtom_;
    request.xclient.format = 32;
    request.xclient.data.l[0] = 2; // a pager
    request.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XFlush(d);
}

void FocusEvents::Raise(unsigned long window)
{
    // For a window under a manager the server turns this into a request to the manager, which
    // decides. Whether it was raised shows only in a later Stacking event.
    XRaiseWindow(D(display_), window);
    XFlush(D(display_));
}

// Coordinates are those of the root window, on the screen the pointer is on (-1). The pointer
// moves first, so the press lands there. Nothing waits for the click to take effect.
void FocusEvents::Click(int x, int y)
{
    Display *d = D(display_);
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XFlush(d);
}

// Queues one press or release without flushing, so that callers can send several together. No
// modifier is added: the keysym only selects the key, so "A" without Shift held types "a".
void FocusEvents::Key(const char *keysym, bool down)
{
    Display *d = D(display_);
    const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(keysym));
    EXPECT_NE(code, 0) << "no key for " << keysym;
    XTestFakeKeyEvent(d, code, down, CurrentTime);
}

// The newest focus event decides, and the other kinds are skipped. When a client grabs the
// keyboard, the focused window gets a focus out of mode "grab": that followed by an Active entry
// is still true, while a later focus in with "ungrab" makes it false.
bool FocusEvents::Grabbed() const
{
    for (auto it = events_.rbegin(); it != events_.rend(); ++it)
        if (it->kind != Event::Active && it->kind != Event::Request && it->kind != Event::Answer &&
            it->kind != Event::Stacking)
            return (it->kind == Event::BoxOut || it->kind == Event::DialogOut) && it->detail == "grab";
    return false;
}

bool FocusEvents::AltTab(double seconds)
{
    Display *d = D(display_);
    // Alt stays down during the wait, since a switcher holds its grab until Alt is released.
    Key("Alt_L", true);
    Key("Tab", true);
    Key("Tab", false);
    // Every event of the keys up to here is queued before the reply; a grab
    // that only lasted while Tab was down has ended in them.
    XSync(d, False);
    // A window manager that could not take the keyboard (under load mutter
    // may find its own key grab still active) switches at once.
    const bool handled = WaitFor([&] { return Grabbed() || dialogFocused() > 0 || dialogMadeActive(); }, seconds);
    // Released after a timeout too, or Alt would stay pressed for whatever comes next.
    Key("Alt_L", false);
    XFlush(d);
    // Tells only that the manager reacted. Entries from before the call count as well, so an old
    // dialog focus in events_ satisfies the wait at once unless Clear() was called first.
    return handled;
}

// Each key is pressed and released before the next, and goes to whichever window has the focus.
void FocusEvents::Type(const std::vector<std::string> &keysyms)
{
    for (const std::string &keysym : keysyms) {
        Key(keysym.c_str(), true);
        Key(keysym.c_str(), false);
    }
    XFlush(D(display_));
}

// Asks the server for the present focus instead of going by recorded events. It climbs from the
// focused window towards the root, so focus in a child of `window` counts too.
bool FocusEvents::HoldsFocus(unsigned long window)
{
    Display *d = D(display_);
    Window focus = None;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    while (focus != None && focus != PointerRoot && focus != root_) {
        if (focus == window)
            return true;
        Window parent = None, root = None, *children = nullptr;
        unsigned int n = 0;
        // A window that vanished on the way up ends the search with false.
        if (!XQueryTree(d, focus, &root, &parent, &children, &n))
            return false;
        if (children)
            XFree(children);
        focus = parent;
    }
    return false;
}

// Makes the manager answer a request for the probe's frame extents. For a manager that takes its
// messages in order, the answer means it has seen what was sent before. One that does not answer
// costs the full `seconds` and gives false.
bool FocusEvents::Barrier(double seconds)
{
    Display *d = D(display_);
    if (d == nullptr)
        return false;
    // Answers that are already here must go into the count, or an old one would pass for the reply
    // to this request: with two counted, only a third ends the wait.
    Read();
    size_t answers = 0;
    for (const Event &e : events_)
        answers += e.kind == Event::Answer;
    XEvent request = {};
    request.xclient.type = ClientMessage;
    request.xclient.window = probe_;
    request.xclient.message_type = requestExtentsAtom_;
    request.xclient.format = 32;
    XSendEvent(d, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XFlush(d);
    return WaitFor(
        [&] {
            size_t now = 0;
            for (const Event &e : events_)
                now += e.kind == Event::Answer;
            return now > answers;
        },
        seconds);
}

// Reads first, so that events already delivered are dropped and do not turn up after the clearing.
// The times go on from the same start.
void FocusEvents::Clear()
{
    if (display_ != nullptr)
        Read();
    events_.clear();
}

// Counts arrivals, including the "ungrab" one when a grab ends with the focus in the dialog, so
// more than one need not mean several switches.
int FocusEvents::dialogFocused() const
{
    int n = 0;
    for (const Event &e : events_)
        n += e.kind == Event::DialogIn;
    return n;
}

bool FocusEvents::focusBackInBox() const
{
    // Starts from the box having the focus, so an empty list gives true. Box out, dialog in, box
    // in ends as true; without the last it is false. The dialog losing focus changes nothing by
    // itself.
    bool lost = false;
    for (const Event &e : events_) {
        if (e.kind == Event::DialogIn || e.kind == Event::BoxOut)
            lost = true;
        else if (e.kind == Event::BoxIn)
            lost = false;
    }
    return !lost;
}

// True once the manager has named the dialog as active, even if another window followed. This is
// the root's property, which need not change together with the input focus.
bool FocusEvents::dialogMadeActive() const
{
    for (const Event &e : events_)
        if (e.kind == Event::Active && e.window == dialog_)
            return true;
    return false;
}

int FocusEvents::boxRequested() const
{
    int n = 0;
    // Only requests marked as coming from an application count, not those of a pager such as
    // Activate() sends.
    for (const Event &e : events_)
        n += e.kind == Event::Request && e.window == box_ && e.detail == "source 1";
    return n;
}

// From the first time the dialog got the focus to the next time the box did; a repeated dialog
// focus in between does not restart it. Dialog in at 120 and 150, box in at 185 gives 65. It is -1
// if either is missing.
long FocusEvents::GapMs() const
{
    long dialogAt = -1;
    for (const Event &e : events_) {
        if (e.kind == Event::DialogIn && dialogAt < 0)
            dialogAt = e.ms;
        else if (e.kind == Event::BoxIn && dialogAt >= 0)
            return e.ms - dialogAt;
    }
    return -1;
}

// One line for each event in the order recorded, such as `  120 ms: dialog focus in (normal)`,
// meant for failure messages. Windows other than the two appear as decimal ids, and 0 stands for
// no active window.
std::string FocusEvents::Timeline() const
{
    std::string out;
    auto name = [&](unsigned long window) {
        return window == dialog_ ? std::string("dialog") : window == box_ ? std::string("box") : std::to_string(window);
    };
    for (const Event &e : events_) {
        out += "  " + std::to_string(e.ms) + " ms: ";
        switch (e.kind) {
        case Event::DialogIn:
            out += "dialog focus in (" + e.detail + ")";
            break;
        case Event::DialogOut:
            out += "dialog focus out (" + e.detail + ")";
            break;
        case Event::BoxIn:
            out += "box focus in (" + e.detail + ")";
            break;
        case Event::BoxOut:
            out += "box focus out (" + e.detail + ")";
            break;
        case Event::Active:
            out += "active window " + name(e.window);
            break;
        case Event::Request:
            out += "activation asked for " + name(e.window) + " (" + e.detail + ")";
            break;
        case Event::Answer:
            out += "window manager answered";
            break;
        case Event::Stacking:
            out += "stacking changed: " + e.detail;
            break;
        }
        out += "\n";
    }
    return out;
}
