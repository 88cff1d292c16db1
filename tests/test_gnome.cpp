// The GTK 3 build on GNOME Shell's own Wayland session: the built executable
// on a headless GNOME Shell of the test's own, with no X server, typed into
// through the shell's remote-desktop keyboard. The shell's window list tells
// which window is active, its screenshots that the box is in front, whole;
// the box recorder gives the boxes' texts, the scripted module what reached
// the card.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "gnome_shell.h"
#include "process.h"
#include "program_run.h"
#include "texts.h"

namespace {

using Window = GnomeShell::Window;

bool IsMain(const Window &w)
{
    return w.title == text::kWindowTitle;
}

// The dialog alone, shown and active.
bool DialogActive(const std::vector<Window> &windows)
{
    return windows.size() == 1 && IsMain(windows[0]) && windows[0].focused && !windows[0].hidden;
}

// The dialog and a box, the box active.
bool BoxActive(const std::vector<Window> &windows)
{
    if (windows.size() != 2)
        return false;
    const Window &dialog = IsMain(windows[0]) ? windows[0] : windows[1];
    const Window &box = IsMain(windows[0]) ? windows[1] : windows[0];
    return IsMain(dialog) && !IsMain(box) && !dialog.focused && box.focused && !box.hidden && !dialog.hidden;
}

class Gnome : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        shell_ = new GnomeShell;
        install_ = new Install("changepin gnome");
        install_->WriteConf(std::string("pkcs11=") + MOCKP11 + "\n");
    }
    static void TearDownTestSuite()
    {
        delete install_;
        delete shell_;
    }

    void SetUp() override
    {
        ASSERT_TRUE(shell_->ok());
        work_ = MakeTempDir("gnome-run");
        WriteFile(work_ + "/script", "");
    }

    void TearDown() override
    {
        if (pid_ > 0)
            WaitProcess(pid_, 0); // kills it if it is still running
    }

    // Starts the program and waits until its dialog is active with the focus
    // in the first field.
    void Start()
    {
        std::map<std::string, std::string> env = RecorderEnv(work_);
        for (const auto &kv : shell_->ClientEnv())
            env[kv.first] = kv.second;
        env["BOXWATCH_BOXES"] = "leave";
        env["BOXWATCH_WINDOW"] = "keep";
        env["LC_ALL"] = "C";
        env["MOCKP11_LOG"] = work_ + "/calls";
        env["MOCKP11_SCRIPT"] = work_ + "/script";
        pid_ = SpawnProcess({install_->exe}, env, work_, work_ + "/out", work_ + "/err");
        ASSERT_TRUE(shell_->WaitFor(DialogActive)) << shell_->LastWindows() << ReadFile(work_ + "/err");
        ASSERT_EQ(WaitForRecord(0), std::string("window\t") + text::kWindowTitle + "\tentryOld");
    }

    // Record `index` of the box recorder (0 is the main window), once written.
    std::string WaitForRecord(size_t index)
    {
        for (int i = 0; i < 60 * 50; ++i) {
            std::vector<std::string> records = SplitLines(ReadFile(work_ + "/boxes"));
            if (records.size() > index)
                return records[index];
            usleep(20000);
        }
        ADD_FAILURE() << "no record " << index << ":\n" << ReadFile(work_ + "/boxes") << ReadFile(work_ + "/err");
        return "";
    }

    // The next box: its record once it is active; then Return, and the
    // dialog is active again.
    std::string AnswerBox()
    {
        const std::string record = WaitForRecord(++boxes_);
        EXPECT_TRUE(shell_->WaitFor(BoxActive)) << record << "\n" << shell_->LastWindows();
        shell_->Key("Return");
        EXPECT_TRUE(shell_->WaitFor(DialogActive)) << "the box stayed:\n" << shell_->LastWindows();
        return record;
    }

    void Fill(const std::string &first, const std::string &second, const std::string &third)
    {
        shell_->Type(first);
        shell_->Key("Tab");
        shell_->Type(second);
        shell_->Key("Tab");
        shell_->Type(third);
        shell_->Key("Return");
    }

    std::vector<std::string> Calls(const std::string &prefix) const
    {
        return Starting(SplitLines(ReadFile(work_ + "/calls")), prefix);
    }

    int WaitForExit()
    {
        const int status = WaitProcess(pid_, 30);
        pid_ = -1;
        return status;
    }

    static GnomeShell *shell_;
    static Install *install_;
    std::string work_;
    int pid_ = -1;
    size_t boxes_ = 0;
};

GnomeShell *Gnome::shell_ = nullptr;
Install *Gnome::install_ = nullptr;

// A change typed with a wrong PIN: the module gets it as typed, the
// wrong-PIN box is active and in front of the dialog, whole on the screen;
// Return closes it, and the PIN typed again in its emptied field changes the
// PIN. Escape then ends the program with status 0, and GTK printed nothing.
TEST_F(Gnome, WrongPinBoxIsActiveInFrontAndTheRetypedPinChangesIt)
{
    Start();
    Fill("9999", "5678", "5678");
    EXPECT_EQ(WaitForRecord(++boxes_), kBoxPinWrong);
    ASSERT_TRUE(shell_->WaitFor(BoxActive)) << shell_->LastWindows();
    RecordProperty("windows", shell_->LastWindows());
    EXPECT_EQ(Calls("C_Login "), std::vector<std::string>{"C_Login session=1 user=1 pin=" + Hex("9999") +
                                                          " len=4 rv=0xa0"});

    // The box as the shell draws it (the active window), then the screen:
    // the box's image is there whole, with nothing over it. The box may
    // redraw itself between the two (as it takes the focus): then both are
    // taken again.
    const std::string box = work_ + "/box.png", screen = work_ + "/screen.png";
    int x = -1, y = -1, width = 0, height = 0;
    std::string why;
    bool whole = false;
    for (int i = 0; i < 50 && !whole; ++i) {
        ASSERT_TRUE(shell_->ScreenshotWindow(box));
        ASSERT_TRUE(shell_->Screenshot(screen));
        whole = ShownWhole(screen, box, 8, &x, &y, &width, &height, &why);
        if (!whole)
            usleep(100000);
    }
    EXPECT_TRUE(whole) << why;
    RecordProperty("box_on_screen", std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(width) + "," +
                                        std::to_string(height));
    // What was found is the box: the size the shell gives its frame.
    const std::vector<Window> windows = shell_->Windows();
    ASSERT_TRUE(BoxActive(windows)) << shell_->LastWindows();
    const Window &boxWindow = IsMain(windows[0]) ? windows[1] : windows[0];
    EXPECT_EQ(width, boxWindow.width);
    EXPECT_EQ(height, boxWindow.height);

    shell_->Key("Return");
    ASSERT_TRUE(shell_->WaitFor(DialogActive)) << "the box stayed:\n" << shell_->LastWindows();
    // Closed, it leaves the screen: the check sees what is there. The shell
    // may still draw the box for a moment after it has made the dialog
    // active (its closing animation, a repaint not yet done).
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        ASSERT_TRUE(shell_->Screenshot(screen));
        gone = !ShownWhole(screen, box, 8, &x, &y, &width, &height, &why);
        if (!gone)
            usleep(100000);
    }
    EXPECT_TRUE(gone) << "still at " << x << "," << y;
    // End first: GTK selects a field's text when it takes the focus, and
    // typing over a selection would hide text left in the field.
    shell_->Key("End");
    shell_->Type("1234");
    shell_->Key("Return");
    EXPECT_EQ(AnswerBox(), kBoxSuccess);
    EXPECT_EQ(Calls("C_SetPIN "), std::vector<std::string>{"C_SetPIN session=2 old=" + Hex("1234") +
                                                           " oldlen=4 new=" + Hex("5678") + " newlen=4 rv=0x0"});
    shell_->Key("Escape");
    EXPECT_EQ(WaitForExit(), 0);
    EXPECT_EQ(ReadFile(work_ + "/err"), "");
}

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    IsolateFromCaller();
    // No X server for the program or anything it starts.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("GDK_BACKEND");
    // GTK 3's accessibility bridge looks for a bus that is not there, and
    // keeps what it made for it; the accessible tree is test_a11y's.
    setenv("NO_AT_BRIDGE", "1", 1);
    return RUN_ALL_TESTS();
}
