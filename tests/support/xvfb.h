// A private X server for one test binary, started and stopped by the test.
#ifndef TESTS_XVFB_H
#define TESTS_XVFB_H

#include <sys/types.h>

#include <string>

class Xvfb {
public:
    // Starts Xvfb on a free display with one screen of `screen`
    // ("WxHxDEPTH") and, when `makeDefault`, points DISPLAY at it.
    // Aborts the test binary when Xvfb cannot be started: a missing tool
    // must fail the run, never skip it.
    explicit Xvfb(const std::string &screen = "1024x768x24", bool makeDefault = true);
    ~Xvfb();
    Xvfb(const Xvfb &) = delete;
    Xvfb &operator=(const Xvfb &) = delete;

    const std::string &display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

#endif
