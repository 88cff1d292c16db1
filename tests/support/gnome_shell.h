// A headless GNOME Shell of the test's own on Wayland (its own session and
// system bus, no X server), driven through its own D-Bus interfaces by
// tests/wayland/gnome_shell.py: keys through mutter's remote desktop, the
// windows from the shell's window list, screenshots from the shell.
#ifndef TESTS_GNOME_SHELL_H
#define TESTS_GNOME_SHELL_H

#include <stdio.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

class GnomeShell {
public:
    // Starts the shell and waits until it takes keys; a failure is reported
    // and leaves ok() false.
    GnomeShell();
    ~GnomeShell();
    GnomeShell(const GnomeShell &) = delete;
    GnomeShell &operator=(const GnomeShell &) = delete;

    bool ok() const { return ready_; }
    // What a client needs to open on this shell: its socket and runtime
    // directory.
    std::map<std::string, std::string> ClientEnv() const;

    struct Window {
        bool focused = false; // the shell's focus window: the active one
        bool hidden = false;
        int width = 0, height = 0;
        std::string title;
    };
    // Every window on the shell (the test's own: only the program's).
    std::vector<Window> Windows();
    // Waits, with a generous limit, until `holds` is true of the windows;
    // false when it never was (LastWindows() then tells what there was).
    bool WaitFor(const std::function<bool(const std::vector<Window> &)> &holds);
    std::string LastWindows() const { return last_; }

    // Keys to the window with the focus, in order: text, or one key
    // ("Return", "Tab", "End", "Escape", "alt+c").
    void Type(const std::string &text);
    void Key(const std::string &key);
    // PNG files, written by the shell: the whole screen, or the window with
    // the focus without its shadows.
    bool Screenshot(const std::string &path);
    bool ScreenshotWindow(const std::string &path);

private:
    // One request; the lines of its answer before "ok", or a failure.
    bool Request(const std::string &line, std::vector<std::string> *answer = nullptr);

    std::string runtime_;
    std::string display_;
    int pid_ = -1;
    bool ready_ = false;
    FILE *in_ = nullptr;
    FILE *out_ = nullptr;
    std::string last_;
};

// Whether the window in `windowPng` (its opaque part, without the shadows
// around it, and but for a margin of `margin` pixels along its edges:
// rounded corners, borders blended with what is behind) is in `screenPng`
// pixel for pixel: the window is on the screen with nothing over it. Where,
// in `x`, `y`, `width` and `height` (the opaque part); else why not.
bool ShownWhole(const std::string &screenPng, const std::string &windowPng, int margin, int *x, int *y, int *width,
                int *height, std::string *why);

#endif
