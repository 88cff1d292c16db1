// A headless sway of the test's own, with the wlkeys keyboard, and its tree
// read for the windows shown, focused and floating.
#include "wayland.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "piped.h"
#include "process.h"

namespace {

const int kWaitSeconds = 30;

// No bar, no wallpaper, no X server: only the windows of the test.
const char kConfig[] = "xwayland disable\n";

bool IsSocket(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// The compositor's display socket in its runtime directory, once made.
std::string FindDisplay(const std::string &runtime)
{
    std::string found;
    if (DIR *dir = opendir(runtime.c_str())) {
        while (const dirent *e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos &&
                IsSocket(runtime + "/" + name))
                found = name;
        }
        closedir(dir);
    }
    return found;
}

} // namespace

Sway::Sway()
{
    runtime_ = MakeTempDir("wayland-runtime"); // mkdtemp: 0700, as a runtime directory must be
    ipc_ = runtime_ + "/sway-ipc.sock";
    WriteFile(runtime_ + "/config", kConfig);
    const std::map<std::string, std::string> env = {
        {"XDG_RUNTIME_DIR", runtime_},
        {"HOME", runtime_},
        {"SWAYSOCK", ipc_},
        {"WLR_BACKENDS", "headless"},
        {"WLR_LIBINPUT_NO_DEVICES", "1"},
        {"WLR_RENDERER", "pixman"},
    };
    // sway refuses to run as root. As root it runs in a user namespace of
    // its own where it is an ordinary user (the files it makes are still
    // root's, so the test and the program reach them).
    std::vector<std::string> argv;
    if (geteuid() == 0)
        argv = {UNSHARE, "--user", "--map-user=1000", "--map-group=1000"};
    argv.insert(argv.end(), {SWAY, "--config", runtime_ + "/config"});
    swayPid_ = SpawnProcess(argv, env, runtime_, runtime_ + "/sway.out", runtime_ + "/sway.log");
    for (int i = 0; i < kWaitSeconds * 50 && (display_.empty() || !IsSocket(ipc_)); ++i) {
        if (waitpid(swayPid_, nullptr, WNOHANG) == swayPid_) {
            swayPid_ = -1;
            break;
        }
        display_ = FindDisplay(runtime_);
        usleep(20000);
    }
    if (swayPid_ < 0 || display_.empty() || !IsSocket(ipc_)) {
        ADD_FAILURE() << "sway did not start; its log:\n" << ReadFile(runtime_ + "/sway.log");
        return;
    }
    keyboardPid_ = SpawnPiped({WLKEYS}, ClientEnv(), runtime_ + "/wlkeys.log", &keysIn_, &keysOut_);
    char line[256] = "";
    if (keyboardPid_ < 0 || keysIn_ == nullptr || keysOut_ == nullptr || fgets(line, sizeof line, keysOut_) == nullptr ||
        std::string(line) != "ready\n") {
        ADD_FAILURE() << "the keyboard did not start: " << line << ReadFile(runtime_ + "/wlkeys.log");
        keyboardPid_ = -1;
    }
}

Sway::~Sway()
{
    if (keysIn_ != nullptr)
        fclose(keysIn_); // the keyboard's end of input: it ends
    if (keyboardPid_ > 0)
        WaitProcess(keyboardPid_, 10);
    if (keysOut_ != nullptr)
        fclose(keysOut_);
    if (swayPid_ > 0) {
        kill(swayPid_, SIGTERM);
        WaitProcess(swayPid_, 10);
    }
}

std::map<std::string, std::string> Sway::ClientEnv() const
{
    // DISPLAY is not in the test's environment at all (the test's main takes
    // it out); GDK_BACKEND is left to GTK, which tries Wayland first.
    return {{"XDG_RUNTIME_DIR", runtime_}, {"WAYLAND_DISPLAY", display_}, {"SWAYSOCK", ipc_}};
}

std::vector<Sway::View> Sway::Views() const
{
    ProcessResult r = RunProcess({PYTHON3, TREE_VIEWS, SWAYMSG}, {{"SWAYSOCK", ipc_}}, "", 20);
    last_ = r.out + r.err;
    std::vector<View> views;
    for (const auto &line : SplitLines(r.out)) {
        std::istringstream fields(line);
        View v;
        std::string focused, floating, urgent, pid, rect, output;
        std::getline(fields, focused, '\t');
        std::getline(fields, floating, '\t');
        std::getline(fields, urgent, '\t');
        std::getline(fields, v.shell, '\t');
        std::getline(fields, pid, '\t');
        std::getline(fields, v.type, '\t');
        std::getline(fields, rect, '\t');
        std::getline(fields, output, '\t');
        std::getline(fields, v.title);
        sscanf(rect.c_str(), "%d,%d,%d,%d", &v.x, &v.y, &v.width, &v.height);
        sscanf(output.c_str(), "%d,%d", &v.outputWidth, &v.outputHeight);
        v.focused = focused == "1";
        v.floating = floating == "1";
        v.urgent = urgent == "1";
        v.pid = atoi(pid.c_str());
        views.push_back(v);
    }
    return views;
}

bool Sway::WaitFor(int pid, const std::function<bool(const std::vector<View> &)> &holds) const
{
    for (int i = 0; i < kWaitSeconds * 10; ++i) {
        std::vector<View> mine;
        for (const auto &v : Views())
            if (v.pid == pid)
                mine.push_back(v);
        if (holds(mine))
            return true;
        usleep(100000);
    }
    return false;
}

void Sway::Keyboard(const std::string &line)
{
    ASSERT_TRUE(ok()) << "no keyboard";
    fprintf(keysIn_, "%s\n", line.c_str());
    fflush(keysIn_);
    char answer[512] = "";
    ASSERT_NE(fgets(answer, sizeof answer, keysOut_), nullptr) << "the keyboard ended at '" << line << "'";
    EXPECT_STREQ(answer, "ok\n") << line;
}

void Sway::Type(const std::string &text)
{
    Keyboard("type " + text);
}

void Sway::Key(const std::string &key)
{
    Keyboard("key " + key);
}

void Sway::KeyDown(const std::string &key)
{
    Keyboard("down " + key);
}

void Sway::KeyUp(const std::string &key)
{
    Keyboard("up " + key);
}

void Sway::Command(const std::string &command)
{
    ProcessResult r = RunProcess({SWAYMSG, command}, {{"SWAYSOCK", ipc_}}, "", 20);
    EXPECT_EQ(r.status, 0) << "swaymsg " << command << ": " << r.out << r.err;
}
