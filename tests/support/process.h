// Running a program as a child process and collecting what it did.
#ifndef TESTS_PROCESS_H
#define TESTS_PROCESS_H

#include <map>
#include <string>
#include <vector>

struct ProcessResult {
    int status = -1;      // exit status; -1 when killed or timed out
    bool timedOut = false;
    std::string out;
    std::string err;
};

// Runs argv[0] (a path) with the current environment plus `env`, in `cwd`
// (empty: the current directory). Kills it after timeoutSeconds.
ProcessResult RunProcess(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env,
                         const std::string &cwd, int timeoutSeconds = 30);

// Starts argv[0] like RunProcess, without waiting; its output goes to files.
int SpawnProcess(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env,
                 const std::string &cwd, const std::string &outPath, const std::string &errPath);
// Its exit status; -1 when it had to be killed after timeoutSeconds.
int WaitProcess(int pid, int timeoutSeconds);

// HOME, the XDG base directories and a runtime directory (0700), all made
// new under `dir`: a service a test starts reads and writes these, never the
// caller's settings, runtime directory or home.
std::map<std::string, std::string> PrivateHomeEnv(const std::string &dir);
// For a test binary's main, before anything starts: the binary and all it
// starts get a HOME, XDG directories and a runtime directory of their own
// (PrivateHomeEnv), session and system bus addresses that reach nothing, and
// no WAYLAND_DISPLAY. A service that needs a bus gets one of its own
// (SpawnSession); nothing reaches the caller's buses, settings or home.
void IsolateFromCaller();
// argv as a session service of the test: in a process group of its own, on
// a D-Bus session bus of its own (dbus-run-session), with PrivateHomeEnv(dir)
// and then `env` added; its output goes to dir/out and dir/err. Nothing of
// the caller's bus, runtime directory or home reaches it.
int SpawnSession(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env,
                 const std::string &dir);
// Ends what SpawnSession started: the service, its bus and whatever the bus
// started for it.
void StopSession(int pid);

std::string ReadFile(const std::string &path);
void WriteFile(const std::string &path, const std::string &content);
std::vector<std::string> SplitLines(const std::string &text);
// Lower-case hex of every byte, as the scripted module logs PINs.
std::string Hex(const std::string &bytes);
// A new empty directory in $TMPDIR (else /tmp); `name` may contain blanks.
// It is removed, with all it holds, when the test binary ends and its tests
// passed.
std::string MakeTempDir(const std::string &name = "changepin");

#endif
