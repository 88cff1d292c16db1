// The dialog under i3, a tiling window manager, on the test binary's own X
// server: i3 floats the dialog at its own size (it tiles a resizable window
// over the whole screen), and a message box floats in front of it with the
// focus, and comes back there when the dialog takes the focus. What i3 does
// with the windows is read from its own tree (i3-msg -t get_tree).
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "live_program.h"
#include "process.h"
#include "program_run.h"
#include "texts.h"

namespace {

const int kWaitSeconds = 30;

// A window as i3 shows it (one line of tree_views.py).
struct View {
    bool focused = false;
    bool floating = false;
    std::string type; // "con" tiled, "floating_con" floating
    int x = 0, y = 0, width = 0, height = 0;
    int outputWidth = 0, outputHeight = 0;
    std::string title;
};

bool IsMain(const View &v)
{
    return v.title == text::kWindowTitle;
}

class I3 : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Its home and runtime directory are its own; its IPC socket goes
        // into its home (the configuration says so), where i3-msg is sent.
        dir_ = new std::string(MakeTempDir("i3"));
        std::map<std::string, std::string> env = {{"XDG_RUNTIME_DIR", *dir_}, {"HOME", *dir_}};
        pid_ = SpawnProcess({I3_WM, "-c", I3_CONFIG}, env, *dir_, *dir_ + "/out", *dir_ + "/err");
        for (int i = 0; i < kWaitSeconds * 50 && !Answers(); ++i)
            usleep(20000);
    }
    static void TearDownTestSuite()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            WaitProcess(pid_, 10);
        }
        delete dir_;
    }
    static std::map<std::string, std::string> MsgEnv() { return {{"I3SOCK", *dir_ + "/ipc-socket"}}; }
    static bool Answers() { return RunProcess({I3_MSG, "-t", "get_version"}, MsgEnv(), "", 10).status == 0; }

    void SetUp() override
    {
        ASSERT_TRUE(Answers()) << "i3 did not start:\n" << ReadFile(*dir_ + "/err");
        install_.WriteConf(std::string("pkcs11=") + MOCKP11 + "\n");
    }

    static std::vector<View> Views()
    {
        ProcessResult r = RunProcess({PYTHON3, TREE_VIEWS, I3_MSG}, MsgEnv(), "", 20);
        last_ = r.out + r.err;
        std::vector<View> views;
        for (const auto &line : SplitLines(r.out)) {
            std::istringstream fields(line);
            View v;
            std::string focused, floating, skip, rect, output;
            std::getline(fields, focused, '\t');
            std::getline(fields, floating, '\t');
            std::getline(fields, skip, '\t'); // urgent
            std::getline(fields, skip, '\t'); // shell
            std::getline(fields, skip, '\t'); // pid
            std::getline(fields, v.type, '\t');
            std::getline(fields, rect, '\t');
            std::getline(fields, output, '\t');
            std::getline(fields, v.title);
            v.focused = focused == "1";
            v.floating = floating == "1";
            sscanf(rect.c_str(), "%d,%d,%d,%d", &v.x, &v.y, &v.width, &v.height);
            sscanf(output.c_str(), "%d,%d", &v.outputWidth, &v.outputHeight);
            views.push_back(v);
        }
        return views;
    }

    static bool WaitFor(const std::function<bool(const std::vector<View> &)> &holds)
    {
        for (int i = 0; i < kWaitSeconds * 10; ++i) {
            if (holds(Views()))
                return true;
            usleep(100000);
        }
        return false;
    }

    static void Command(const std::string &command)
    {
        ProcessResult r = RunProcess({I3_MSG, command}, MsgEnv(), "", 20);
        EXPECT_EQ(r.status, 0) << "i3-msg " << command << ": " << r.out << r.err;
    }

    static int pid_;
    static std::string *dir_;
    static std::string last_;
    Install install_;
};

int I3::pid_ = -1;
std::string *I3::dir_ = nullptr;
std::string I3::last_;

// Floating at its own size, narrower and lower than the screen, with the
// focus.
bool DialogFloats(const std::vector<View> &views)
{
    if (views.size() != 1 || !IsMain(views[0]))
        return false;
    const View &d = views[0];
    return d.focused && d.floating && d.type == "floating_con" && d.width > 0 && d.width < d.outputWidth &&
           d.height > 0 && d.height < d.outputHeight;
}

// The dialog and a box, both floating, the box in front (later in the
// stacking) with the focus.
bool BoxInFront(const std::vector<View> &views)
{
    return views.size() == 2 && IsMain(views[0]) && !views[0].focused && views[0].floating && !IsMain(views[1]) &&
           views[1].focused && views[1].floating;
}

TEST_F(I3, TheDialogFloatsAndTheBoxStaysInFrontWithTheFocus)
{
    LiveProgram program(install_, {});
    ASSERT_TRUE(WaitFor(DialogFloats)) << "the dialog is not floating, smaller than the screen:\n" << last_;
    RecordProperty("dialog", last_);

    program.Keys({"Return"}); // every field empty: an error box
    program.BoxXid(0);
    ASSERT_TRUE(WaitFor(BoxInFront)) << "the box is not in front with the focus:\n" << last_;
    RecordProperty("box", last_);

    // The holder goes to the dialog: the box asks for the focus back, and
    // i3 gives it, raising it over the dialog again.
    Command(std::string("[title=\"^") + text::kWindowTitle + "$\"] focus");
    EXPECT_TRUE(WaitFor(BoxInFront)) << "the box did not come back in front:\n" << last_;

    program.PressRepeatedly("Return", 1, 0); // to whichever window has the focus
    EXPECT_TRUE(WaitFor(DialogFloats)) << "the box stayed:\n" << last_;
    EXPECT_EQ(program.Cancel(), 0);
    EXPECT_EQ(program.err(), "");
}

} // namespace
