// openbox started on a test's X server and stopped with the object, for
// the tests that need a window manager's focus handling.
#include "openbox.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <string>

#include "process.h"
#include "wmwindows.h"

Openbox::Openbox(const std::string &display)
{
    const std::string dir = MakeTempDir("openbox");
    std::map<std::string, std::string> env;
    if (!display.empty())
        env["DISPLAY"] = display;
    pid_ = SpawnSession({OPENBOX, "--sm-disable", "--config-file", OPENBOX_RC}, env, dir);
    const char *name = display.empty() ? getenv("DISPLAY") : display.c_str();
    Display *x = XOpenDisplay(name);
    if (x == nullptr) {
        ADD_FAILURE() << "cannot open the display " << (name ? name : "(none)");
        return;
    }
    if (WmTookAWindow(x, 10))
        ExpectNoWindowOfTheWm(x, "openbox");
    else
        ADD_FAILURE() << "openbox did not start: " << ReadFile(dir + "/err");
    XCloseDisplay(x);
}

Openbox::~Openbox()
{
    StopSession(pid_);
}
