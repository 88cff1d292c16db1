// openbox on a test's X server, for runs that need what a desktop does with
// the focus: a new window gets it, and when a box goes the window below gets
// it back.
#ifndef TESTS_OPENBOX_H
#define TESTS_OPENBOX_H

#include <string>

class Openbox {
public:
    // Starts it on `display` (empty: the test's DISPLAY) with the tests' own
    // configuration, on a session bus and a home of its own, and waits until
    // it manages the screen and has taken a window; fails the test when it
    // does not, or when it shows a window of its own.
    explicit Openbox(const std::string &display = "");
    ~Openbox();
    Openbox(const Openbox &) = delete;
    Openbox &operator=(const Openbox &) = delete;

private:
    int pid_ = -1;
};

#endif
