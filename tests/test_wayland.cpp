// The GTK 3 build natively on Wayland: the built executable on a headless
// compositor (sway) with no X server anywhere in its environment, typed into
// through the compositor's virtual keyboard. What the compositor shows (which
// window has the focus, which floats in front) is read from its own tree;
// the boxes' texts from the box recorder; what reached the card from the
// scripted module's record.
#include <glib.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "process.h"
#include "program_run.h"
#include "texts.h"
#include "wayland.h"

namespace {

using View = Sway::View;

bool IsMain(const View &v)
{
    return v.title == text::kWindowTitle;
}

// The dialog alone, native (no XWayland), with the keyboard focus.
bool DialogFocused(const std::vector<View> &views)
{
    return views.size() == 1 && IsMain(views[0]) && views[0].focused && views[0].shell == "xdg_shell";
}

// The dialog and a box: the box floats in front of it and has the focus.
bool BoxInFront(const std::vector<View> &views)
{
    if (views.size() != 2 || !IsMain(views[0]) || views[0].focused)
        return false;
    const View &box = views[1];
    return !IsMain(box) && box.focused && box.floating && box.shell == "xdg_shell";
}

class Wayland : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        sway_ = new Sway;
        install_ = new Install("changepin wayland");
        install_->WriteConf(std::string("pkcs11=") + MOCKP11 + "\n");
    }
    static void TearDownTestSuite()
    {
        delete install_;
        delete sway_;
    }

    void SetUp() override
    {
        ASSERT_TRUE(sway_->ok());
        sway_->Command("focus_on_window_activation urgent"); // sway's default
        work_ = MakeTempDir("wayland-run");
        WriteFile(work_ + "/script", "");
    }

    void TearDown() override
    {
        if (pid_ > 0)
            WaitProcess(pid_, 0); // kills it if it is still running
    }

    // Starts the program and waits until its dialog is shown with the focus
    // in the first field.
    void Start()
    {
        // The recorder writes no X window ids: there are none.
        std::map<std::string, std::string> env = RecorderEnv(work_);
        for (const auto &kv : sway_->ClientEnv())
            env[kv.first] = kv.second;
        env["BOXWATCH_BOXES"] = "leave";
        env["BOXWATCH_WINDOW"] = "keep";
        env["LC_ALL"] = "C";
        env["MOCKP11_LOG"] = work_ + "/calls";
        env["MOCKP11_SCRIPT"] = work_ + "/script";
        pid_ = SpawnProcess({install_->exe}, env, work_, work_ + "/out", work_ + "/err");
        ASSERT_TRUE(sway_->WaitFor(pid_, DialogFocused)) << sway_->LastViews() << ReadFile(work_ + "/err");
        ASSERT_EQ(WaitForRecord(0), std::string("window\t") + text::kWindowTitle + "\tentryOld");
    }

    // Record `index` of the box recorder (0 is the main window), once written.
    std::string WaitForRecord(size_t index)
    {
        for (int i = 0; i < 30 * 50; ++i) {
            std::vector<std::string> records = SplitLines(ReadFile(work_ + "/boxes"));
            if (records.size() > index)
                return records[index];
            usleep(20000);
        }
        ADD_FAILURE() << "no record " << index << ":\n" << ReadFile(work_ + "/boxes") << ReadFile(work_ + "/err");
        return "";
    }

    // The next box: its record once it floats in front of the dialog with
    // the focus; then Return, and the dialog has the focus again.
    std::string AnswerBox()
    {
        const std::string record = WaitForRecord(++boxes_);
        EXPECT_TRUE(sway_->WaitFor(pid_, BoxInFront)) << record << "\n" << sway_->LastViews();
        sway_->Key("Return");
        EXPECT_TRUE(sway_->WaitFor(pid_, DialogFocused)) << "the box stayed:\n" << sway_->LastViews();
        return record;
    }

    void Fill(const std::string &first, const std::string &second, const std::string &third)
    {
        sway_->Type(first);
        sway_->Key("Tab");
        sway_->Type(second);
        sway_->Key("Tab");
        sway_->Type(third);
        sway_->Key("Return");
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

    static Sway *sway_;
    static Install *install_;
    std::string work_;
    int pid_ = -1;
    size_t boxes_ = 0;
};

Sway *Wayland::sway_ = nullptr;
Install *Wayland::install_ = nullptr;

// A change typed on the keyboard: the PINs reach the module as typed, the
// box comes in front with the focus and Return closes it; Escape then ends
// the program with status 0, and GTK printed nothing.
TEST_F(Wayland, TypedChangeReachesTheCardAndTheBoxComesInFront)
{
    Start();
    Fill("1234", "5678", "5678");
    EXPECT_EQ(AnswerBox(), kBoxSuccess);
    EXPECT_EQ(Calls("C_Login "), std::vector<std::string>{"C_Login session=1 user=1 pin=" + Hex("1234") +
                                                          " len=4 rv=0x0"});
    EXPECT_EQ(Calls("C_SetPIN "), std::vector<std::string>{"C_SetPIN session=1 old=" + Hex("1234") +
                                                           " oldlen=4 new=" + Hex("5678") + " newlen=4 rv=0x0"});
    sway_->Key("Escape");
    EXPECT_EQ(WaitForExit(), 0);
    EXPECT_EQ(ReadFile(work_ + "/err"), "");
}

// A tiling compositor floats the dialog at its own size: sway floats a
// window of a fixed size (or with a parent), and tiles any other over the
// whole output, with fields stretched across it.
TEST_F(Wayland, TheDialogFloatsAtItsOwnSize)
{
    Start();
    EXPECT_TRUE(sway_->WaitFor(pid_, [](const std::vector<View> &views) {
        return DialogFocused(views) && views[0].floating && views[0].type == "floating_con" &&
               views[0].width > 0 && views[0].width < views[0].outputWidth && views[0].height > 0 &&
               views[0].height < views[0].outputHeight;
    })) << "the dialog is not floating, narrower than the output:\n"
        << sway_->LastViews();
    RecordProperty("dialog", sway_->LastViews());
    sway_->Key("Escape");
    EXPECT_EQ(WaitForExit(), 0);
    EXPECT_EQ(ReadFile(work_ + "/err"), "");
}

// A wrong PIN as on X11: the box, then the PIN field alone emptied and
// focused, so the PIN typed next is all the card gets, with the new PIN
// kept from before.
TEST_F(Wayland, WrongPinIsRefusedAndRetypedInItsEmptiedField)
{
    Start();
    Fill("9999", "5678", "5678");
    EXPECT_EQ(AnswerBox(), kBoxPinWrong);
    // End first: GTK selects a field's text when it takes the focus, and
    // typing over a selection would hide text left in the field.
    sway_->Key("End");
    sway_->Type("1234");
    sway_->Key("Return");
    EXPECT_EQ(AnswerBox(), kBoxSuccess);
    EXPECT_EQ(Calls("C_Login "), (std::vector<std::string>{
                                     "C_Login session=1 user=1 pin=" + Hex("9999") + " len=4 rv=0xa0",
                                     "C_Login session=2 user=1 pin=" + Hex("1234") + " len=4 rv=0x0",
                                 }));
    EXPECT_EQ(Calls("C_SetPIN "), std::vector<std::string>{"C_SetPIN session=2 old=" + Hex("1234") +
                                                           " oldlen=4 new=" + Hex("5678") + " newlen=4 rv=0x0"});
    sway_->Key("Escape");
    EXPECT_EQ(WaitForExit(), 0);
}


// The dialog takes the focus while a box is open (a click on it, Alt+Tab):
// the program asks the compositor to activate the box again. A compositor
// that follows such requests gives the box the focus back; sway's default is
// to mark the box urgent instead. Both windows float, and sway raises the
// dialog it focuses; it does not raise a window it activates, so the box
// is in front again once the holder goes to it.
TEST_F(Wayland, TheBoxAsksForTheFocusBackFromTheDialog)
{
    Start();
    Fill("1234", "5678", "5678");
    EXPECT_EQ(WaitForRecord(1), kBoxSuccess);
    ASSERT_TRUE(sway_->WaitFor(pid_, BoxInFront)) << sway_->LastViews();

    const std::string focusDialog = std::string("[title=\"^") + text::kWindowTitle + "$\"] focus";
    sway_->Command("focus_on_window_activation focus");
    sway_->Command(focusDialog);
    EXPECT_TRUE(sway_->WaitFor(pid_, [](const std::vector<View> &views) {
        return views.size() == 2 && std::count_if(views.begin(), views.end(), [](const View &v) {
                   return !IsMain(v) && v.focused && v.floating;
               }) == 1;
    })) << "the box did not take the focus back:\n"
        << sway_->LastViews();

    sway_->Command("focus_on_window_activation urgent");
    sway_->Command(focusDialog);
    EXPECT_TRUE(sway_->WaitFor(pid_, [](const std::vector<View> &views) {
        return views.size() == 2 && IsMain(views[1]) && views[1].focused && !views[0].focused &&
               views[0].floating && views[0].urgent;
    })) << "the box was not marked urgent:\n"
        << sway_->LastViews();

    // The holder goes to the box that asks for it, and closes it.
    sway_->Command("[urgent=latest] focus");
    ASSERT_TRUE(sway_->WaitFor(pid_, BoxInFront)) << sway_->LastViews();
    sway_->Key("Return");
    EXPECT_TRUE(sway_->WaitFor(pid_, DialogFocused)) << sway_->LastViews();
    sway_->Key("Escape");
    EXPECT_EQ(WaitForExit(), 0);
}

// Keys typed while the card works (C_Login held at a gate of the scripted
// module) are dropped on Wayland too.
TEST_F(Wayland, ReturnsTypedWhileTheCardWorksAreDropped)
{
    const std::string gate = work_ + "/gate";
    WriteFile(work_ + "/script", "gate C_Login " + gate + "\nrv C_Login 0x30\n");
    Start();
    Fill("1234", "5678", "5678");
    for (int i = 0; i < 3000 && access((gate + ".waiting").c_str(), F_OK) != 0; ++i)
        usleep(10000);
    for (int i = 0; i < 5; ++i)
        sway_->Key("Return");
    WriteFile(gate, "");
    EXPECT_EQ(AnswerBox(), kBoxCommunication);
    // Whatever a replay would have done is done once Escape has ended it.
    sway_->Key("Escape");
    EXPECT_EQ(WaitForExit(), 0);
    EXPECT_EQ(Calls("C_Login ").size(), 1u) << ReadFile(work_ + "/calls");
    EXPECT_EQ(SplitLines(ReadFile(work_ + "/boxes")).size(), 2u) << ReadFile(work_ + "/boxes");
}

// Return held down over a failing login, as on X11 (test_typeahead): GTK
// repeats a held key itself on Wayland. Once with the box given the focus
// (the repeat stops there), once with the box given none (sway's no_focus):
// the repeats then go on in the dialog, and reach the box through its grab.
// Either way: one call, one box, still open after the release; a fresh
// Return closes it.
TEST_F(Wayland, AHeldReturnNeitherClosesTheBoxNorConfirmsAgain)
{
    const std::string errorTitle = std::string("[title=\"^") + text::kErrorTitle + "$\"]";
    for (const bool boxFocused : {true, false}) {
        SCOPED_TRACE(boxFocused ? "the box takes the focus" : "the box takes no focus");
        WriteFile(work_ + "/calls", "");
        WriteFile(work_ + "/boxes", "");
        boxes_ = 0;
        WriteFile(work_ + "/script", "sleep C_Login 300\nrv C_Login 0x30\n");
        // no_focus lasts as long as the compositor: that case gets one of
        // its own, and the other cases keep theirs.
        std::unique_ptr<Sway> own;
        struct Back {
            Sway *&slot;
            Sway *saved;
            ~Back() { slot = saved; }
        } back{sway_, sway_};
        if (!boxFocused) {
            own.reset(new Sway);
            ASSERT_TRUE(own->ok());
            own->Command("no_focus " + errorTitle);
            sway_ = own.get();
        }
        Start();
        sway_->Type("1234");
        sway_->Key("Tab");
        sway_->Type("5678");
        sway_->Key("Tab");
        sway_->Type("5678");
        const gint64 pressed = g_get_monotonic_time();
        sway_->KeyDown("Return");
        EXPECT_EQ(WaitForRecord(1), kBoxCommunication);
        // 2 s from the press, at least 1 s of it with the box shown: sway
        // has GTK repeat after 0.6 s, 25 a second.
        const gint64 release = std::max(pressed + 2 * G_USEC_PER_SEC, g_get_monotonic_time() + G_USEC_PER_SEC);
        g_usleep(static_cast<gulong>(release - g_get_monotonic_time()));
        sway_->KeyUp("Return");
        if (!boxFocused)
            sway_->Command(errorTitle + " focus");
        EXPECT_EQ(AnswerBox(), kBoxCommunication);
        sway_->Key("Escape");
        EXPECT_EQ(WaitForExit(), 0);
        EXPECT_EQ(Calls("C_Login ").size(), 1u) << ReadFile(work_ + "/calls");
        EXPECT_EQ(SplitLines(ReadFile(work_ + "/boxes")).size(), 2u) << ReadFile(work_ + "/boxes");
    }
}

// The reader's keypad, natively on Wayland: with every field empty on a pad
// token, the prompt is on screen while C_SetPIN waits (held at a gate). sway
// lists a toplevel only once a frame of it has been committed, so the
// prompt was drawn before the call blocked; it floats over the dialog. Once
// the reader has timed out, the prompt is gone before the box.
TEST_F(Wayland, TheKeypadPromptIsOnScreenWhileTheReaderWaits)
{
    const std::string gate = work_ + "/gate";
    WriteFile(work_ + "/script", "tokenflags 0x100\ngate C_SetPIN " + gate + "\n");
    Start();
    sway_->Key("Return");
    for (int i = 0; i < 3000 && access((gate + ".waiting").c_str(), F_OK) != 0; ++i)
        usleep(10000);
    ASSERT_EQ(access((gate + ".waiting").c_str(), F_OK), 0) << ReadFile(work_ + "/calls");
    EXPECT_TRUE(sway_->WaitFor(pid_, [](const std::vector<View> &views) {
        return views.size() == 2 && IsMain(views[0]) && views[1].title == text::kKeypadTitle &&
               views[1].floating && views[1].shell == "xdg_shell";
    })) << "no prompt while the reader waits:\n"
        << sway_->LastViews();
    EXPECT_EQ(WaitForRecord(1), std::string("window\t") + text::kKeypadTitle + "\t");
    WriteFile(gate, "");
    boxes_ = 1;
    EXPECT_EQ(AnswerBox(), kBoxKeypadCanceled) << "BoxInFront: the dialog and the box, no prompt";
    EXPECT_EQ(Calls("C_SetPIN "),
              std::vector<std::string>{"C_SetPIN session=1 old=null oldlen=0 new=null newlen=0 keypad=0 rv=0x50"});
    EXPECT_TRUE(Calls("C_Login ").empty());
    sway_->Key("Escape");
    EXPECT_EQ(WaitForExit(), 0);
    EXPECT_EQ(ReadFile(work_ + "/err"), "");
}

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    // No X server for the program or anything it starts.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("GDK_BACKEND");
    // GTK 3's accessibility bridge looks for a bus that is not there, and
    // keeps what it made for it; the accessible tree is test_a11y's.
    setenv("NO_AT_BRIDGE", "1", 1);
    return RUN_ALL_TESTS();
}
