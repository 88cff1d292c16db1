// A headless Wayland compositor of the test's own (sway, no X server, no
// input devices) with one keyboard on it (wlkeys), for the GTK 3 build
// running natively on Wayland. The compositor's own tree tells which windows
// are shown, which one has the keyboard focus and which float in front.
#ifndef TESTS_WAYLAND_H
#define TESTS_WAYLAND_H

#include <stdio.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

class Sway {
public:
    // Starts the compositor, then the keyboard; a failure is reported and
    // leaves ok() false.
    Sway();
    ~Sway();
    Sway(const Sway &) = delete;
    Sway &operator=(const Sway &) = delete;

    bool ok() const { return keyboardPid_ > 0; }
    // What a client needs to open on this compositor: its socket and runtime
    // directory, and no X server.
    std::map<std::string, std::string> ClientEnv() const;

    // A window as the compositor shows it.
    struct View {
        bool focused = false;
        bool floating = false; // drawn in front of every tiled window
        bool urgent = false;   // asked to be activated, and the compositor did not
        std::string shell;     // "xdg_shell" for a native Wayland client
        int pid = 0;
        std::string type; // the container's: "con" tiled, "floating_con" floating
        int x = 0, y = 0, width = 0, height = 0; // the container on the layout
        int outputWidth = 0, outputHeight = 0;   // the output it is on
        std::string title;
    };
    // Tiled windows first, then floating ones bottom to top.
    std::vector<View> Views() const;
    // Waits, with a generous limit, until `holds` is true of the windows of
    // process `pid`; false when it never was (the windows then go into the
    // failure message of the caller through LastViews()).
    bool WaitFor(int pid, const std::function<bool(const std::vector<View> &)> &holds) const;
    std::string LastViews() const { return last_; }

    // Keys to whichever window has the focus, handled by the compositor when
    // these return: text, or one key by its keysym name ("Return",
    // "alt+c").
    void Type(const std::string &text);
    void Key(const std::string &key);
    // One key (no modifiers) pressed and held, and released.
    void KeyDown(const std::string &key);
    void KeyUp(const std::string &key);
    // A command of the compositor's (swaymsg), e.g. "[title=...] focus".
    void Command(const std::string &command);

private:
    void Keyboard(const std::string &line);

    std::string runtime_;
    std::string ipc_;
    std::string display_;
    int swayPid_ = -1;
    int keyboardPid_ = -1;
    FILE *keysIn_ = nullptr;
    FILE *keysOut_ = nullptr;
    mutable std::string last_;
};

#endif
