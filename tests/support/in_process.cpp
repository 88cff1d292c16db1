// This test process run as the program: its configuration file beside the
// binary, and the scripted test module's script and record in a fresh directory.
#include "in_process.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include "process.h"
#include "token.h"

void InProcessRun::SetUp()
{
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(n, 0);
    conf_ = std::string(self, n) + ".conf";
    work_ = MakeTempDir();
    setenv("MOCKP11_LOG", (work_ + "/calls").c_str(), 1);
    setenv("MOCKP11_SCRIPT", (work_ + "/script").c_str(), 1);
    Script("");
}

void InProcessRun::TearDown()
{
    unlink(conf_.c_str());
    unsetenv("MOCKP11_LOG");
    unsetenv("MOCKP11_SCRIPT");
}

void InProcessRun::WriteConf(const std::string &module) const
{
    // The same path in the release tree; in the sanitizer tree MOCKP11 never
    // unloads, and a second start-up in this process would find it initialised.
    if (module == MOCKP11 && module != MOCKP11_RELOADABLE)
        ADD_FAILURE() << "in-process runs load MOCKP11_RELOADABLE, not MOCKP11";
    WriteFile(conf_, "pkcs11=" + module + "\n");
}

void InProcessRun::Script(const std::string &text) const
{
    WriteFile(work_ + "/script", text);
}

std::vector<std::string> InProcessRun::Calls() const
{
    return SplitLines(ReadFile(work_ + "/calls"));
}

int InProcessRun::QuietInitP11() const
{
    testing::internal::CaptureStdout();
    int result = InitP11();
    testing::internal::GetCapturedStdout();
    return result;
}
