// scripts/demo.sh as a holder runs it: the dialog opens on a demo card, and
// however the demo is ended, everything it started goes with it, nothing is
// left in build/, and a second demo beside it is not disturbed.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "process.h"
#include "program_run.h"

namespace {

using Lines = std::vector<std::string>;

const std::string kDemo = std::string(SOURCE_DIR) + "/scripts/demo.sh";
const int kWaitSeconds = 60;

struct Proc {
    int pid;
    int ppid;
    int session;
    std::string comm;
};

// The live processes (zombies count as gone: only reaping is left for them).
std::vector<Proc> LiveProcesses()
{
    std::vector<Proc> found;
    DIR *d = opendir("/proc");
    if (!d)
        return found;
    while (dirent *e = readdir(d)) {
        const int pid = atoi(e->d_name);
        if (pid <= 0)
            continue;
        const std::string stat = ReadFile("/proc/" + std::string(e->d_name) + "/stat");
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        char state = 0;
        int ppid = 0, pgrp = 0, session = 0;
        if (sscanf(stat.c_str() + close + 1, " %c %d %d %d", &state, &ppid, &pgrp, &session) != 4)
            continue;
        if (state != 'Z' && state != 'X')
            found.push_back({pid, ppid, session, stat.substr(open + 1, close - open - 1)});
    }
    closedir(d);
    return found;
}

std::vector<Proc> SessionProcesses(int sid)
{
    std::vector<Proc> found;
    for (const auto &p : LiveProcesses())
        if (p.session == sid)
            found.push_back(p);
    return found;
}

// Is `pid` alive (not a zombie) and named `comm`?
bool Running(int pid, const std::string &comm)
{
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 >= stat.size())
        return false;
    const char state = stat[close + 2];
    return stat.substr(open + 1, close - open - 1) == comm && state != 'Z' && state != 'X';
}

std::set<std::string> Names(const std::vector<Proc> &procs)
{
    std::set<std::string> names;
    for (const auto &p : procs)
        names.insert(p.comm);
    return names;
}

// Every entry below build/ with its size and time, to see that nothing
// changed there.
std::set<std::string> BuildDirState()
{
    ProcessResult r =
        RunProcess({"/usr/bin/find", std::string(SOURCE_DIR) + "/build", "-printf", "%P %s %T@\\n"}, {}, "");
    Lines lines = SplitLines(r.out);
    return std::set<std::string>(lines.begin(), lines.end());
}

// What is in `a` and not in `b`.
std::set<std::string> Minus(const std::set<std::string> &a, const std::set<std::string> &b)
{
    std::set<std::string> left;
    for (const auto &x : a)
        if (!b.count(x))
            left.insert(x);
    return left;
}

class Demo {
public:
    // A demo in a session of its own, so that all it starts can be found;
    // `display` false: started without DISPLAY.
    Demo(bool display, const std::string &window = "keep")
    {
        work_ = MakeTempDir("demo-test");
        std::map<std::string, std::string> env = RecorderEnv(work_);
        env["BOXWATCH_WINDOW"] = window;
        env["DEMO_SKIP_BUILD"] = "1";
        env["CHANGEPIN_BIN"] = CHANGEPIN_EXE;
        std::vector<std::string> argv = {"/usr/bin/setsid", "/usr/bin/env"};
        if (!display)
            argv.push_back("--unset=DISPLAY");
        argv.push_back(kDemo);
        pid = SpawnProcess(argv, env, MakeTempDir("demo-cwd"), work_ + "/out", work_ + "/err");
        sid_ = pid;
    }
    // A demo that failed to clean up must not leave its servers to the
    // next test.
    ~Demo()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            WaitProcess(pid, 5);
        }
        for (const auto &p : SessionProcesses(sid_))
            kill(p.pid, SIGKILL);
    }

    // Waits for the dialog; false when it never came.
    bool WaitForWindow()
    {
        for (int i = 0; i < kWaitSeconds * 20; ++i) {
            if (!Starting(SplitLines(ReadFile(work_ + "/boxes")), "window\t").empty())
                return true;
            usleep(50000);
        }
        return false;
    }
    int End(int signal, bool wholeGroup)
    {
        kill(wholeGroup ? -pid : pid, signal);
        return Wait();
    }
    int Wait()
    {
        int status = WaitProcess(pid, 20);
        pid = -1;
        return status;
    }
    // The private directory the demo runs in, from the program's first
    // trace line ("Conf: <dir>/program/changePin.conf").
    std::string Dir() const
    {
        Lines conf = Starting(SplitLines(out()), "Conf: ");
        if (conf.empty())
            return "";
        const std::string tail = "/program/changePin.conf";
        const std::string path = conf[0].substr(6);
        if (path.size() <= tail.size() || path.compare(path.size() - tail.size(), tail.size(), tail) != 0)
            return "";
        return path.substr(0, path.size() - tail.size());
    }
    // The Xvfb the demo started itself (in a session of its own); 0 when none.
    int XvfbPid() const
    {
        for (const auto &p : LiveProcesses())
            if (p.ppid == sid_ && p.comm == "Xvfb")
                return p.pid;
        return 0;
    }
    std::string out() const { return ReadFile(work_ + "/out"); }
    std::string err() const { return ReadFile(work_ + "/err"); }

    int pid = -1;

private:
    int sid_ = -1;
    std::string work_;
};

bool Exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A TERM or a Ctrl+C (INT to the whole foreground group) while the dialog is
// open, or the dialog closed: the demo ends and takes the program, the card's
// server and its own Xvfb with it, and removes its directory.
TEST(Demo, EndsWithEverythingItStarted)
{
    struct Case {
        const char *what;
        bool display;
        const char *window; // what the dialog's recorder does
        int signal;         // 0: none, the dialog is closed
        bool wholeGroup;
        int status;
        std::set<std::string> started;
    } cases[] = {
        {"TERM, on the display given", true, "keep", SIGTERM, false, 143, {"changePin", "p11-kit-server"}},
        {"TERM, on its own Xvfb", false, "keep", SIGTERM, false, 143, {"changePin", "p11-kit-server"}},
        {"Ctrl+C, on its own Xvfb", false, "keep", SIGINT, true, 130, {"changePin", "p11-kit-server"}},
        {"dialog closed with Cancel", true, "cancel", 0, false, 0, {}},
    };
    const std::set<std::string> buildBefore = BuildDirState();
    for (const Case &c : cases) {
        Demo demo(c.display, c.window);
        ASSERT_TRUE(demo.WaitForWindow()) << c.what << ": no dialog\n" << demo.out() << demo.err();
        const int sid = demo.pid;
        // Its own Xvfb runs in a session of its own, so it is looked for apart.
        const int xvfb = c.display ? 0 : demo.XvfbPid();
        if (!c.display) {
            EXPECT_GT(xvfb, 0) << c.what << "\n" << demo.out();
            EXPECT_TRUE(Running(xvfb, "Xvfb")) << c.what;
        }
        int status;
        if (c.signal) {
            std::set<std::string> names = Names(SessionProcesses(sid));
            for (const auto &name : c.started)
                EXPECT_EQ(names.count(name), 1u) << c.what << ": " << name << " not running";
            status = demo.End(c.signal, c.wholeGroup);
        } else {
            status = demo.Wait();
        }
        EXPECT_EQ(status, c.status) << c.what << "\n" << demo.err();
        if (xvfb > 0) {
            EXPECT_FALSE(Running(xvfb, "Xvfb")) << c.what << ": its Xvfb is still running";
        }
        EXPECT_EQ(demo.err().find("Fatal IO error"), std::string::npos) << c.what << ": " << demo.err();
        std::vector<Proc> left = SessionProcesses(sid);
        for (const auto &p : left)
            ADD_FAILURE() << c.what << ": still running: " << p.pid << " " << p.comm;
        const std::string dir = demo.Dir();
        ASSERT_FALSE(dir.empty()) << c.what << "\n" << demo.out();
        EXPECT_FALSE(Exists(dir)) << c.what << ": " << dir << " left behind";
        if (!c.display) {
            EXPECT_NE(demo.out().find("import -window root"), std::string::npos)
                << c.what << ": how to look at the hidden display";
        }
    }
    const std::set<std::string> buildAfter = BuildDirState();
    EXPECT_EQ(Minus(buildAfter, buildBefore), std::set<std::string>{}) << "the demo wrote into build/";
    EXPECT_EQ(Minus(buildBefore, buildAfter), std::set<std::string>{}) << "the demo changed build/";
    EXPECT_FALSE(Exists(std::string(SOURCE_DIR) + "/build/changePin.conf"));
}

// Two demos side by side: each has its own card and program; ending one
// leaves the other's card working.
TEST(Demo, TwoSideBySide)
{
    Demo first(true), second(true);
    ASSERT_TRUE(first.WaitForWindow()) << first.err();
    ASSERT_TRUE(second.WaitForWindow()) << second.err();
    ASSERT_FALSE(first.Dir().empty());
    EXPECT_NE(first.Dir(), second.Dir());

    EXPECT_EQ(first.End(SIGTERM, false), 143);
    const int sid = second.pid;
    EXPECT_EQ(Names(SessionProcesses(sid)).count("p11-kit-server"), 1u);
    ProcessResult check = RunProcess({CARD_SCRIPT, "check", second.Dir() + "/card", "1234"}, {}, "");
    EXPECT_EQ(check.out, "login ok\n") << check.err;
    EXPECT_EQ(second.End(SIGTERM, false), 143);
    EXPECT_TRUE(SessionProcesses(sid).empty());
}

// A card kind the demo does not know is refused before anything starts.
TEST(Demo, UnknownCardKindIsRefused)
{
    const std::string tmp = MakeTempDir("demo-tmp");
    ProcessResult r = RunProcess({kDemo, "--card", "nosuch"},
                                 {{"DEMO_SKIP_BUILD", "1"}, {"CHANGEPIN_BIN", CHANGEPIN_EXE}, {"TMPDIR", tmp}}, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("unknown card kind 'nosuch'"), std::string::npos) << r.err;
    ProcessResult left = RunProcess({"/usr/bin/find", tmp, "-mindepth", "1"}, {}, "");
    EXPECT_EQ(left.out, "") << "nothing made";
}

} // namespace
