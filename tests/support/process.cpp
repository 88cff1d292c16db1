// Running a program as a child process (environment added, a time limit)
// and collecting what it did, plus the file helpers every test uses.
#include "process.h"

#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// Runs child programs for the tests and looks after their files. RunProcess gathers both output
// streams through pipes under a deadline and reaps the child itself, while SpawnProcess returns at
// once, so its pid has to go to WaitProcess to be reaped. Both children finish in ExecChild, and
// both time limits use this monotonic clock, which setting the wall clock does not move.
// MakeTempDir records its directories in a list that an exit handler clears.
double Now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// In a forked child whose standard streams are set: the rest of the set-up,
// then the program.
[[noreturn]] void ExecChild(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env,
                            const std::string &cwd)
{
    for (const auto &kv : env)
        setenv(kv.first.c_str(), kv.second.c_str(), 1);
    // Status 126 means the directory could not be entered, 127 below that the program could not be
    // executed. _exit skips the exit handlers and unflushed streams copied from the test binary.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0)
        _exit(126);
    std::vector<char *> args;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

// Every directory MakeTempDir made, removed with all it holds when the test
// binary ends after its tests passed; kept, and named, when one failed.
std::vector<std::string> *g_madeDirs = nullptr;
// The process that registered RemoveMadeDirs; a forked child inherits the list and the handler but
// has another pid.
pid_t g_madeBy = 0;

// Returns 0 even when a removal fails, because any other value would stop nftw and leave the rest
// of the tree.
int RemoveEntry(const char *path, const struct stat *, int, struct FTW *)
{
    if (remove(path) != 0)
        fprintf(stderr, "cannot remove %s\n", path);
    return 0;
}

void RemoveMadeDirs()
{
    // A forked child that ends through exit() must not take the parent's
    // directories with it.
    if (getpid() != g_madeBy || g_madeDirs == nullptr)
        return;
    const testing::UnitTest *tests = testing::UnitTest::GetInstance();
    if (tests->test_to_run_count() > 0 && !tests->Passed()) {
        fprintf(stderr, "a test failed: its temporary directories are kept:\n");
        for (const auto &dir : *g_madeDirs)
            fprintf(stderr, "  %s\n", dir.c_str());
        return;
    }
    // Physical walk, deepest first: a link is removed, never followed.
    for (const auto &dir : *g_madeDirs)
        nftw(dir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

} // namespace

ProcessResult RunProcess(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env,
                         const std::string &cwd, int timeoutSeconds)
{
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0)
        throw std::runtime_error("pipe");

    pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(outPipe[1]);
        close(errPipe[0]);
        close(errPipe[1]);
        dup2(open("/dev/null", O_RDONLY), 0);
        ExecChild(argv, env, cwd);
    }
    // While the parent held a write end, read would never return 0 and the loop would last until
    // the deadline.
    close(outPipe[1]);
    close(errPipe[1]);

    ProcessResult result;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string *sinks[2] = {&result.out, &result.err};
    int openPipes = 2;
    const double deadline = Now() + timeoutSeconds;
    while (openPipes > 0) {
        // Milliseconds left, recomputed each round so that steady output cannot extend the limit;
        // less than one millisecond truncates to 0 and counts as timed out.
        int left = static_cast<int>((deadline - Now()) * 1000);
        if (left <= 0) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        if (poll(fds, 2, left) < 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            // A pipe closed with nothing left in it may report POLLHUP without POLLIN; the read
            // then returns 0 and closes it here.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof(buf));
            if (n > 0) {
                sinks[i]->append(buf, n);
            } else {
                close(fds[i].fd);
                // poll ignores a negative descriptor, and the clean-up after the loop skips it.
                fds[i].fd = -1;
                --openPipes;
            }
        }
    }
    for (auto &f : fds)
        if (f.fd >= 0)
            close(f.fd);

    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    // An exit with 3 gives 3; death by a signal or a timeout gives -1.
    result.status = (!result.timedOut && WIFEXITED(wstatus)) ? WEXITSTATUS(wstatus) : -1;
    return result;
}

// The caller gets fork's result at once, -1 if it failed. Both output files are emptied at the
// start, and a program that cannot be executed shows up only as status 127 in WaitProcess.
int SpawnProcess(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env,
                 const std::string &cwd, const std::string &outPath, const std::string &errPath)
{
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(out, 1);
        dup2(err, 2);
        ExecChild(argv, env, cwd);
    }
    return pid;
}

int WaitProcess(int pid, int timeoutSeconds)
{
    const double deadline = Now() + timeoutSeconds;
    int wstatus = 0;
    // WNOHANG returns 0 while the child still runs. With a limit of 0, as ~Openbox passes, a
    // running child is killed on the first or second round; the blocking waitpid then reaps it.
    while (waitpid(pid, &wstatus, WNOHANG) == 0) {
        if (Now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            return -1;
        }
        usleep(20000);
    }
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

// A file that cannot be opened reads as an empty string, with no error; RunProgram relies on this
// for records that were never written.
std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string &path, const std::string &content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> SplitLines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    // A final line break adds no empty line: "a\n\nb\n" gives "a", "" and "b", and empty text
    // gives no lines.
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

std::string MakeTempDir(const std::string &name)
{
    const char *base = getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/" + name + ".XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, terminated buffer, and
    // the real name is in buf, not templ.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr)
        throw std::runtime_error("mkdtemp " + templ);
    // The first call alone registers the handler. The vector is never deleted, so it still exists
    // when the handler runs.
    if (g_madeDirs == nullptr) {
        g_madeDirs = new std::vector<std::string>;
        g_madeBy = getpid();
        atexit(RemoveMadeDirs);
    }
    g_madeDirs->push_back(buf.data());
    return buf.data();
}

std::string Hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Unsigned, so that byte 0xc3 splits into 12 and 3 and gives "c3"; a negative char would index
    // outside digits.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}
