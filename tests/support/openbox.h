// openbox on the test binary's X server, for runs that need what a desktop
// does with the focus: a new window gets it, and when a box goes the window
// below gets it back.
#ifndef TESTS_OPENBOX_H
#define TESTS_OPENBOX_H

class Openbox {
public:
    // Starts it and waits until it manages the screen; fails the test when it
    // does not.
    Openbox();
    ~Openbox();
    Openbox(const Openbox &) = delete;
    Openbox &operator=(const Openbox &) = delete;

private:
    int pid_ = -1;
};

#endif
