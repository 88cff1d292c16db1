// Keys typed while the card works: the holder presses Return again and
// again, or Escape, while a module call is under way. None of them may run
// a confirm or reach the box that call leads to; keys typed once the box
// is on screen act as always. The built program on the scripted module,
// whose call waits at a gate until the test has typed (a fixed sleep would
// guess how long xdotool takes on a loaded machine).
//
// CHANGEPIN_TYPEAHEAD_SLEEP_MS set runs the same cases with the module
// sleeping that long instead, the keys typed at once: how the holder meets
// it, for a measurement by hand (5000 in the notes).
#include <glib.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "live_program.h"
#include "process.h"
#include "program_run.h"
#include "texts.h"

namespace {

using Lines = std::vector<std::string>;

const char kPin[] = "1234"; // the scripted module's PIN and PUK
const char kPuk[] = "12345678";
const char kNewPin[] = "5678";

class TypeAhead : public testing::Test {
protected:
    void SetUp() override
    {
        work_ = MakeTempDir("typeahead");
        gate_ = work_ + "/gate";
        install_.WriteConf(std::string("pkcs11=") + MOCKP11 + "\n");
        env_["MOCKP11_LOG"] = work_ + "/calls";
        env_["MOCKP11_SCRIPT"] = work_ + "/script";
        const char *sleep = getenv("CHANGEPIN_TYPEAHEAD_SLEEP_MS");
        sleepMs_ = sleep != nullptr ? sleep : "";
    }

    // `held` is the call during which the keys are typed; `more` the rest
    // of the module's script.
    void Script(const std::string &held, const std::string &more)
    {
        const std::string wait = sleepMs_.empty() ? "gate " + held + " " + gate_ : "sleep " + held + " " + sleepMs_;
        WriteFile(work_ + "/script", wait + "\n" + more);
    }

    // Once the held call is under way: `key` `times` times into the dialog,
    // which keeps the focus (no window manager), then the call may end.
    void PressDuringTheCall(LiveProgram &program, const std::string &key, int times)
    {
        if (sleepMs_.empty()) {
            bool began = false;
            for (int i = 0; i < 3000 && !began; ++i) {
                began = access((gate_ + ".waiting").c_str(), F_OK) == 0;
                if (!began)
                    usleep(10000);
            }
            ASSERT_TRUE(began) << "the module call never began";
        }
        program.PressRepeatedly(key, times, 100);
        WriteFile(gate_, "");
        // The call has ended once its box is there.
        program.BoxXid(0);
    }

    Lines Calls(const std::string &prefix) const
    {
        return Starting(SplitLines(ReadFile(work_ + "/calls")), prefix);
    }

    std::string work_;
    std::string gate_;
    std::string sleepMs_;
    Install install_;
    std::map<std::string, std::string> env_;
};

struct HeldCall {
    const char *name;
    std::vector<std::string> toPage; // keys to the page's first field
    const char *first;               // the current PIN or the PUK
    const char *held;                // the call the keys are typed during
    const char *script;              // what else the module does
    std::string box;                 // the one box the confirm shows
    size_t logins;                   // C_Login lines in the record
    size_t pinCalls;                 // C_SetPIN or C_InitPIN lines
    const char *pinCall;
};

const HeldCall kHeldCalls[] = {
    // The fields stay after a communication error: a replayed Return
    // would send the same PIN again.
    {"LoginFailsOnTheChangePage", {}, kPin, "C_Login", "rv C_Login 0x30\n", kBoxCommunication, 1, 0, "C_SetPIN"},
    // The PIN was changed before the error: a replay would log in with the
    // old one and spend a try.
    {"SetPinFailsAfterChangingIt", {}, kPin, "C_SetPIN", "answer C_SetPIN 0x30\n", kBoxCommunication, 1, 1,
     "C_SetPIN"},
    {"SoLoginFailsOnTheUnblockPage", {"alt+s", "alt+p"}, kPuk, "C_Login", "rv C_Login 0x30\n", kBoxCommunication, 1,
     0, "C_InitPIN"},
    // A success box that a replayed Return would close unseen.
    {"UnblockSucceeds", {"alt+s", "alt+p"}, kPuk, "C_InitPIN", "", kBoxSuccess, 1, 1, "C_InitPIN"},
};

void PrintTo(const HeldCall &c, std::ostream *os)
{
    *os << c.name;
}

class ReturnDuringTheCall : public TypeAhead, public testing::WithParamInterface<HeldCall> {};

TEST_P(ReturnDuringTheCall, RunsNoConfirmAndLeavesTheBoxOpen)
{
    const HeldCall &c = GetParam();
    Script(c.held, c.script);
    LiveProgram program(install_, env_);
    if (!c.toPage.empty())
        program.Keys(c.toPage);
    program.Fill(c.first, kNewPin, kNewPin);
    PressDuringTheCall(program, "Return", 5);
    // Answered once no box has come for a while: every key has been handled.
    EXPECT_EQ(program.SettleBoxes(), Lines{c.box});
    EXPECT_EQ(program.Cancel(), 0);
    // The whole record, now that the program has ended.
    for (const std::string &line : Calls("C_"))
        if (line.find("pin=") != std::string::npos || line.find("old=") != std::string::npos)
            std::printf("%s\n", line.c_str());
    EXPECT_EQ(Calls("C_Login ").size(), c.logins) << ReadFile(work_ + "/calls");
    EXPECT_EQ(Calls(std::string(c.pinCall) + " ").size(), c.pinCalls) << ReadFile(work_ + "/calls");
}

INSTANTIATE_TEST_SUITE_P(HeldCalls, ReturnDuringTheCall, testing::ValuesIn(kHeldCalls),
                         [](const testing::TestParamInfo<HeldCall> &info) { return info.param.name; });

// Escape typed during the call would close the box as soon as it showed;
// the box stays, one Escape closes it, and the next ends the program.
TEST_F(TypeAhead, EscapeDuringTheCallLeavesTheBoxForTheNextEscape)
{
    Script("C_Login", "rv C_Login 0x30\n");
    LiveProgram program(install_, env_);
    program.Fill(kPin, kNewPin, kNewPin);
    PressDuringTheCall(program, "Escape", 1);
    EXPECT_EQ(program.AnswerBox({}, "Escape"), kBoxCommunication);
    program.Keys({"Escape"});
    EXPECT_EQ(program.WaitForExit(), 0);
    EXPECT_EQ(Calls("C_Login ").size(), 1u) << ReadFile(work_ + "/calls");
}

#ifdef XSET

// Return held down over the confirm, as a holder leaning on the key: the X
// server repeats it (autorepeat on), and its repeats come on long after the
// call has ended and the box is on screen. None of them may close the box
// or reach the dialog's fields after it, and the release does nothing
// either: one call, one box, still open, closed by the next fresh Return.
struct HeldReturn {
    const char *name;
    const char *script;
    std::string box;
    size_t pinCalls; // C_SetPIN
};

const HeldReturn kHeldReturns[] = {
    // A slow call that fails: the repeats start while the card works.
    {"SlowLoginFails", "sleep C_Login 300\nrv C_Login 0x30\n", kBoxCommunication, 0},
    {"WrongPin", "rv C_Login 0xa0\n", kBoxPinWrong, 0},
    {"Success", "", kBoxSuccess, 1},
};

void PrintTo(const HeldReturn &c, std::ostream *os)
{
    *os << c.name;
}

class ReturnHeldDown : public TypeAhead, public testing::WithParamInterface<HeldReturn> {};

TEST_P(ReturnHeldDown, NeitherClosesTheBoxNorConfirmsAgain)
{
    const HeldReturn &c = GetParam();
    ASSERT_EQ(RunProcess({XSET, "r", "on"}, {}, "").status, 0);
    WriteFile(work_ + "/script", c.script);
    LiveProgram program(install_, env_);
    program.Type(kPin);
    program.Keys({"Tab"});
    program.Type(kNewPin);
    program.Keys({"Tab"});
    program.Type(kNewPin);
    const gint64 pressed = g_get_monotonic_time();
    ASSERT_EQ(RunProcess({XDOTOOL, "keydown", "Return"}, {}, "").status, 0);
    program.BoxXid(0);
    // Held 2 s from the press, and at least 1 s with the box on screen: the
    // server's first repeat comes 0.66 s after the press, then 25 a second.
    const gint64 release = std::max(pressed + 2 * G_USEC_PER_SEC, g_get_monotonic_time() + G_USEC_PER_SEC);
    g_usleep(static_cast<gulong>(release - g_get_monotonic_time()));
    ASSERT_EQ(RunProcess({XDOTOOL, "keyup", "Return"}, {}, "").status, 0);
    // The box is still there to be answered by a fresh Return.
    EXPECT_EQ(program.AnswerBox(), c.box);
    EXPECT_EQ(program.SettleBoxes(), Lines{});
    EXPECT_EQ(program.Cancel(), 0);
    EXPECT_EQ(Calls("C_Login ").size(), 1u) << ReadFile(work_ + "/calls");
    EXPECT_EQ(Calls("C_SetPIN ").size(), c.pinCalls) << ReadFile(work_ + "/calls");
}

INSTANTIATE_TEST_SUITE_P(HeldReturns, ReturnHeldDown, testing::ValuesIn(kHeldReturns),
                         [](const testing::TestParamInfo<HeldReturn> &info) { return info.param.name; });

// The fresh Return that closes the box, held on: the box goes, and its
// repeats would confirm in the dialog's fields (the refused PIN's field is
// empty: a "campo vuoto" box). Held when the box closed, it does nothing
// until released.
TEST_F(TypeAhead, AReturnHeldToCloseTheBoxConfirmsNothingAfterIt)
{
    ASSERT_EQ(RunProcess({XSET, "r", "on"}, {}, "").status, 0);
    WriteFile(work_ + "/script", "rv C_Login 0xa0\n");
    LiveProgram program(install_, env_);
    program.Fill(kPin, kNewPin, kNewPin);
    EXPECT_EQ(program.AnswerBox([] {}, "Escape"), kBoxPinWrong) << "the box of the wrong PIN";
    // A second confirm, answered by Return held down in its box.
    program.Keys({"Return"});
    const std::string box = program.BoxXid(1);
    ASSERT_EQ(RunProcess({XDOTOOL, "windowfocus", "--sync", box}, {}, "").status, 0);
    ASSERT_EQ(RunProcess({XDOTOOL, "keydown", "Return"}, {}, "").status, 0);
    g_usleep(2 * G_USEC_PER_SEC);
    ASSERT_EQ(RunProcess({XDOTOOL, "keyup", "Return"}, {}, "").status, 0);
    EXPECT_EQ(program.SettleBoxes(), (Lines{kBoxEmptyField})) << "only the box the held Return closed";
    EXPECT_EQ(program.Cancel(), 0);
    EXPECT_EQ(Calls("C_Login ").size(), 1u) << ReadFile(work_ + "/calls");
}

#endif

} // namespace
