// The built executable, installed into a directory of its own and run as a
// user would start it, with the test module, the box recorder and a fresh
// X server of the test binary.
#ifndef TESTS_PROGRAM_RUN_H
#define TESTS_PROGRAM_RUN_H

#include <map>
#include <string>
#include <vector>

#include "process.h"

struct ProgramRun {
    // What the run did.
    int status = -1;
    std::vector<std::string> out;   // standard output, line by line
    std::string err;                // standard error
    std::vector<std::string> boxes; // "error\ttext", "info\ttext", "window\ttitle\tfocus"
    std::vector<std::string> calls; // the test module's record
};

struct Install {
    // A new directory (named `dirName`, blanks allowed) holding a copy of the
    // executable and, unless told otherwise, of its dialog description.
    explicit Install(const std::string &dirName = "changepin", bool withDescription = true);
    // The same, into an existing directory.
    static Install InDir(const std::string &dir, bool withDescription = true);
    void WriteConf(const std::string &content) const { WriteFile(exe + ".conf", content); }

    std::string dir;
    std::string exe;

private:
    struct Empty {};
    explicit Install(Empty) {}
    void Fill(bool withDescription);
};

struct RunOptions {
    std::string script;                      // the test module's script
    std::string window = "cancel";           // what the box recorder does with the main window
    std::string cwd;                         // empty: a fresh empty directory
    std::map<std::string, std::string> env;  // more environment
    int timeoutSeconds = 60;
};

// The environment that loads the box recorder into the executable, its
// records going to `work`.
std::map<std::string, std::string> RecorderEnv(const std::string &work);

// More environment for a run whose module is not one of ours (SoftHSM2,
// p11-kit's client, OpenSC, ...): no leak checking in a sanitizer build, as
// tests/sanitizers/lsan.supp explains. Nothing changes elsewhere.
std::map<std::string, std::string> RealModuleEnv();

ProgramRun RunProgram(const Install &install, const RunOptions &options = RunOptions());

// Lines of `all` that start with `prefix`.
std::vector<std::string> Starting(const std::vector<std::string> &all, const std::string &prefix);

#endif
