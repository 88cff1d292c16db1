// openbox started on the test binary's X server and stopped with the object,
// for the tests that need a window manager's focus handling.
#include "openbox.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "process.h"

namespace {

bool Managed()
{
    ProcessResult r = RunProcess({XPROP, "-root", "_NET_SUPPORTING_WM_CHECK"}, {}, "", 5);
    return r.status == 0 && r.out.find("window id") != std::string::npos;
}

} // namespace

Openbox::Openbox()
{
    const std::string dir = MakeTempDir("openbox");
    pid_ = SpawnProcess({OPENBOX, "--sm-disable", "--config-file", "/dev/null"}, {}, dir, dir + "/out", dir + "/err");
    // Up to 250 pauses of 20 ms: about five seconds, besides the time the xprop runs take.
    for (int i = 0; i < 250 && !Managed(); ++i)
        usleep(20000);
    if (!Managed())
        ADD_FAILURE() << "openbox did not start: " << ReadFile(dir + "/err");
}

Openbox::~Openbox()
{
    if (pid_ > 0)
        WaitProcess(pid_, 0); // ends it
}
