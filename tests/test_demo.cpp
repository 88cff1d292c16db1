// scripts/demo.sh as a holder runs it, on each kind of demo card: the dialog
// opens, and however the demo is ended, everything it started goes with it
// (the card's processes in their own namespaces too), nothing is left in
// build/, and a second demo beside it is not disturbed.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <ostream>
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
    std::string pidNamespace; // e.g. "pid:[4026531836]"
    std::string cmdline;      // its arguments, spaces between
    unsigned long long start; // start time, in clock ticks since boot
    bool namespaceInit;       // the first process (pid 1) of its pid namespace
};

// Is `pid` the first process of its own pid namespace ("NSpid: ... 1")?
bool IsNamespaceInit(int pid)
{
    for (const auto &line : SplitLines(ReadFile("/proc/" + std::to_string(pid) + "/status"))) {
        if (line.compare(0, 6, "NSpid:") != 0)
            continue;
        const size_t last = line.find_last_of(" \t");
        return last != std::string::npos && line.substr(last + 1) == "1" && last > 6;
    }
    return false;
}

std::string PidNamespace(int pid)
{
    char link[64];
    const ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/ns/pid").c_str(), link, sizeof(link) - 1);
    return n > 0 ? std::string(link, n) : "";
}

// The live processes. Zombies and processes already on their way out (a
// killed pid namespace's first process waits there until the namespace is
// empty) count as gone: nothing can stop them ending.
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
        unsigned flags = 0;
        unsigned long long start = 0;
        if (sscanf(stat.c_str() + close + 1,
                   " %c %d %d %d %*d %*d %u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu", &state, &ppid,
                   &pgrp, &session, &flags, &start) != 6)
            continue;
        const unsigned kExiting = 0x4; // PF_EXITING
        if (state == 'Z' || state == 'X' || (flags & kExiting))
            continue;
        std::string cmdline = ReadFile("/proc/" + std::string(e->d_name) + "/cmdline");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        found.push_back({pid, ppid, session, stat.substr(open + 1, close - open - 1), PidNamespace(pid), cmdline,
                         start, IsNamespaceInit(pid)});
    }
    closedir(d);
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

// A demo card kind: the --card argument (none for the default), what runs
// for it while the dialog is open, whether its card runs in namespaces of
// its own, and whether the program itself runs in them.
struct Kind {
    const char *name;
    std::vector<std::string> args;
    std::set<std::string> started;
    bool namespaced;
    bool programInside;
    const char *userPin; // the demo card's PIN, as the demo prints it
};

void PrintTo(const Kind &kind, std::ostream *os)
{
    *os << kind.name;
}

const Kind kKinds[] = {
    {"softhsm", {}, {"changePin", "p11-kit-server"}, false, false, "1234"},
    {"opencryptoki", {"--card", "opencryptoki"}, {"changePin", "pkcsslotd"}, true, true, "1234"},
    {"tpm", {"--card", "tpm"}, {"changePin", "swtpm", "tpm2-abrmd", "dbus-daemon", "p11-kit-server"}, true, false, "1234"},
    // The card's emulator is a Python program.
    {"openpgp", {"--card", "openpgp"}, {"changePin", "pcscd", "python3"}, true, false, "123456"},
};

class Demo {
public:
    // A demo in a session of its own, so that all it starts can be found;
    // `display` false: started without DISPLAY.
    Demo(const Kind &kind, bool display, const std::string &window = "keep")
    {
        work_ = MakeTempDir("demo-test");
        std::map<std::string, std::string> env = RecorderEnv(work_);
        for (const auto &v : RealModuleEnv())
            env[v.first] = v.second;
        env["BOXWATCH_WINDOW"] = window;
        env["DEMO_SKIP_BUILD"] = "1";
        env["CHANGEPIN_BIN"] = CHANGEPIN_EXE;
        std::vector<std::string> argv = {"/usr/bin/setsid", "/usr/bin/env"};
        if (!display)
            argv.push_back("--unset=DISPLAY");
        argv.push_back(kDemo);
        argv.insert(argv.end(), kind.args.begin(), kind.args.end());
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
        for (const auto &p : Processes())
            kill(p.pid, SIGKILL);
    }

    // Waits for the dialog; false when it never came.
    bool WaitForWindow()
    {
        for (int i = 0; i < kWaitSeconds * 20; ++i) {
            if (!Starting(SplitLines(ReadFile(work_ + "/boxes")), "window\t").empty()) {
                Watch();
                return true;
            }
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
    // Everything of this demo that runs: its session, and whatever is in
    // the pid namespaces of its card or names its directory, in case a
    // card's process left the session.
    std::vector<Proc> Processes() const
    {
        const std::vector<Proc> live = LiveProcesses();
        // A namespace counts only while the first process seen in it still
        // runs: once it has ended, the kernel has ended the namespace, and
        // its number may already belong to a namespace of another test.
        std::set<std::string> ours;
        for (const auto &p : live) {
            auto it = namespaces_.find(p.pidNamespace);
            if (it != namespaces_.end() && p.pid == it->second.pid && p.start == it->second.start)
                ours.insert(p.pidNamespace);
        }
        std::vector<Proc> found;
        for (const auto &p : live)
            if (p.session == sid_ || ours.count(p.pidNamespace) ||
                (!dir_.empty() && p.cmdline.find(dir_ + "/") != std::string::npos))
                found.push_back(p);
        return found;
    }
    // The pid namespaces its processes run in apart from the test's own.
    std::set<std::string> Namespaces() const
    {
        std::set<std::string> names;
        for (const auto &ns : namespaces_)
            names.insert(ns.first);
        return names;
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
    // The pid namespace its program runs in; empty when none runs.
    std::string ProgramNamespace() const
    {
        for (const auto &p : Processes())
            if (p.comm == "changePin")
                return p.pidNamespace;
        return "";
    }
    std::string out() const { return ReadFile(work_ + "/out"); }
    std::string err() const { return ReadFile(work_ + "/err"); }

    int pid = -1;

private:
    // What the dialog's demo runs, noted while it runs.
    void Watch()
    {
        dir_ = Dir();
        const std::string own = PidNamespace(getpid());
        for (const auto &p : Processes())
            if (!p.pidNamespace.empty() && p.pidNamespace != own && p.namespaceInit)
                namespaces_[p.pidNamespace] = {p.pid, p.start};
    }

    int sid_ = -1;
    std::string work_;
    std::string dir_;
    struct Init {
        int pid;
        unsigned long long start;
    };
    // Each card namespace of the demo, by the first process seen in it.
    std::map<std::string, Init> namespaces_;
};

bool Exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Says what of `kind` should run and does not, or runs where it should not.
void ExpectRunning(const Demo &demo, const Kind &kind, const std::string &what)
{
    std::set<std::string> names = Names(demo.Processes());
    for (const auto &name : kind.started)
        EXPECT_EQ(names.count(name), 1u) << what << ": " << name << " not running";
    const std::string program = demo.ProgramNamespace();
    EXPECT_EQ(demo.Namespaces().count(program), kind.programInside ? 1u : 0u)
        << what << ": the program runs in " << program;
    // Without a namespace to look in, the check that none is left proves
    // nothing for a namespaced card.
    EXPECT_EQ(!demo.Namespaces().empty(), kind.namespaced) << what << ": the card's namespaces";
}

void ExpectNothingLeft(const Demo &demo, const std::string &what)
{
    for (const auto &p : demo.Processes())
        ADD_FAILURE() << what << ": still running: " << p.pid << " " << p.comm << " (" << p.cmdline << ")";
}

class DemoCard : public testing::TestWithParam<Kind> {};

// A TERM or a Ctrl+C (INT to the whole foreground group) while the dialog is
// open, or the dialog closed: the demo ends and takes the program, the card's
// processes and its own Xvfb with it, and removes its directory.
TEST_P(DemoCard, EndsWithEverythingItStarted)
{
    const Kind &kind = GetParam();
    struct Case {
        const char *what;
        bool display;
        const char *window; // what the dialog's recorder does
        int signal;         // 0: none, the dialog is closed
        bool wholeGroup;
        int status;
    };
    std::vector<Case> cases = {
        {"TERM, on the display given", true, "keep", SIGTERM, false, 143},
        {"Ctrl+C, on its own Xvfb", false, "keep", SIGINT, true, 130},
    };
    // The default card, which every holder gets first, is tried every way.
    if (kind.args.empty()) {
        cases.push_back({"TERM, on its own Xvfb", false, "keep", SIGTERM, false, 143});
        cases.push_back({"dialog closed with Cancel", true, "cancel", 0, false, 0});
    }
    const std::set<std::string> buildBefore = BuildDirState();
    for (const Case &c : cases) {
        Demo demo(kind, c.display, c.window);
        ASSERT_TRUE(demo.WaitForWindow()) << c.what << ": no dialog\n" << demo.out() << demo.err();
        // Its own Xvfb runs in a session of its own, so it is looked for apart.
        const int xvfb = c.display ? 0 : demo.XvfbPid();
        if (!c.display) {
            EXPECT_GT(xvfb, 0) << c.what << "\n" << demo.out();
            EXPECT_TRUE(Running(xvfb, "Xvfb")) << c.what;
        }
        int status;
        if (c.signal) {
            ExpectRunning(demo, kind, c.what);
            status = demo.End(c.signal, c.wholeGroup);
        } else {
            status = demo.Wait();
        }
        EXPECT_EQ(status, c.status) << c.what << "\n" << demo.err();
        if (xvfb > 0) {
            EXPECT_FALSE(Running(xvfb, "Xvfb")) << c.what << ": its Xvfb is still running";
        }
        EXPECT_EQ(demo.err().find("Fatal IO error"), std::string::npos) << c.what << ": " << demo.err();
        ExpectNothingLeft(demo, c.what);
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
TEST_P(DemoCard, TwoSideBySide)
{
    const Kind &kind = GetParam();
    Demo first(kind, true), second(kind, true);
    ASSERT_TRUE(first.WaitForWindow()) << first.out() << first.err();
    ASSERT_TRUE(second.WaitForWindow()) << second.out() << second.err();
    ASSERT_FALSE(first.Dir().empty());
    EXPECT_NE(first.Dir(), second.Dir());
    ExpectRunning(first, kind, "the first");
    ExpectRunning(second, kind, "the second");
    for (const auto &ns : first.Namespaces())
        EXPECT_EQ(second.Namespaces().count(ns), 0u) << "the two cards share " << ns;

    EXPECT_EQ(first.End(SIGTERM, false), 143);
    ExpectNothingLeft(first, "the first");
    ExpectRunning(second, kind, "the second, once the first has ended");
    EXPECT_NE(second.out().find(std::string("user PIN      ") + kind.userPin), std::string::npos) << second.out();
    ProcessResult check = RunProcess({CARD_SCRIPT, "check", second.Dir() + "/card", kind.userPin}, {}, "");
    EXPECT_EQ(check.out, "login ok\n") << check.err;
    EXPECT_EQ(second.End(SIGTERM, false), 143);
    ExpectNothingLeft(second, "the second");
}

INSTANTIATE_TEST_SUITE_P(Kinds, DemoCard, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<Kind> &info) { return std::string(info.param.name); });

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
