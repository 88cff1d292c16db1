// The built executable installed into a fresh directory and run as a user
// starts it, with the test module, the box recorder and a private X server.
#include "program_run.h"

#include <sys/stat.h>
#include <unistd.h>

// Puts a copy of the executable in a directory, runs it there with the recorder and the test
// module, and returns what it left behind. Both ways to make an Install end in Fill. RunProgram
// gives every run a new work directory, writes the script there before the start, and reads the
// records only after RunProcess has returned.
Install::Install(const std::string &dirName, bool withDescription)
{
    dir = MakeTempDir(dirName);
    Fill(withDescription);
}

Install Install::InDir(const std::string &dir, bool withDescription)
{
    // The Empty tag selects the constructor that makes no directory; the default one would create
    // a temporary one.
    Install install{Empty{}};
    install.dir = dir;
    install.Fill(withDescription);
    return install;
}

void Install::Fill(bool withDescription)
{
    exe = dir + "/changePin";
    WriteFile(exe, ReadFile(CHANGEPIN_EXE));
    // WriteFile creates the copy without execute permission, and execv would refuse it.
    chmod(exe.c_str(), 0755);
    if (withDescription)
        WriteFile(dir + "/changePin.glade", ReadFile(CHANGEPIN_GLADE));
}

std::map<std::string, std::string> RecorderEnv(const std::string &work)
{
    return {
        {"GTK_MODULES", BOXWATCH},
        {"BOXWATCH_LOG", work + "/boxes"},
        {"BOXWATCH_XIDS", work + "/xids"},
        {"G_DEBUG", "fatal-warnings"},
    };
}

std::map<std::string, std::string> RealModuleEnv()
{
    return {{"LSAN_OPTIONS", "detect_leaks=0"}};
}

ProgramRun RunProgram(const Install &install, const RunOptions &options)
{
    const std::string work = MakeTempDir("changepin-run");
    std::map<std::string, std::string> env = RecorderEnv(work);
    env["BOXWATCH_WINDOW"] = options.window;
    env["MOCKP11_LOG"] = work + "/calls";
    env["MOCKP11_SCRIPT"] = work + "/script";
    WriteFile(work + "/script", options.script);
    // Applied last, so a test's own value replaces any set above, even BOXWATCH_WINDOW.
    for (const auto &kv : options.env)
        env[kv.first] = kv.second;
    std::string cwd = options.cwd;
    if (cwd.empty())
        cwd = MakeTempDir("changepin-cwd");

    ProcessResult r = RunProcess({install.exe}, env, cwd, options.timeoutSeconds);
    ProgramRun run;
    run.status = r.status;
    run.out = SplitLines(r.out);
    run.err = r.err;
    // A run that ended before writing a record gives an empty list here, not a failure.
    run.boxes = SplitLines(ReadFile(work + "/boxes"));
    run.calls = SplitLines(ReadFile(work + "/calls"));
    return run;
}

std::vector<std::string> Starting(const std::vector<std::string> &all, const std::string &prefix)
{
    std::vector<std::string> found;
    for (const auto &line : all)
        if (line.compare(0, prefix.size(), prefix) == 0)
            found.push_back(line);
    return found;
}
