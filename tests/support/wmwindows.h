// What a window manager shows of its own once it has started: a test's
// screen holds only the test's windows, never an error window of the
// manager's that would take the focus or stack among them.
#ifndef TESTS_WMWINDOWS_H
#define TESTS_WMWINDOWS_H

#include <X11/Xlib.h>

#include <string>
#include <vector>

// The client windows on the screen: each mapped top-level window that is a
// client itself or holds one (a frame), as `0x... "title"`. A window
// manager that has just started, with no window of the test up, has none.
std::vector<std::string> ClientWindows(Display *display);
// Every mapped top-level window with its name and its client's, one a line.
std::string MappedTopLevels(Display *display);
// Maps a window of its own and waits until the window manager lists it in
// _NET_CLIENT_LIST, then destroys it and waits until it is gone from the
// list: whatever the manager does at start-up is done by then.
bool WmTookAWindow(Display *display, double seconds);
// After a window manager has started and taken a window: fails the test
// when the screen shows a window of the manager's own, and prints the
// screen's mapped top-level windows.
void ExpectNoWindowOfTheWm(Display *display, const std::string &wm);

#endif
