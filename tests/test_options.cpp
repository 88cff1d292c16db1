// --help and --version of the real executable: answered before the toolkit
// starts, so they work without a display and load no module; any other
// argument still goes to the toolkit.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "process.h"
#include "program_run.h"
#include "texts.h"

namespace {

using Lines = std::vector<std::string>;

// The version the package gives, from the first line of debian/changelog:
// "changepin (1.0) unstable; urgency=medium".
std::string PackageVersion()
{
    const std::string first = SplitLines(ReadFile(CHANGELOG)).at(0);
    const size_t open = first.find('('), close = first.find(')');
    EXPECT_NE(close, std::string::npos) << first;
    return first.substr(open + 1, close - open - 1);
}

class Options : public testing::Test {
protected:
    void SetUp() override
    {
        work_ = MakeTempDir("options");
        install_.WriteConf(std::string("pkcs11=") + MOCKP11 + "\n");
        env_ = RecorderEnv(work_);
        env_["BOXWATCH_WINDOW"] = "cancel";
        env_["MOCKP11_LOG"] = work_ + "/calls";
        env_["MOCKP11_SCRIPT"] = work_ + "/script";
    }
    // The executable with `args`, DISPLAY taken out of its environment.
    ProcessResult Run(const std::vector<std::string> &args, const std::map<std::string, std::string> &more = {}) const
    {
        std::vector<std::string> argv = {"/usr/bin/env", "-u", "DISPLAY", install_.exe};
        argv.insert(argv.end(), args.begin(), args.end());
        std::map<std::string, std::string> env = env_;
        for (const auto &kv : more)
            env[kv.first] = kv.second;
        return RunProcess(argv, env, "", 30);
    }
    bool ModuleLoaded() const
    {
        struct stat st;
        return stat((work_ + "/calls").c_str(), &st) == 0;
    }

    std::string work_;
    Install install_;
    std::map<std::string, std::string> env_;
};

TEST_F(Options, HelpAndVersionNeedNoDisplayAndLoadNoModule)
{
    const std::string version = "changePin " + PackageVersion() + "\n";
    struct Case {
        std::vector<std::string> args;
        bool help;
    } cases[] = {
        {{"--help"}, true},
        {{"--version"}, false},
        {{"--sync", "--version"}, false}, // after an option of the toolkit
        {{"--version", "--help"}, false}, // the first one answers
        {{"--help", "--version"}, true},
    };
    for (const Case &c : cases) {
        const std::string what = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        ProcessResult r = Run(c.args);
        EXPECT_EQ(r.status, 0) << what << ": " << r.err;
        EXPECT_EQ(r.err, "") << what;
        if (c.help) {
            EXPECT_EQ(r.out.rfind("Usage: changePin ", 0), 0u) << r.out;
            for (const char *option : {"--help", "--version", "changePin.conf"})
                EXPECT_NE(r.out.find(option), std::string::npos) << what << ": no " << option << " in\n" << r.out;
            EXPECT_LT(SplitLines(r.out).size(), 20u) << "a short text";
        } else {
            EXPECT_EQ(r.out, version) << what;
        }
        EXPECT_EQ(r.out.find("Conf:"), std::string::npos) << what << ": start-up ran";
        EXPECT_FALSE(ModuleLoaded()) << what;
    }
}

// What is not exactly --help or --version reaches the toolkit as before:
// without a display it cannot start; given a display by option, the dialog
// opens there.
TEST_F(Options, OtherArgumentsGoToTheToolkit)
{
    for (const char *arg : {"--versio", "--help=yes", "-h", "version", "--Version"}) {
        // The toolkit's own "cannot open display" is a warning before exit(1).
        ProcessResult r = Run({arg}, {{"G_DEBUG", ""}});
        EXPECT_EQ(r.status, 1) << arg;
        EXPECT_NE(r.err.find("cannot open display"), std::string::npos) << arg << ": " << r.err;
        EXPECT_EQ(r.out, "") << arg;
        EXPECT_FALSE(ModuleLoaded()) << arg;
    }

    const char *display = getenv("DISPLAY");
    ASSERT_NE(display, nullptr);
    ProcessResult r = Run({std::string("--display=") + display});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(SplitLines(r.out).at(0), "Conf: " + install_.exe + ".conf");
    EXPECT_EQ(SplitLines(ReadFile(work_ + "/boxes")), Lines{kWindowShown});
}

// A text that cannot be written is not an answer.
TEST_F(Options, UnwritableOutputIsAFailure)
{
    for (const char *arg : {"--help", "--version"}) {
        ProcessResult r = RunProcess({"/bin/sh", "-c", "exec env -u DISPLAY \"$0\" \"$1\" >/dev/full", install_.exe, arg},
                                     env_, "", 30);
        EXPECT_EQ(r.status, 1) << arg;
        EXPECT_FALSE(ModuleLoaded()) << arg;
    }
}

} // namespace
