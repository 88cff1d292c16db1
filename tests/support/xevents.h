// What the X server tells a connection of the test's own about two windows
// of the program under test (its dialog and a box), in the order it
// happened: which took the keyboard focus, which window the window manager
// calls active, which one the program asked to be activated, how the two
// are stacked. An action on the dialog (an activation, a click, Alt+Tab)
// is done before the window manager has acted on it, and polling the focus
// then sees the state from before the action. So the actions are sent on
// this same connection, and a request the window manager answers is sent
// after them: its answer proves that the window manager has handled them.
#ifndef TESTS_XEVENTS_H
#define TESTS_XEVENTS_H

#include <functional>
#include <string>
#include <vector>

class FocusEvents {
public:
    // Watches from now on; `dialog` and `box` are X window ids.
    FocusEvents(unsigned long dialog, unsigned long box);
    ~FocusEvents();
    FocusEvents(const FocusEvents &) = delete;
    FocusEvents &operator=(const FocusEvents &) = delete;

    // The actions, as a taskbar (_NET_ACTIVE_WINDOW from a pager), a raise
    // without the focus and the mouse (a click of the first button at a root
    // position) do them.
    void Activate(unsigned long window);
    void Raise(unsigned long window);
    void Click(int x, int y);
    // Alt+Tab as a hand does it: Alt is let go only once the window manager
    // has taken the keyboard for its switcher (a window manager that saw
    // Alt go first would keep the switcher open), or has already switched.
    // False when it did neither within `seconds`.
    bool AltTab(double seconds);
    // Keys pressed and let go one after the other (keysym names), to
    // whichever window has the focus when the server takes them.
    void Type(const std::vector<std::string> &keysyms);
    // `window`, or a window of its own, has the X input focus, as the server
    // says after every request sent so far on this connection.
    bool HoldsFocus(unsigned long window);

    // Reads what has come and tests `done` after each batch, until it holds
    // or `seconds` have passed; whether it held.
    bool WaitFor(const std::function<bool()> &done, double seconds);
    // The window manager has handled every request that reached the server
    // before this call: it answered a frame-extents request sent after them.
    // False when it gave no answer within `seconds`.
    bool Barrier(double seconds);
    // Forgets what was seen so far.
    void Clear();

    // How often the dialog has taken the focus (from outside it) since the
    // start or the last Clear.
    int dialogFocused() const;
    // Whatever took the focus from the box since the start (the dialog, the
    // window manager), the box has taken it back since; true when nothing
    // took it.
    bool focusBackInBox() const;
    // The window manager made the dialog the active window at some point.
    bool dialogMadeActive() const;
    // The program asked the window manager to activate the box
    // (_NET_ACTIVE_WINDOW from an application).
    int boxRequested() const;
    // Milliseconds from the first time the dialog took the focus to the
    // first time the box took it back after that; -1 when either is missing.
    long GapMs() const;
    // One line per event, with milliseconds since the start, for messages.
    std::string Timeline() const;

private:
    struct Event {
        long ms;
        enum Kind { DialogIn, DialogOut, BoxIn, BoxOut, Active, Request, Answer, Stacking } kind;
        unsigned long window; // Active, Request: the window named
        std::string detail;
    };
    void Read();
    long Now() const;
    void Key(const char *keysym, bool down);
    // The last focus event of either window is the focus taken away by a
    // grab: something holds the keyboard now.
    bool Grabbed() const;

    void *display_ = nullptr;
    unsigned long dialog_, box_, root_ = 0, probe_ = 0;
    unsigned long activeAtom_ = 0, extentsAtom_ = 0, requestExtentsAtom_ = 0, stackingAtom_ = 0;
    long start_ = 0;
    std::vector<Event> events_;
};

#endif
