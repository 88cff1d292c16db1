// The built executable started on the test's X server and driven by xdotool,
// its boxes read from the box recorder and left open until answered.
#include "live_program.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

namespace {

const int kWaitSeconds = 30;

// The recorder also writes a line for every window the program shows: its
// own first, then any prompt (the keypad's). Those are no boxes.
bool IsWindowRecord(const std::string &record)
{
    return record.compare(0, 7, "window\t") == 0;
}

} // namespace

LiveProgram::LiveProgram(const Install &install, const std::map<std::string, std::string> &env,
                         const std::vector<std::string> &launcher)
{
    work_ = MakeTempDir("live");
    std::map<std::string, std::string> all = RecorderEnv(work_);
    all["BOXWATCH_WINDOW"] = "keep";
    all["BOXWATCH_BOXES"] = "leave";
    all["LC_ALL"] = "C"; // the buttons must not depend on the locale
    // Applied last, so the caller's variables win over the settings above.
    for (const auto &kv : env)
        all[kv.first] = kv.second;
    std::vector<std::string> argv = launcher;
    argv.push_back(install.exe);
    pid_ = SpawnProcess(argv, all, MakeTempDir("live-cwd"), work_ + "/out", work_ + "/err");
    std::string window = WaitForRecord("xids", "window ", 0);
    // Drops the prefix: "window 123" leaves "123".
    windowXid_ = window.substr(7);
    WaitForRecord("boxes", "window\t", 0);
}

LiveProgram::~LiveProgram()
{
    // WaitForExit sets pid_ to -1, so a process already waited for is not waited for again.
    if (pid_ > 0)
        WaitProcess(pid_, 0); // kills it if it is still running
}

std::vector<std::string> LiveProgram::Records(const std::string &file) const
{
    return SplitLines(ReadFile(work_ + "/" + file));
}

std::vector<std::string> LiveProgram::BoxRecords() const
{
    std::vector<std::string> boxes = Records("boxes");
    boxes.erase(std::remove_if(boxes.begin(), boxes.end(), IsWindowRecord), boxes.end());
    return boxes;
}

std::vector<std::string> LiveProgram::WindowRecords() const
{
    std::vector<std::string> windows = Records("boxes");
    windows.erase(std::remove_if(windows.begin(), windows.end(),
                                 [](const std::string &r) { return !IsWindowRecord(r); }),
                  windows.end());
    return windows;
}

std::string LiveProgram::WaitForBox(size_t index)
{
    for (int i = 0; i < kWaitSeconds * 50; ++i) {
        std::vector<std::string> found = BoxRecords();
        if (found.size() > index)
            return found[index];
        usleep(20000);
    }
    ADD_FAILURE() << "no box " << index << "; boxes:\n" << ReadFile(work_ + "/boxes");
    return "";
}

std::string LiveProgram::WaitForRecord(const std::string &file, const std::string &prefix, size_t index)
{
    // 30 * 50 rounds of 20 ms make about 30 seconds. `index` counts from 0 among the lines with
    // this prefix, not among all lines of the file.
    for (int i = 0; i < kWaitSeconds * 50; ++i) {
        std::vector<std::string> found = Starting(Records(file), prefix);
        if (found.size() > index)
            return found[index];
        usleep(20000);
    }
    ADD_FAILURE() << "no record " << index << " '" << prefix << "' in " << file << "; boxes:\n"
                  << ReadFile(work_ + "/boxes");
    return "";
}

void LiveProgram::Xdotool(const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {XDOTOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessResult r = RunProcess(argv, {}, "");
    EXPECT_EQ(r.status, 0) << "xdotool failed: " << r.err;
}

void LiveProgram::Focus(const std::string &xid)
{
    // The window may be announced a moment before the server has mapped it.
    for (int i = 0; i < 100; ++i) {
        if (RunProcess({XDOTOOL, "windowfocus", "--sync", xid}, {}, "", 5).status == 0)
            return;
        usleep(50000);
    }
    ADD_FAILURE() << "cannot focus window " << xid;
}

void LiveProgram::Keys(const std::vector<std::string> &keys)
{
    // Keys go to whatever has the X focus, so the main window is given it first.
    Focus(windowXid_);
    for (const auto &key : keys)
        Xdotool({"key", "--delay", "30", key});
}

void LiveProgram::Type(const std::string &text)
{
    Focus(windowXid_);
    Xdotool({"type", "--delay", "30", text});
}

void LiveProgram::Fill(const std::string &first, const std::string &second, const std::string &third)
{
    // Each call focuses the window anew but leaves the field inside it alone; only Tab moves on,
    // and Return in the third field confirms.
    Type(first);
    Keys({"Tab"});
    Type(second);
    Keys({"Tab"});
    Type(third);
    Keys({"Return"});
}

std::string LiveProgram::AnswerBox(const std::function<void()> &whileOpen, const std::string &key)
{
    const std::string record = WaitForBox(boxesSeen_);
    const std::string xid = WaitForRecord("xids", "box ", boxesSeen_).substr(4);
    ++boxesSeen_;
    if (whileOpen)
        whileOpen();
    Focus(xid);
    Xdotool({"key", key});
    WaitUntilGone(xid);
    return record;
}

void LiveProgram::PressRepeatedly(const std::string &key, int times, int delayMs)
{
    if (times <= 0)
        return;
    // The first press also waits, giving what was typed before it time to take effect; xdotool's
    // own delay spaces the others.
    usleep(static_cast<useconds_t>(delayMs) * 1000);
    std::vector<std::string> args = {"key", "--delay", std::to_string(delayMs)};
    for (int i = 0; i < times; ++i)
        args.push_back(key);
    Xdotool(args);
}

bool LiveProgram::WindowExists(const std::string &xid)
{
    return RunProcess({XDOTOOL, "getwindowname", xid}, {}, "", 5).status == 0;
}

void LiveProgram::WaitUntilGone(const std::string &xid)
{
    // A box's button pressed by Enter is clicked a moment later, and until
    // the box is gone it holds the keyboard: keys meant for the window
    // meanwhile would be lost.
    for (int i = 0; i < kWaitSeconds * 50; ++i) {
        if (!WindowExists(xid))
            return;
        usleep(20000);
    }
    ADD_FAILURE() << "box " << xid << " still open; boxes:\n" << ReadFile(work_ + "/boxes");
}

std::vector<std::string> LiveProgram::SettleBoxes()
{
    // Keys reach the program in order, and each either closes a box or
    // confirms and opens one; a slow machine may merge two presses into one
    // close. Once no box has come for a while, every key has been handled.
    const int kQuietTicks = 30; // of 0.1 s
    size_t shown = BoxRecords().size();
    for (int quiet = 0; quiet < kQuietTicks;) {
        usleep(100000);
        const size_t now = BoxRecords().size();
        quiet = now == shown ? quiet + 1 : 0;
        shown = now;
    }
    std::vector<std::string> all = BoxRecords();
    std::vector<std::string> taken(all.begin() + static_cast<long>(std::min(boxesSeen_, all.size())), all.end());
    boxesSeen_ += taken.size();
    if (!taken.empty()) {
        const std::string xid = WaitForRecord("xids", "box ", boxesSeen_ - 1).substr(4);
        if (WindowExists(xid)) {
            Focus(xid);
            Xdotool({"key", "Return"});
            WaitUntilGone(xid);
        }
    }
    return taken;
}

int LiveProgram::Cancel()
{
    Keys({"alt+c"});
    return WaitForExit();
}

int LiveProgram::WaitForExit()
{
    int status = WaitProcess(pid_, kWaitSeconds);
    // Tells the destructor that there is no process left to end.
    pid_ = -1;
    return status;
}

std::string LiveProgram::BoxXid(size_t index)
{
    // Leaves boxesSeen_ alone, so the box still has to be answered or settled.
    return WaitForRecord("xids", "box ", index).substr(4);
}

std::string LiveProgram::out() const
{
    return ReadFile(work_ + "/out");
}

std::string LiveProgram::err() const
{
    return ReadFile(work_ + "/err");
}
