// Hostile start-up input and shutdown, seen from outside: the real
// executable run as a process against the scripted test module.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "live_program.h"
#include "process.h"
#include "program_run.h"
#include "texts.h"

namespace {

using Lines = std::vector<std::string>;

// Long enough for a slow start-up under sanitizers on a loaded machine (10 s
// was not), short enough that a start-up that hangs fails in reasonable time.
const int kStartupSeconds = 30;

Lines DefaultTaken(const std::string &confName)
{
    return {"Conf: " + confName, "PKCS11-2: "};
}

// A pseudo-terminal nobody types into: reading it would wait for ever.
struct IdleTerminal {
    IdleTerminal()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0)
            path = ptsname(master);
    }
    ~IdleTerminal()
    {
        if (master >= 0)
            close(master);
    }
    int master = -1;
    std::string path;
};

// Anything but a regular file counts as a configuration that did not open:
// no "PKCS11: " line, and the built-in module (on no search path here).
// Before, a FIFO or a terminal blocked start-up for ever. The box names
// what a link leads to: that is what the holder has to mend.
TEST(ConfFile, NotARegularFileCountsAsNoFile)
{
    IdleTerminal terminal;
    ASSERT_FALSE(terminal.path.empty());
    struct Case {
        const char *what;
        void (*make)(const std::string &conf, const std::string &dir, const std::string &tty);
        // The name in the box: "conf", "fifo" (in the directory), "tty" or a path.
        const char *shown;
    } cases[] = {
        {"a FIFO", [](const std::string &conf, const std::string &, const std::string &) {
             ASSERT_EQ(mkfifo(conf.c_str(), 0644), 0);
         }, "conf"},
        {"a link to a FIFO", [](const std::string &conf, const std::string &dir, const std::string &) {
             ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);
             ASSERT_EQ(symlink((dir + "/fifo").c_str(), conf.c_str()), 0);
         }, "fifo"},
        {"a link to an idle terminal", [](const std::string &conf, const std::string &, const std::string &tty) {
             ASSERT_EQ(symlink(tty.c_str(), conf.c_str()), 0);
         }, "tty"},
        {"a link to /dev/null", [](const std::string &conf, const std::string &, const std::string &) {
             ASSERT_EQ(symlink("/dev/null", conf.c_str()), 0);
         }, "/dev/null"},
        {"a directory", [](const std::string &conf, const std::string &, const std::string &) {
             ASSERT_EQ(mkdir(conf.c_str(), 0755), 0);
         }, "conf"},
    };
    for (const Case &c : cases) {
        Install install;
        const std::string conf = install.exe + ".conf";
        c.make(conf, install.dir, terminal.path);
        RunOptions options;
        options.timeoutSeconds = kStartupSeconds;
        ProgramRun run = RunProgram(install, options);
        EXPECT_EQ(run.status, 1) << c.what << (run.status == -1 ? ": start-up hung" : "");
        EXPECT_EQ(run.out, DefaultTaken(conf)) << c.what;
        const std::string shown = std::string(c.shown) == "conf" ? conf
                                  : std::string(c.shown) == "fifo" ? install.dir + "/fifo"
                                  : std::string(c.shown) == "tty"  ? terminal.path
                                                                   : c.shown;
        EXPECT_EQ(run.boxes, Lines{StartupBox(kBoxLoadLibrary, DetailNoFile(shown))}) << c.what;
    }
}

// The installed configuration is a link into /etc: links are followed.
TEST(ConfFile, LinkToARegularFileIsRead)
{
    Install install;
    const std::string target = MakeTempDir("etc") + "/changePin.conf";
    WriteFile(target, std::string("pkcs11=") + MOCKP11 + "\n");
    ASSERT_EQ(symlink(target.c_str(), (install.exe + ".conf").c_str()), 0);
    RunOptions options;
    options.timeoutSeconds = kStartupSeconds;
    ProgramRun run = RunProgram(install, options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, (Lines{"Conf: " + install.exe + ".conf", std::string("PKCS11: ") + MOCKP11,
                              std::string("PKCS11-2: ") + MOCKP11}));
    EXPECT_EQ(run.boxes, Lines{kWindowShown});
}

// The start-up box names the file a link leads to, the one the holder can
// edit, also when nothing is there yet; the trace line keeps the name that
// was opened.
TEST(ConfFile, StartupBoxNamesTheFileALinkLeadsTo)
{
    struct Case {
        const char *what;
        bool relative; // the link's target, relative to its directory
        bool written;  // the target exists, naming a module that does not load
    } cases[] = {
        {"an absolute link to a file", false, true},
        {"a relative link to a file", true, true},
        {"an absolute link to no file", false, false},
        {"a relative link to no file", true, false},
    };
    for (const Case &c : cases) {
        Install install;
        const std::string etc = MakeTempDir("etc");
        const std::string target = etc + "/changePin.conf";
        if (c.written)
            WriteFile(target, "pkcs11=/nonexistent/module.so\n");
        const std::string conf = install.exe + ".conf";
        // Two links in a row: the one beside the program, then one in etc.
        ASSERT_EQ(symlink("changePin.conf", (etc + "/link.conf").c_str()), 0);
        const std::string linkTarget = c.relative ? "../" + etc.substr(etc.rfind('/') + 1) + "/link.conf" : etc + "/link.conf";
        ASSERT_EQ(etc.substr(0, etc.rfind('/')), install.dir.substr(0, install.dir.rfind('/'))) << "siblings";
        ASSERT_EQ(symlink(linkTarget.c_str(), conf.c_str()), 0);
        RunOptions options;
        options.timeoutSeconds = kStartupSeconds;
        ProgramRun run = RunProgram(install, options);
        EXPECT_EQ(run.status, 1) << c.what;
        ASSERT_FALSE(run.out.empty()) << c.what;
        EXPECT_EQ(run.out[0], "Conf: " + conf) << c.what;
        EXPECT_EQ(run.boxes, Lines{StartupBox(kBoxLoadLibrary, c.written ? DetailNamed(target, "/nonexistent/module.so")
                                                                        : DetailNoFile(target))})
            << c.what;
    }
}

// A list that claims success but lacks an entry the program calls counts as
// no list: told at start-up, before anything of the module runs. Before,
// the program crashed at start-up (C_Initialize, C_GetSlotList), at the
// first confirm or at exit (C_CloseSession).
TEST(FunctionList, MissingEntryCountsAsNoList)
{
    for (const char *entry : {"C_Initialize", "C_GetSlotList", "C_OpenSession", "C_CloseSession", "C_Logout",
                              "C_Login", "C_SetPIN", "C_InitPIN"}) {
        Install install;
        install.WriteConf(std::string("pkcs11=") + MOCKP11 + "\n");
        RunOptions options;
        options.script = std::string("nullentry ") + entry + "\n";
        options.timeoutSeconds = kStartupSeconds;
        ProgramRun run = RunProgram(install, options);
        EXPECT_EQ(run.status, 1) << entry << (run.status == -1 ? ": killed or crashed" : "");
        EXPECT_EQ(run.boxes, Lines{StartupBox(kBoxReadP11, DetailNamed(install.exe + ".conf", MOCKP11))})
            << entry;
        EXPECT_EQ(run.calls, Lines{std::string("C_GetFunctionList null=") + entry + " rv=0x0"})
            << entry << ": nothing of the module runs";
    }
}

// A module path that names no regular file fails as a module that cannot be
// loaded, at once: the loader would open it and wait for ever on a FIFO or
// an idle terminal. Before, start-up hung with no box.
TEST(ModulePath, NotARegularFileIsNotLoaded)
{
    IdleTerminal terminal;
    ASSERT_FALSE(terminal.path.empty());
    struct Case {
        const char *what;
        std::string value; // what the configuration names; "@" stands for the install directory
        void (*make)(const std::string &dir, const std::string &tty);
    } cases[] = {
        {"a FIFO", "@/fifo.so", [](const std::string &dir, const std::string &) {
             ASSERT_EQ(mkfifo((dir + "/fifo.so").c_str(), 0644), 0);
         }},
        {"a FIFO by a relative path", "lib/fifo.so", [](const std::string &dir, const std::string &) {
             ASSERT_EQ(mkdir((dir + "/lib").c_str(), 0755), 0);
             ASSERT_EQ(mkfifo((dir + "/lib/fifo.so").c_str(), 0644), 0);
         }},
        {"a link to a FIFO", "@/link.so", [](const std::string &dir, const std::string &) {
             ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);
             ASSERT_EQ(symlink((dir + "/fifo").c_str(), (dir + "/link.so").c_str()), 0);
         }},
        {"an idle terminal", "@/tty.so", [](const std::string &dir, const std::string &tty) {
             ASSERT_EQ(symlink(tty.c_str(), (dir + "/tty.so").c_str()), 0);
         }},
        {"a device", "/dev/zero", [](const std::string &, const std::string &) {}},
        {"a directory", "@/dir.so", [](const std::string &dir, const std::string &) {
             ASSERT_EQ(mkdir((dir + "/dir.so").c_str(), 0755), 0);
         }},
        {"a dangling link", "@/dangling.so", [](const std::string &dir, const std::string &) {
             ASSERT_EQ(symlink((dir + "/nothing").c_str(), (dir + "/dangling.so").c_str()), 0);
         }},
    };
    for (const Case &c : cases) {
        Install install;
        c.make(install.dir, terminal.path);
        std::string value = c.value;
        if (value[0] == '@')
            value = install.dir + value.substr(1);
        install.WriteConf("pkcs11=" + value + "\n");
        RunOptions options;
        options.timeoutSeconds = kStartupSeconds;
        const auto start = std::chrono::steady_clock::now();
        ProgramRun run = RunProgram(install, options);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(run.status, 1) << c.what << (run.status == -1 ? ": start-up hung" : "");
        EXPECT_LT(seconds, kStartupSeconds) << c.what;
        EXPECT_EQ(run.boxes, Lines{StartupBox(kBoxLoadLibrary, DetailNamed(install.exe + ".conf", value))})
            << c.what;
        EXPECT_TRUE(run.calls.empty()) << c.what;
    }
}

// The executable's own shutdown, after a PIN change typed into its window:
// the session that the change opened is closed, the module is not
// finalised, and nothing follows.
TEST(Shutdown, HeldSessionIsClosedAtExit)
{
    Install install;
    install.WriteConf(std::string("pkcs11=") + MOCKP11 + "\n");
    const std::string work = MakeTempDir("shutdown");
    WriteFile(work + "/script", "");
    LiveProgram program(install, {{"MOCKP11_LOG", work + "/calls"}, {"MOCKP11_SCRIPT", work + "/script"}});
    program.Fill("1234", "5678", "5678");
    EXPECT_EQ(program.AnswerBox(), kBoxSuccess);
    EXPECT_EQ(program.Cancel(), 0);

    Lines calls = SplitLines(ReadFile(work + "/calls"));
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "C_SetPIN session=1 old=31323334 oldlen=4 new=35363738 newlen=4 rv=0x0");
    EXPECT_EQ(calls.back(), "C_CloseSession session=1 rv=0x0") << "the last call is the close at exit";
}

} // namespace
