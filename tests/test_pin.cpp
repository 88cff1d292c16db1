// The PIN change and unblock, and the confirm action around them, against
// the scripted test module, with the real dialog description.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "boxes.h"
#include "dialog.h"
#include "dialog_fixture.h"
#include "in_process.h"
#ifdef OPENBOX
#include "openbox.h"
#endif
#include "pin.h"
#include "process.h"
#include "program_run.h"
#include "token.h"
#include "texts.h"
#include "unchecked_leaks.h"

// Called by the test module once each of its calls has begun (it looks the
// name up in the process): what the program shows while the call blocks.
std::function<void(const char *)> g_duringCall;
extern "C" void mockp11_during_call(const char *entry)
{
    if (g_duringCall)
        g_duringCall(entry);
}

namespace {

using Lines = std::vector<std::string>;


const char *const kChangeFields[] = {"entryOld", "entryNew", "entryConfirm"};
const char *const kUnblockFields[] = {"entry1", "entry2", "entry3"};


// The name of each recorded call, without its arguments.
Lines Names(const Lines &calls)
{
    Lines names;
    for (const auto &c : calls)
        names.push_back(c.substr(0, c.find(' ')));
    return names;
}

// Start-up done against the test module, the real dialog set up as the
// program sets it up; each test then works as one run of the program.
class PinTest : public InProcessRun {
protected:
    void SetUp() override
    {
        InProcessRun::SetUp();
        WriteConf(MOCKP11_RELOADABLE);
        ASSERT_EQ(QuietInitP11(), 1);
        startupCalls_ = Calls().size();

        builder_ = glade_xml_new(CHANGEPIN_GLADE, nullptr, nullptr);
        ASSERT_NE(builder_, nullptr);
        window_ = SetupDialog(builder_);
        ASSERT_NE(window_, nullptr);
        g_curr_page = 0;
    }
    void TearDown() override
    {
        Shutdown();
        InProcessRun::TearDown();
        if (window_)
            DestroyDialog(window_);
        if (builder_)
            g_object_unref(builder_);
        Drain();
        g_curr_page = 0;
    }

    // Module shutdown, once: it leaves hLib set, so mark it done.
    void Shutdown()
    {
        FinalizeP11();
        hLib = nullptr;
    }
    void Fill(const char *const fields[3], const std::string &a, const std::string &b, const std::string &c)
    {
        gtk_entry_set_text(Entry(builder_, fields[0]), a.c_str());
        gtk_entry_set_text(Entry(builder_, fields[1]), b.c_str());
        gtk_entry_set_text(Entry(builder_, fields[2]), c.c_str());
    }
    // The module calls made since the last look.
    Lines NewCalls()
    {
        Lines all = Calls();
        Lines fresh(all.begin() + std::min(all.size(), startupCalls_), all.end());
        startupCalls_ = all.size();
        return fresh;
    }
    // The boxes shown since the last look, as the recorder writes them.
    Lines BoxTexts()
    {
        Lines texts;
        for (const auto &b : boxes_.boxes) {
            const std::string line = b.type == GTK_MESSAGE_ERROR ? ErrorBox(b.text.c_str()) : InfoBox(b.text.c_str());
            texts.push_back(b.secondary.empty() ? line : StartupBox(line, b.secondary));
        }
        boxes_.boxes.clear();
        return texts;
    }
    void ShowWindow()
    {
        gtk_widget_show(window_);
        ASSERT_TRUE(RunUntil([&] { return gtk_widget_get_mapped(window_) != FALSE; }));
    }
    void SwitchPage(int page)
    {
        gtk_notebook_set_current_page(GTK_NOTEBOOK(glade_xml_get_widget(builder_, "notebook1")), page);
        Drain(); // the switch ends with the focus in the page, before any key
    }

    size_t startupCalls_ = 0;
    GladeXML *builder_ = nullptr;
    GtkWidget *window_ = nullptr;
    BoxWatcher boxes_;
};

// What a refusal leaves for the holder to type again: nothing (the texts
// stay), the first field (the current PIN or the PUK the card refused), or
// the two new-PIN fields (a new PIN the card refused).
enum class Retype { Nothing, First, NewPin };

// Every answer of the module that the operations tell apart, and a few they
// do not, with what each leaves in the fields once its box is closed. Only
// exact values select a row. The token gives its lengths (4 to 8), so a
// refused new PIN is told the rule; after a wrong PIN or PUK its flags are
// read again, for the tries left.
TEST_F(PinTest, CodeTables)
{
    struct Case {
        bool unblock;
        const char *call; // the call whose code is forced
        const char *code;
        std::string message;
        Retype retype;
    } cases[] = {
        {false, "C_Login", "0xA0", kBoxPinWrong, Retype::First},
        {false, "C_Login", "0xA1", kBoxPinWrong, Retype::First},
        {false, "C_Login", "0xA2", kBoxPinWrong, Retype::First},
        {false, "C_Login", "0xA4", kBoxPinLocked, Retype::First},
        {false, "C_Login", "0xA3", kBoxCommunication, Retype::Nothing},
        {false, "C_Login", "0x5", kBoxCommunication, Retype::Nothing},
        {false, "C_Login", "0x30", kBoxCommunication, Retype::Nothing},
        {false, "C_Login", "0x1000000A0", kBoxCommunication, Retype::Nothing},
        {false, "C_SetPIN", "0xA0", kBoxPinWrong, Retype::First},
        {false, "C_SetPIN", "0xA1", PinInvalidBox(4, 8), Retype::NewPin},
        {false, "C_SetPIN", "0xA2", PinInvalidBox(4, 8), Retype::NewPin},
        {false, "C_SetPIN", "0x20", PinInvalidBox(4, 8), Retype::NewPin},
        {false, "C_Login", "0x20", kBoxCommunication, Retype::Nothing},
        {false, "C_SetPIN", "0xA4", kBoxPinLocked, Retype::First},
        {false, "C_SetPIN", "0xA3", kBoxCommunication, Retype::Nothing},
        {false, "C_SetPIN", "0x6", kBoxCommunication, Retype::Nothing},
        {false, "C_SetPIN", "0x80000000", kBoxCommunication, Retype::Nothing},
        {false, "C_SetPIN", "0x1000000A1", kBoxCommunication, Retype::Nothing},
        {true, "C_Login", "0xA0", kBoxPukWrong, Retype::First},
        {true, "C_Login", "0xA1", kBoxPukWrong, Retype::First},
        {true, "C_Login", "0xA2", kBoxPukWrong, Retype::First},
        {true, "C_Login", "0xA4", kBoxPukLocked, Retype::First},
        {true, "C_Login", "0xA3", kBoxCommunication, Retype::Nothing},
        {true, "C_Login", "0x7", kBoxCommunication, Retype::Nothing},
        {true, "C_InitPIN", "0xA0", kBoxPukWrong, Retype::First},
        {true, "C_InitPIN", "0xA1", PinInvalidBox(4, 8), Retype::NewPin},
        {true, "C_InitPIN", "0xA2", PinInvalidBox(4, 8), Retype::NewPin},
        {true, "C_InitPIN", "0x20", PinInvalidBox(4, 8), Retype::NewPin},
        {true, "C_Login", "0x20", kBoxCommunication, Retype::Nothing},
        {true, "C_InitPIN", "0xA4", kBoxPukLocked, Retype::First},
        {true, "C_InitPIN", "0xA3", kBoxCommunication, Retype::Nothing},
        {true, "C_InitPIN", "0x101", kBoxCommunication, Retype::Nothing},
        {true, "C_InitPIN", "0x1000000A0", kBoxCommunication, Retype::Nothing},
    };
    ShowWindow();
    for (const Case &c : cases) {
        const std::string what = std::string(c.call) + " " + c.code;
        const char *const *fields = c.unblock ? kUnblockFields : kChangeFields;
        const std::string typed[3] = {c.unblock ? "12345678" : "1234", "4321", "4321"};
        Script(std::string("rv ") + c.call + " " + c.code + "\n");
        SwitchPage(c.unblock ? 1 : 0);
        Fill(fields, typed[0], typed[1], typed[2]);
        Fill(c.unblock ? kChangeFields : kUnblockFields, "a", "b", "c");
        // Where Enter in the last field leaves the focus.
        gtk_widget_grab_focus(GTK_WIDGET(Entry(builder_, fields[2])));
        int filledWhileOpen = 0;
        boxes_.onShown = [&](const ShownBox &) {
            for (int i = 0; i < 3; ++i)
                filledWhileOpen += EntryText(builder_, fields[i]) == typed[i];
        };
        const int result = c.unblock ? UnblockPin(builder_) : ChangePin(builder_);
        boxes_.onShown = nullptr;
        EXPECT_EQ(result, 0) << what;
        EXPECT_EQ(BoxTexts(), Lines{c.message}) << what;
        Lines expected = {"C_GetSlotList", "C_OpenSession", "C_GetTokenInfo", "C_Logout", "C_Login"};
        if (std::string(c.call) != "C_Login")
            expected.push_back(c.call);
        if (c.message == kBoxPinWrong || c.message == kBoxPukWrong)
            expected.push_back("C_GetTokenInfo");
        // The first confirm has no session to replace; later ones close it.
        Lines names = Names(NewCalls());
        names.erase(std::remove(names.begin(), names.end(), "C_CloseSession"), names.end());
        EXPECT_EQ(names, expected) << what << ": a refused login makes no PIN call";

        EXPECT_EQ(filledWhileOpen, 3) << what << ": nothing is emptied while the box is open";
        const bool emptied[3] = {c.retype == Retype::First, c.retype == Retype::NewPin, c.retype == Retype::NewPin};
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(EntryText(builder_, fields[i]), emptied[i] ? "" : typed[i]) << what << ": " << fields[i];
        const char *focus = c.retype == Retype::First ? fields[0] : c.retype == Retype::NewPin ? fields[1] : fields[2];
        EXPECT_EQ(FocusName(window_), focus) << what;
        const char *const *other = c.unblock ? kChangeFields : kUnblockFields;
        EXPECT_EQ(std::string(EntryText(builder_, other[0])) + EntryText(builder_, other[1]) +
                      EntryText(builder_, other[2]),
                  "abc")
            << what << ": the other page is not touched";
    }
}

// A refused secret is never sent again: the confirm that follows a refusal
// (Enter once more, as a holder does who presses it again and again) finds
// an emptied field and asks the module nothing.
TEST_F(PinTest, ARefusedSecretIsNotSentAgain)
{
    struct Case {
        const char *what;
        int page;
        const char *script;
        const char *typed[3];
        std::string message;
        size_t logins; // 0: refused before any login
    } cases[] = {
        {"wrong current PIN", 0, "", {"9999", "5678", "5678"}, kBoxPinWrong, 1},
        {"locked PIN", 0, "rv C_Login 0xA4\n", {"1234", "5678", "5678"}, kBoxPinLocked, 1},
        {"current PIN refused by C_SetPIN", 0, "rv C_SetPIN 0xA0\n", {"1234", "5678", "5678"}, kBoxPinWrong, 1},
        {"new PIN too short", 0, "", {"1234", "12", "12"}, PinInvalidBox(4, 8), 0},
        {"new PIN too short, no lengths told", 0, "pinlen 0 0\n", {"1234", "12", "12"}, kBoxPinInvalid, 1},
        {"wrong PUK", 1, "", {"99999999", "5678", "5678"}, kBoxPukWrong, 1},
        {"locked PUK", 1, "rv C_Login 0xA4\n", {"12345678", "5678", "5678"}, kBoxPukLocked, 1},
        {"PUK refused by C_InitPIN", 1, "rv C_InitPIN 0xA0\n", {"12345678", "5678", "5678"}, kBoxPukWrong, 1},
        {"new PIN too long", 1, "", {"12345678", "123456789", "123456789"}, PinInvalidBox(4, 8), 0},
        {"new PIN too long, no lengths told", 1, "rv C_GetTokenInfo 0x30\n", {"12345678", "123456789", "123456789"},
         kBoxPinInvalid, 1},
    };
    ShowWindow();
    for (const Case &c : cases) {
        Script(c.script);
        SwitchPage(c.page);
        g_curr_page = c.page;
        Fill(c.page == 0 ? kChangeFields : kUnblockFields, c.typed[0], c.typed[1], c.typed[2]);
        onClickBtnOk(nullptr, builder_);
        EXPECT_EQ(BoxTexts(), Lines{c.message}) << c.what;
        EXPECT_EQ(Starting(NewCalls(), "C_Login ").size(), c.logins) << c.what;
        for (int again = 0; again < 3; ++again)
            onClickBtnOk(nullptr, builder_);
        EXPECT_EQ(BoxTexts(), Lines(3, kBoxEmptyField)) << c.what;
        EXPECT_TRUE(NewCalls().empty()) << c.what << ": the module was asked again";
    }
}

TEST_F(PinTest, SuccessSendsExactlyTheTypedBytes)
{
    Fill(kChangeFields, "1234", "5678", "5678");
    EXPECT_EQ(ChangePin(builder_), 1);
    EXPECT_TRUE(BoxTexts().empty()) << "the operation itself shows nothing on success";
    EXPECT_EQ(NewCalls(), (Lines{"C_GetSlotList present=1 list=set count=16 out=1 rv=0x0",
                                 "C_OpenSession slot=100 flags=0x6 app=null notify=null rv=0x0 handle=1",
                                 "C_GetTokenInfo slot=100 rv=0x0 flags=0x40c min=4 max=8",
                                 "C_Logout session=1 rv=0x101",
                                 "C_Login session=1 user=1 pin=31323334 len=4 rv=0x0",
                                 "C_SetPIN session=1 old=31323334 oldlen=4 new=35363738 newlen=4 rv=0x0"}))
        << "nothing follows the PIN call";

    // UTF-8 as typed, its length in bytes; the module really took it.
    const std::string utf8 = "p\xC3\xAFn\xE2\x82\xAC"; // "pïn€", 7 bytes
    Fill(kChangeFields, "5678", utf8, utf8);
    EXPECT_EQ(ChangePin(builder_), 1);
    Fill(kChangeFields, utf8, "1234", "1234");
    EXPECT_EQ(ChangePin(builder_), 1);
    Lines calls = NewCalls();
    EXPECT_EQ(Starting(calls, "C_SetPIN").at(0),
              "C_SetPIN session=2 old=35363738 oldlen=4 new=" + Hex(utf8) + " newlen=7 rv=0x0");
    EXPECT_EQ(Starting(calls, "C_Login").at(1), "C_Login session=3 user=1 pin=" + Hex(utf8) + " len=7 rv=0x0");

    Fill(kUnblockFields, "12345678", "    ", "    ");
    EXPECT_EQ(UnblockPin(builder_), 1) << "blanks are characters like any other";
    calls = NewCalls();
    EXPECT_EQ(Starting(calls, "C_Login").at(0), "C_Login session=4 user=0 pin=" + Hex("12345678") + " len=8 rv=0x0");
    EXPECT_EQ(calls.back(), "C_InitPIN session=4 pin=20202020 len=4 rv=0x0");
    EXPECT_TRUE(BoxTexts().empty());
}

// Checked before the card is asked for: here there is no card at all.
TEST_F(PinTest, FieldChecksComeFirstAndInOrder)
{
    Script("slots 2\ntokens\n");
    struct Case {
        const char *a, *b, *c;
        std::string message;
    } cases[] = {
        {"", "", "", kBoxEmptyField},
        {"1234", "5678", "", kBoxEmptyField},
        {"", "5678", "9999", kBoxEmptyField},
        {"1234", "", "5678", kBoxEmptyField},
        {"1234", "abcd", "ABCD", kBoxNotConfirmed},
        {"1234", "5678", "5678 ", kBoxNotConfirmed},
        {"1234", "5678", "567", kBoxNotConfirmed},
        {"1234", "5678", "5678", kBoxNoCard},
        {"1234", "1234", "1234", kBoxNoCard},
    };
    for (const char *const *fields : {kChangeFields, kUnblockFields}) {
        for (const Case &c : cases) {
            Fill(fields, c.a, c.b, c.c);
            int result = fields == kChangeFields ? ChangePin(builder_) : UnblockPin(builder_);
            EXPECT_EQ(result, 0);
            EXPECT_EQ(BoxTexts(), Lines{c.message}) << fields[0] << " '" << c.a << "' '" << c.b << "' '" << c.c << "'";
            Lines calls = NewCalls();
            if (c.message == kBoxNoCard || std::string(c.a) + c.b + c.c == "") {
                // All three empty: whether the reader has a keypad is asked,
                // which needs a card and no session.
                EXPECT_EQ(Names(calls), Lines{"C_GetSlotList"}) << "no session call without a card";
            } else {
                EXPECT_TRUE(calls.empty()) << "a field check makes no module call";
            }
        }
    }
}

TEST_F(PinTest, TheSingleCardRule)
{
    std::string twenty = "slots 20\ntokens";
    for (int i = 0; i < 20; ++i)
        twenty += " " + std::to_string(i);
    struct Case {
        const char *what;
        std::string script;
        const std::string *message; // null: success
        const char *sessionCall; // prefix of the session call, null: none made
    } cases[] = {
        {"readers, no card", "slots 3\ntokens\n", &kBoxNoCard, nullptr},
        {"cards in two readers", "slots 2\ntokens 0 1\n", &kBoxManyCards, nullptr},
        {"card in the third of four readers", "slots 4\ntokens 2\n", nullptr, "C_OpenSession slot=102 flags=0x6 "},
        {"more than 16 cards", twenty + "\n", &kBoxNoReaderLater, nullptr},
        {"token query fails with a card present", "rv C_GetSlotList 0x30\n", &kBoxNoReaderLater, nullptr},
        {"session call fails", "rv C_OpenSession 0xB1\n", &kBoxOpenSession,
         "C_OpenSession slot=100 flags=0x6 app=null notify=null rv=0xb1"},
        {"module ran out of sessions", "maxsessions 0\n", &kBoxOpenSession, "C_OpenSession slot=100 flags=0x6 "},
    };
    for (const Case &c : cases) {
        Script(c.script);
        Fill(kChangeFields, "1234", "1234", "1234");
        EXPECT_EQ(ChangePin(builder_), c.message ? 0 : 1) << c.what;
        EXPECT_EQ(BoxTexts(), c.message ? Lines{*c.message} : Lines{}) << c.what;
        Lines calls = NewCalls();
        ASSERT_FALSE(calls.empty()) << c.what;
        EXPECT_EQ(calls[0].compare(0, 34, "C_GetSlotList present=1 list=set c"), 0) << calls[0];
        Lines sessions = Starting(calls, "C_OpenSession");
        if (c.sessionCall) {
            ASSERT_EQ(sessions.size(), 1u) << c.what;
            EXPECT_EQ(sessions[0].compare(0, strlen(c.sessionCall), c.sessionCall), 0) << sessions[0];
        } else {
            EXPECT_TRUE(sessions.empty()) << c.what;
        }
        if (c.message) {
            EXPECT_TRUE(Starting(calls, "C_Login").empty()) << c.what << ": no login without a session";
        }
    }
}

// Each confirm opens a new session, closes the one it replaces and logs out
// first, so a login left by the operation before does not get in the way.
TEST_F(PinTest, OperationsFollowOneAnotherInOneRun)
{
    Fill(kChangeFields, "1234", "5678", "5678");
    ASSERT_EQ(ChangePin(builder_), 1);
    NewCalls();
    Fill(kChangeFields, "5678", "1111", "1111");
    ASSERT_EQ(ChangePin(builder_), 1) << BoxTexts().size();
    EXPECT_EQ(NewCalls(), (Lines{"C_GetSlotList present=1 list=set count=16 out=1 rv=0x0",
                                 "C_OpenSession slot=100 flags=0x6 app=null notify=null rv=0x0 handle=2",
                                 "C_CloseSession session=1 rv=0x0",
                                 "C_GetTokenInfo slot=100 rv=0x0 flags=0x40c min=4 max=8",
                                 "C_Logout session=2 rv=0x0",
                                 "C_Login session=2 user=1 pin=35363738 len=4 rv=0x0",
                                 "C_SetPIN session=2 old=35363738 oldlen=4 new=31313131 newlen=4 rv=0x0"}));

    Fill(kUnblockFields, "12345678", "2468", "2468");
    ASSERT_EQ(UnblockPin(builder_), 1);
    Fill(kChangeFields, "2468", "1357", "1357");
    EXPECT_EQ(ChangePin(builder_), 1) << "a change after an unblock";
    EXPECT_TRUE(BoxTexts().empty());
    NewCalls();

    // A session call that fails keeps the session in hand, whatever the
    // module wrote as the handle: the next confirm replaces and closes it,
    // and shutdown closes the one held last, never the bogus one.
    for (const char *script : {"failhandle 99\nrv C_OpenSession 0x30\n", "failhandle 98\nmaxsessions 1\n"}) {
        Script(script);
        EXPECT_EQ(ChangePin(builder_), 0) << script;
        EXPECT_EQ(BoxTexts(), Lines{kBoxOpenSession}) << script;
        EXPECT_EQ(hSession, 4u) << script;
    }
    Script("");
    Fill(kChangeFields, "1357", "2468", "2468");
    EXPECT_EQ(ChangePin(builder_), 1);
    Lines closes = Starting(NewCalls(), "C_CloseSession");
    EXPECT_EQ(closes, Lines{"C_CloseSession session=4 rv=0x0"});
    Shutdown();
    EXPECT_EQ(NewCalls(), Lines{"C_CloseSession session=5 rv=0x0"});
}

// After a wrong PIN or PUK the token's flags, read once the card has
// refused it and before the box, add the tries left: the user PIN's flags
// for a PIN, the security officer's for a PUK, "locked" before the final
// try before a low count. Every combination of the four tries flags, and
// "locked" with them, each after the four refusals that tell a wrong PIN or
// PUK.
TEST_F(PinTest, TriesLeftAsTheTokenFlagsTellThem)
{
    const unsigned long userLow = 0x10000, userFinal = 0x20000, userLocked = 0x40000, soLow = 0x100000,
                        soFinal = 0x200000, soLocked = 0x400000;
    struct Case {
        unsigned long flags;
        const char *pinLine; // null: none
        const char *pukLine;
    } cases[] = {
        {0, nullptr, nullptr},
        {userLow, text::kTriesLow, nullptr},
        {userFinal, text::kTriesFinalPin, nullptr},
        {userLow | userFinal, text::kTriesFinalPin, nullptr},
        {soLow, nullptr, text::kTriesLow},
        {soLow | userLow, text::kTriesLow, text::kTriesLow},
        {soLow | userFinal, text::kTriesFinalPin, text::kTriesLow},
        {soLow | userLow | userFinal, text::kTriesFinalPin, text::kTriesLow},
        {soFinal, nullptr, text::kTriesFinalPuk},
        {soFinal | userLow, text::kTriesLow, text::kTriesFinalPuk},
        {soFinal | userFinal, text::kTriesFinalPin, text::kTriesFinalPuk},
        {soFinal | userLow | userFinal, text::kTriesFinalPin, text::kTriesFinalPuk},
        {soFinal | soLow, nullptr, text::kTriesFinalPuk},
        {soFinal | soLow | userLow, text::kTriesLow, text::kTriesFinalPuk},
        {soFinal | soLow | userFinal, text::kTriesFinalPin, text::kTriesFinalPuk},
        {soFinal | soLow | userLow | userFinal, text::kTriesFinalPin, text::kTriesFinalPuk},
        // A card that locks on the wrong try itself: "locked" beats the others.
        {userLocked, text::kTriesLockedPin, nullptr},
        {userLocked | userFinal | userLow | soLow, text::kTriesLockedPin, text::kTriesLow},
        {soLocked | soFinal | userFinal, text::kTriesFinalPin, text::kTriesLockedPuk},
        {userLocked | soLocked, text::kTriesLockedPin, text::kTriesLockedPuk},
        // "To be changed", protected path, RNG: nothing about tries left.
        {0x80000 | 0x100 | 0x1, nullptr, nullptr},
    };
    struct Refusal {
        bool unblock;
        const char *script; // besides the flags
        const char *first;
    } refusals[] = {
        {false, "", "9999"},
        {false, "rv C_SetPIN 0xA0\n", "1234"},
        {true, "", "99999999"},
        {true, "rv C_InitPIN 0xA0\n", "12345678"},
    };
    for (const Case &c : cases) {
        for (const Refusal &r : refusals) {
            char flags[32];
            snprintf(flags, sizeof flags, "tokenflags 0x%lx\n", c.flags);
            Script(std::string(flags) + r.script);
            Fill(r.unblock ? kUnblockFields : kChangeFields, r.first, "4321", "4321");
            EXPECT_EQ(r.unblock ? UnblockPin(builder_) : ChangePin(builder_), 0);
            EXPECT_EQ(BoxTexts(), Lines{r.unblock ? PukWrongBox(c.pukLine) : PinWrongBox(c.pinLine)})
                << flags << (r.unblock ? "unblock " : "change ") << r.script;
            EXPECT_EQ(Names(NewCalls()).back(), "C_GetTokenInfo") << "read after the refusal";
        }
    }
}

// The tries are read on the slot in use, once the card has refused the PIN:
// a read that fails then tells nothing, whatever the read before the login
// said; and a module without the call tells nothing and checks no length.
TEST_F(PinTest, TriesLeftReadOnTheSlotInUseAfterTheRefusal)
{
    struct Case {
        const char *what;
        const char *script;
        const char *newPin;
        std::string box;
        Lines tokenInfoCalls;
    } cases[] = {
        {"the card in the third reader", "slots 3\ntokens 2\ntokenflags 0x20000\n", "4321",
         PinWrongBox(text::kTriesFinalPin),
         {"C_GetTokenInfo slot=102 rv=0x0 flags=0x2040c min=4 max=8",
          "C_GetTokenInfo slot=102 rv=0x0 flags=0x2040c min=4 max=8"}},
        {"the read after the refusal fails", "tokenflags 0x20000\nrv C_GetTokenInfo#2 0x30\n", "4321", kBoxPinWrong,
         {"C_GetTokenInfo slot=100 rv=0x0 flags=0x2040c min=4 max=8", "C_GetTokenInfo slot=100 rv=0x30"}},
        {"only the read before the login fails", "tokenflags 0x20000\nrv C_GetTokenInfo#1 0x30\n", "4321",
         PinWrongBox(text::kTriesFinalPin),
         {"C_GetTokenInfo slot=100 rv=0x30", "C_GetTokenInfo slot=100 rv=0x0 flags=0x2040c min=4 max=8"}},
        {"no such call in the module", "nullentry C_GetTokenInfo\ntokenflags 0x30000\n", "4321", kBoxPinWrong, {}},
    };
    for (const Case &c : cases) {
        // A fresh load: the module's list and its call numbers start again.
        Shutdown();
        Script(c.script);
        ASSERT_EQ(QuietInitP11(), 1) << c.what;
        NewCalls();
        Fill(kChangeFields, "9999", c.newPin, c.newPin);
        EXPECT_EQ(ChangePin(builder_), 0) << c.what;
        EXPECT_EQ(BoxTexts(), Lines{c.box}) << c.what;
        EXPECT_EQ(Starting(NewCalls(), "C_GetTokenInfo"), c.tokenInfoCalls) << c.what;
    }
    // Without the call a new PIN of any length goes to the card, as before.
    Fill(kChangeFields, "1234", "12", "12");
    EXPECT_EQ(ChangePin(builder_), 0);
    EXPECT_EQ(BoxTexts(), Lines{kBoxPinInvalid});
    EXPECT_EQ(Starting(NewCalls(), "C_SetPIN").size(), 1u);
}

// A new PIN outside the lengths the token gives is refused before any
// login, so that no try is spent; lengths are bytes, as the module counts
// them. Lengths that are not usable check nothing: the card decides.
TEST_F(PinTest, LengthRulesComeBeforeAnyLogin)
{
    const std::string utf8 = "p\xC3\xAFn\xE2\x82\xAC"; // 4 characters, 7 bytes
    struct Case {
        const char *what;
        const char *script;
        std::string newPin;
        std::string box; // empty: the card takes the PIN
        bool loggedIn;
    } cases[] = {
        {"shorter than the minimum", "pinlen 6 8\n", "12345", PinInvalidBox(6, 8), false},
        {"longer than the maximum", "pinlen 4 6\n", "1234567", PinInvalidBox(4, 6), false},
        {"bytes, not characters", "pinlen 4 6\n", utf8, PinInvalidBox(4, 6, true), false},
        {"one length only", "pinlen 6 6\n", "1234567", PinInvalidBox(6, 6), false},
        {"the minimum itself", "pinlen 6 8\n", "123456", "", true},
        {"the maximum itself", "pinlen 4 6\n", "123456", "", true},
        {"a minimum of 0", "pinlen 0 8\n", "12", kBoxPinInvalid, true},
        {"no maximum told", "pinlen 4 0xFFFFFFFFFFFFFFFF\n", "12", kBoxPinInvalid, true},
        {"no lengths told", "pinlen 0xFFFFFFFFFFFFFFFF 0xFFFFFFFFFFFFFFFF\n", "12", kBoxPinInvalid, true},
        {"no limit", "pinlen 4 0\n", "123456789", kBoxPinInvalid, true},
        {"a maximum below the minimum", "pinlen 8 4\n", "12", kBoxPinInvalid, true},
        {"the call fails", "pinlen 6 8\nrv C_GetTokenInfo 0x30\n", "12", kBoxPinInvalid, true},
    };
    ShowWindow();
    for (int page : {0, 1}) {
        const char *const *fields = page == 0 ? kChangeFields : kUnblockFields;
        const char *first = page == 0 ? "1234" : "12345678";
        for (const Case &c : cases) {
            const std::string what = std::string(c.what) + (page == 0 ? " (change)" : " (unblock)");
            // Each case on a fresh token, its PIN as at the start.
            Shutdown();
            Script(c.script);
            ASSERT_EQ(QuietInitP11(), 1);
            NewCalls();
            SwitchPage(page);
            Fill(fields, first, c.newPin, c.newPin);
            const int result = page == 0 ? ChangePin(builder_) : UnblockPin(builder_);
            EXPECT_EQ(result, c.box.empty() ? 1 : 0) << what;
            EXPECT_EQ(BoxTexts(), c.box.empty() ? Lines{} : Lines{c.box}) << what;
            const Lines calls = NewCalls();
            EXPECT_EQ(Starting(calls, "C_Login").size(), c.loggedIn ? 1u : 0u) << what;
            if (!c.loggedIn) {
                EXPECT_EQ(Names(calls), (Lines{"C_GetSlotList", "C_OpenSession", "C_GetTokenInfo"})) << what;
            }
            if (!c.box.empty()) {
                EXPECT_STREQ(EntryText(builder_, fields[0]), first) << what;
                EXPECT_STREQ(EntryText(builder_, fields[1]), "") << what;
                EXPECT_STREQ(EntryText(builder_, fields[2]), "") << what;
                EXPECT_EQ(FocusName(window_), fields[1]) << what;
            }
        }
    }
}

// Which of the two masked fields was mistyped cannot be seen: both are
// emptied, the first of them focused, and the first field is kept.
TEST_F(PinTest, AMismatchEmptiesBothNewPinFields)
{
    ShowWindow();
    for (int page : {0, 1}) {
        const char *const *fields = page == 0 ? kChangeFields : kUnblockFields;
        SwitchPage(page);
        Fill(fields, "1234", "5678", "5679");
        gtk_widget_grab_focus(GTK_WIDGET(Entry(builder_, fields[2])));
        int filledWhileOpen = 0;
        boxes_.onShown = [&](const ShownBox &) { filledWhileOpen += EntryText(builder_, fields[2])[0] != '\0'; };
        EXPECT_EQ(page == 0 ? ChangePin(builder_) : UnblockPin(builder_), 0);
        boxes_.onShown = nullptr;
        EXPECT_EQ(BoxTexts(), Lines{kBoxNotConfirmed});
        EXPECT_EQ(filledWhileOpen, 1) << "emptied once the box is closed";
        EXPECT_STREQ(EntryText(builder_, fields[0]), "1234");
        EXPECT_STREQ(EntryText(builder_, fields[1]), "");
        EXPECT_STREQ(EntryText(builder_, fields[2]), "");
        EXPECT_EQ(FocusName(window_), fields[1]);
        EXPECT_TRUE(NewCalls().empty());
    }
}

// With room for two sessions, a third confirm only succeeds when every
// confirm closes the session it replaces; a few confirms prove what
// hundreds would.
TEST_F(PinTest, ConfirmsBeyondTheSessionLimit)
{
    Script("maxsessions 2\n");
    const char *pins[] = {"1234", "5678"};
    const int kConfirms = 5;
    for (int i = 0; i < kConfirms; ++i) {
        Fill(kChangeFields, pins[i % 2], pins[(i + 1) % 2], pins[(i + 1) % 2]);
        onClickBtnOk(nullptr, builder_);
        EXPECT_STREQ(EntryText(builder_, "entryOld"), "") << "confirm " << i + 1 << " failed";
    }
    EXPECT_EQ(BoxTexts(), Lines(kConfirms, kBoxSuccess));
    EXPECT_EQ(Starting(NewCalls(), "C_CloseSession"),
              (Lines{"C_CloseSession session=1 rv=0x0", "C_CloseSession session=2 rv=0x0",
                     "C_CloseSession session=3 rv=0x0", "C_CloseSession session=4 rv=0x0"}));
}

TEST_F(PinTest, ConfirmRunsTheOperationOfThePageInView)
{
    for (int page : {0, 1, 2}) {
        g_curr_page = page;
        Fill(kChangeFields, "1234", "1234", "1234");
        Fill(kUnblockFields, "12345678", "1234", "1234");
        onClickBtnOk(nullptr, builder_);
        Lines logins = Starting(NewCalls(), "C_Login");
        ASSERT_EQ(logins.size(), 1u) << page;
        EXPECT_EQ(logins[0].compare(0, 24, page == 0 ? "C_Login session=1 user=1" : "C_Login session=1 user=0"), 0)
            << page << ": " << logins[0];
        EXPECT_EQ(BoxTexts(), Lines{kBoxSuccess});
        Shutdown(); // the next page starts afresh, in a new run
        QuietInitP11();
        NewCalls();
    }
}

// After a success the fields are emptied, both pages, but only once the
// success box has been closed, however it is closed; the focus goes to the
// first field of the page in view. A failure that blames no field changes
// nothing (CodeTables has those that do).
TEST_F(PinTest, SuccessClearsAllFieldsAfterTheBoxFailureChangesNothing)
{
    ShowWindow();
    for (BoxClose close : {BoxClose::Ok, BoxClose::WindowManager}) {
        for (int page : {0, 1}) {
            SwitchPage(page);
            boxes_.close = close;
            Fill(kChangeFields, "1234", "1234", "1234");
            Fill(kUnblockFields, "12345678", "1234", "1234");
            gtk_widget_grab_focus(GTK_WIDGET(Entry(builder_, page == 0 ? "entryConfirm" : "entry3")));
            int filledWhileOpen = 0;
            boxes_.onShown = [&](const ShownBox &) {
                for (const char *name : {"entry1", "entry2", "entry3", "entryOld", "entryNew", "entryConfirm"})
                    filledWhileOpen += EntryText(builder_, name)[0] != '\0';
            };
            onClickBtnOk(nullptr, builder_);
            boxes_.onShown = nullptr;
            ASSERT_EQ(boxes_.boxes.size(), 1u);
            EXPECT_EQ(boxes_.boxes[0].type, GTK_MESSAGE_INFO);
            EXPECT_EQ(BoxTexts(), Lines{kBoxSuccess});
            EXPECT_EQ(filledWhileOpen, 6);
            for (const char *name : {"entry1", "entry2", "entry3", "entryOld", "entryNew", "entryConfirm"})
                EXPECT_STREQ(EntryText(builder_, name), "") << name;
            EXPECT_EQ(FocusName(window_), page == 0 ? "entryOld" : "entry1");
        }
    }

    boxes_.close = BoxClose::Ok;
    Script("rv C_Login 0x30\n");
    SwitchPage(0);
    Fill(kChangeFields, "0000", "5555", "5555");
    Fill(kUnblockFields, "u", "v", "w");
    gtk_widget_grab_focus(GTK_WIDGET(Entry(builder_, "entryNew")));
    onClickBtnOk(nullptr, builder_);
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].type, GTK_MESSAGE_ERROR);
    EXPECT_EQ(BoxTexts(), Lines{kBoxCommunication});
    EXPECT_STREQ(EntryText(builder_, "entryOld"), "0000");
    EXPECT_STREQ(EntryText(builder_, "entryConfirm"), "5555");
    EXPECT_STREQ(EntryText(builder_, "entry1"), "u");
    EXPECT_EQ(FocusName(window_), "entryNew");
}

// Real key presses and clicks on the shown window: Enter in any of the six
// fields, or OK, runs the page's operation exactly once.
TEST_F(PinTest, EnterInEachFieldAndOkConfirmOnce)
{
    ShowWindow();
    gtk_window_present(GTK_WINDOW(window_));
    const char *const targets[] = {"entryOld", "entryNew", "entryConfirm", "BtnOk",
                                   "entry1",   "entry2",   "entry3",       "BtnOk"};
    for (int i = 0; i < 8; ++i) {
        const int page = i < 4 ? 0 : 1;
        SwitchPage(page);
        Fill(kChangeFields, "1234", "1234", "1234");
        Fill(kUnblockFields, "12345678", "1234", "1234");
        GtkWidget *target = glade_xml_get_widget(builder_, targets[i]);
        // GTK's test utilities keep part of a list they copy (lsan.supp);
        // they only send the events, which the loop below handles.
        if (GTK_IS_ENTRY(target)) {
            gtk_widget_grab_focus(target);
            const UncheckedLeaks toolkit;
            ASSERT_TRUE(gtk_test_widget_send_key(target, GDK_KEY_Return, static_cast<GdkModifierType>(0))) << targets[i];
        } else {
            const UncheckedLeaks toolkit;
            ASSERT_TRUE(gtk_test_widget_click(target, 1, static_cast<GdkModifierType>(0))) << targets[i];
        }
        ASSERT_TRUE(RunUntil([&] { return !boxes_.boxes.empty(); })) << targets[i] << " on page " << page;
        RunUntil([] { return false; }, 0.3); // room for a second, unwanted confirm
        Lines logins = Starting(NewCalls(), "C_Login");
        ASSERT_EQ(logins.size(), 1u) << targets[i] << " on page " << page;
        EXPECT_NE(logins[0].find(page == 0 ? " user=1 " : " user=0 "), std::string::npos) << logins[0];
        EXPECT_EQ(BoxTexts(), Lines{kBoxSuccess}) << targets[i];
    }
}

// The length rule as the holder reads it, for every kind of bound the token
// may give. The card refuses whatever reaches it (CKR_PIN_LEN_RANGE), so the
// box always shows the rule; a new PIN the rule itself refuses never
// reaches a login. Bounds are bytes, as the module counts them: a note
// says so once the new PIN holds a character of more than one byte. A
// field holds 1023 bytes at most.
TEST_F(PinTest, LengthRuleReadsAsItalian)
{
    const std::string e2 = "\xC3\xA9";     // "é", 2 bytes
    const std::string euro = "\xE2\x82\xAC"; // "€", 3 bytes
    const std::string note = std::string(" ") + text::kRuleMultiByte;
    struct Case {
        const char *pinlen;
        std::string newPin;
        std::string rule; // empty: no rule told
        bool checked;     // refused before any login
    } cases[] = {
        {"1 1", "12", "Il nuovo PIN deve avere 1 carattere.", true},
        {"1 1", "1", "Il nuovo PIN deve avere 1 carattere.", false},
        {"1 1", e2, "Il nuovo PIN deve avere 1 carattere." + note, true},
        {"6 6", "12345", "Il nuovo PIN deve avere 6 caratteri.", true},
        {"4 8", "123", "Il nuovo PIN deve avere da 4 a 8 caratteri.", true},
        {"1 8", "123456789", "Il nuovo PIN deve avere da 1 a 8 caratteri.", true},
        {"4 6", "p" + e2 + "n" + euro, "Il nuovo PIN deve avere da 4 a 6 caratteri." + note, true},
        {"4 8", "p" + e2 + "n", "Il nuovo PIN deve avere da 4 a 8 caratteri." + note, false},
        // A maximum beyond what a field holds: only the minimum is checked.
        {"6 4294967295", "12345", "Il nuovo PIN deve avere almeno 6 caratteri.", true},
        {"6 4294967295", std::string(1023, '7'), "Il nuovo PIN deve avere almeno 6 caratteri.", false},
        {"6 1024", "123456", "Il nuovo PIN deve avere almeno 6 caratteri.", false},
        {"6 2000", euro, "Il nuovo PIN deve avere almeno 6 caratteri." + note, true},
        {"6 2000", euro + euro, "Il nuovo PIN deve avere almeno 6 caratteri." + note, false},
        {"1 4294967295", "123456789", "Il nuovo PIN deve avere almeno 1 carattere.", false},
        // The field's limit itself is a usable bound.
        {"1023 1023", "12", "Il nuovo PIN deve avere 1023 caratteri.", true},
        {"4 1023", "123", "Il nuovo PIN deve avere da 4 a 1023 caratteri.", true},
        // A minimum beyond it: a rule no one could meet here; the card decides.
        {"1024 1024", "1234", "", false},
        {"2000 3000", "1234", "", false},
        {"2000 3000", e2, "", false},
    };
    for (const Case &c : cases) {
        const std::string what = std::string("pinlen ") + c.pinlen + ", new PIN of " + std::to_string(c.newPin.size()) +
                                 " bytes";
        Script(std::string("pinlen ") + c.pinlen + "\nrv C_SetPIN 0xA2\n");
        Fill(kChangeFields, "1234", c.newPin, c.newPin);
        EXPECT_EQ(ChangePin(builder_), 0) << what;
        const std::string box = c.rule.empty() ? kBoxPinInvalid
                                               : ErrorBox(text::kPinInvalid, std::string(text::kHintPinInvalid) +
                                                                                 "\n" + c.rule);
        EXPECT_EQ(BoxTexts(), Lines{box}) << what;
        EXPECT_EQ(Starting(NewCalls(), "C_Login").size(), c.checked ? 0u : 1u) << what;
    }
}

// ---- the reader's keypad ------------------------------------------------

// CKF_PROTECTED_AUTHENTICATION_PATH: the token's PINs are typed on its reader.
const char kPad[] = "tokenflags 0x100\n";

// What the keypad prompt was like while one module call was under way.
struct PromptAtCall {
    std::string call;
    std::string text;  // the prompt's label; empty: no prompt on screen
    bool viewable;     // mapped on the X server, or shown by the compositor
    bool drawn;        // its pixels show more than a background
    bool alert;        // announced as an alert
    bool transient;    // over the dialog
    bool dialogBusy;   // the dialog insensitive, with a cursor of its own
};

GtkWidget *FindPrompt()
{
    GtkWidget *found = nullptr;
    GList *toplevels = gtk_window_list_toplevels();
    for (GList *l = toplevels; l != nullptr && found == nullptr; l = l->next) {
        const char *title = gtk_window_get_title(GTK_WINDOW(l->data));
        if (title != nullptr && std::string(title) == text::kKeypadTitle && gtk_widget_get_visible(GTK_WIDGET(l->data)))
            found = GTK_WIDGET(l->data);
    }
    g_list_free(toplevels);
    return found;
}

std::string LabelText(GtkWidget *widget)
{
    if (GTK_IS_LABEL(widget))
        return gtk_label_get_text(GTK_LABEL(widget));
    std::string text;
    if (GTK_IS_CONTAINER(widget)) {
        GList *children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList *c = children; c != nullptr; c = c->next)
            text += LabelText(GTK_WIDGET(c->data));
        g_list_free(children);
    }
    return text;
}

// The window's pixels as the X server has them now, without running the
// main loop: an undrawn window is one colour, a drawn prompt has text and
// an icon.
size_t ColoursOnScreen(GtkWidget *window)
{
    GdkWindow *gdkWindow = gtk_widget_get_window(window);
    const int width = gdk_window_get_width(gdkWindow);
    const int height = gdk_window_get_height(gdkWindow);
#if GTK_CHECK_VERSION(3, 0, 0)
    GdkPixbuf *pixels = gdk_pixbuf_get_from_window(gdkWindow, 0, 0, width, height);
#else
    GdkPixbuf *pixels = gdk_pixbuf_get_from_drawable(nullptr, gdkWindow, nullptr, 0, 0, 0, 0, width, height);
#endif
    if (pixels == nullptr)
        return 0;
    std::set<unsigned long> colours;
    const guchar *data = gdk_pixbuf_get_pixels(pixels);
    const int stride = gdk_pixbuf_get_rowstride(pixels);
    const int channels = gdk_pixbuf_get_n_channels(pixels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const guchar *p = data + y * stride + x * channels;
            colours.insert((static_cast<unsigned long>(p[0]) << 16) | (p[1] << 8) | p[2]);
        }
    g_object_unref(pixels);
    return colours.size();
}

class KeypadTest : public PinTest {
protected:
    void TearDown() override
    {
        g_duringCall = nullptr;
        PinTest::TearDown();
    }
    // Records the prompt at every PIN call from now on.
    void WatchPrompt()
    {
        seen_.clear();
        g_duringCall = [this](const char *entry) {
            const std::string call = entry;
            if (call != "C_Login" && call != "C_SetPIN" && call != "C_InitPIN" && call != "C_Logout" &&
                call != "C_OpenSession")
                return;
            PromptAtCall at{call, "", false, false, false, false, false};
            GtkWidget *prompt = FindPrompt();
            if (prompt != nullptr) {
                at.text = LabelText(prompt);
                at.viewable = gdk_window_is_viewable(gtk_widget_get_window(prompt)) != FALSE;
                at.drawn = ColoursOnScreen(prompt) > 8;
                at.alert = atk_object_get_role(gtk_widget_get_accessible(prompt)) == ATK_ROLE_ALERT;
                at.transient = gtk_window_get_transient_for(GTK_WINDOW(prompt)) == GTK_WINDOW(window_);
            }
            at.dialogBusy = !gtk_widget_is_sensitive(window_) &&
                            gdk_window_get_cursor(gtk_widget_get_window(window_)) != nullptr;
            seen_.push_back(at);
        };
        boxes_.onShown = [this](const ShownBox &) {
            promptAtBox_ += FindPrompt() != nullptr;
            busyAtBox_ += !gtk_widget_is_sensitive(window_);
        };
    }
    // The calls during which a prompt was on screen, with its text.
    Lines Prompted() const
    {
        Lines out;
        for (const auto &at : seen_)
            if (!at.text.empty())
                out.push_back(at.call + ": " + at.text);
        return out;
    }

    std::vector<PromptAtCall> seen_;
    int promptAtBox_ = 0;
    int busyAtBox_ = 0;
};

// All three fields empty on a pad token: the reader asks for every PIN. The
// change is one C_SetPIN with null PINs and no login; the unblock a login as
// the security officer and C_InitPIN, both with null PINs. Whether the
// reader has a keypad is asked before any session, of the token present.
TEST_F(KeypadTest, AllFieldsEmptyTheReaderAsksForEveryPin)
{
    ShowWindow();
    Script(std::string(kPad) + "keypad 1234 5678 5678\nkeypad 12345678 2468 2468\n");
    g_curr_page = 0;
    onClickBtnOk(nullptr, builder_);
    EXPECT_EQ(BoxTexts(), Lines{kBoxSuccess});
    EXPECT_EQ(NewCalls(), (Lines{"C_GetSlotList present=1 list=set count=16 out=1 rv=0x0",
                                 "C_GetTokenInfo slot=100 rv=0x0 flags=0x50c min=4 max=8",
                                 "C_GetSlotList present=1 list=set count=16 out=1 rv=0x0",
                                 "C_OpenSession slot=100 flags=0x6 app=null notify=null rv=0x0 handle=1",
                                 "C_GetTokenInfo slot=100 rv=0x0 flags=0x50c min=4 max=8",
                                 "C_Logout session=1 rv=0x101",
                                 "C_SetPIN session=1 old=null oldlen=0 new=null newlen=0 keypad=3 rv=0x0"}));

    SwitchPage(1);
    g_curr_page = 1;
    onClickBtnOk(nullptr, builder_);
    EXPECT_EQ(BoxTexts(), Lines{kBoxSuccess});
    Lines calls = NewCalls();
    EXPECT_EQ(Lines(calls.end() - 3, calls.end()),
              (Lines{"C_Logout session=2 rv=0x101", "C_Login session=2 user=0 pin=null len=0 keypad=1 rv=0x0",
                     "C_InitPIN session=2 pin=null len=0 keypad=2 rv=0x0"}))
        << "the change logged nobody in; the unblock's logout ends nothing of it";

    // The card took what was typed on the keypad: 2468 is now the PIN.
    SwitchPage(0);
    g_curr_page = 0;
    Fill(kChangeFields, "2468", "1111", "1111");
    onClickBtnOk(nullptr, builder_);
    EXPECT_EQ(BoxTexts(), Lines{kBoxSuccess});
}

// Every answer on the keypad path goes through the tables of the typed
// path, but for the keypad's own rows: the reader's cancel and timeout
// (CKR_FUNCTION_CANCELED), which leave everything as it was; a new PIN
// refused at the PIN call (CKR_PIN_INVALID, CKR_PIN_LEN_RANGE), which may be
// two new PINs that differ on the reader; and a null new PIN the module
// refuses at C_InitPIN (CKR_ARGUMENTS_BAD). Forced codes and what the
// scripted keypad makes the module answer alike.
TEST_F(KeypadTest, EveryCodeOnTheKeypadPath)
{
    struct Case {
        bool unblock;
        std::string script; // besides the flag
        std::string box;
        const char *lastCall; // the call whose answer is told
    } cases[] = {
        {false, "rv C_SetPIN 0xA0\n", kBoxPinWrong, "C_SetPIN"},
        {false, "rv C_SetPIN 0xA1\n", KeypadPinInvalidBox(4, 8), "C_SetPIN"},
        {false, "rv C_SetPIN 0xA2\n", KeypadPinInvalidBox(4, 8), "C_SetPIN"},
        {false, "rv C_SetPIN 0x20\n", PinInvalidBox(4, 8), "C_SetPIN"},
        {false, "rv C_SetPIN 0xA4\n", kBoxPinLocked, "C_SetPIN"},
        {false, "rv C_SetPIN 0x50\n", kBoxKeypadCanceled, "C_SetPIN"},
        {false, "rv C_SetPIN 0xA3\n", kBoxCommunication, "C_SetPIN"},
        {false, "rv C_SetPIN 0x30\n", kBoxCommunication, "C_SetPIN"},
        {false, "rv C_SetPIN 0x7\n", kBoxCommunication, "C_SetPIN"},
        {false, "rv C_SetPIN 0x10000050\n", kBoxCommunication, "C_SetPIN"},
        {true, "rv C_Login 0xA0\n", kBoxPukWrong, "C_Login"},
        {true, "rv C_Login 0xA1\n", kBoxPukWrong, "C_Login"},
        {true, "rv C_Login 0xA2\n", kBoxPukWrong, "C_Login"},
        {true, "rv C_Login 0xA4\n", kBoxPukLocked, "C_Login"},
        {true, "rv C_Login 0x50\n", kBoxKeypadCanceled, "C_Login"},
        {true, "rv C_Login 0xA3\n", kBoxCommunication, "C_Login"},
        {true, "rv C_Login 0x7\n", kBoxCommunication, "C_Login"},
        {true, "keypad 12345678\nrv C_InitPIN 0xA0\n", kBoxPukWrong, "C_InitPIN"},
        {true, "keypad 12345678\nrv C_InitPIN 0xA1\n", KeypadPinInvalidBox(4, 8), "C_InitPIN"},
        {true, "keypad 12345678\nrv C_InitPIN 0xA2\n", KeypadPinInvalidBox(4, 8), "C_InitPIN"},
        {true, "keypad 12345678\nrv C_InitPIN 0x20\n", PinInvalidBox(4, 8), "C_InitPIN"},
        {true, "keypad 12345678\nrv C_InitPIN 0xA4\n", kBoxPukLocked, "C_InitPIN"},
        {true, "keypad 12345678\nrv C_InitPIN 0x50\n", kBoxKeypadCanceled, "C_InitPIN"},
        {true, "keypad 12345678\nrv C_InitPIN 0x101\n", kBoxCommunication, "C_InitPIN"},
        // The module takes no null new PIN (OpenSC 0.23): the fields are the way.
        {true, "keypad 12345678\nrv C_InitPIN 0x7\n", kBoxKeypadNoUnblock, "C_InitPIN"},
        // What the holder does on the scripted keypad.
        {false, "keypad cancel\n", kBoxKeypadCanceled, "C_SetPIN"},
        {false, "keypad 1234 5678 timeout\n", kBoxKeypadCanceled, "C_SetPIN"},
        {false, "", kBoxKeypadCanceled, "C_SetPIN"}, // nothing typed before the reader's time ran out
        {false, "keypad 9999 5678 5678\n", kBoxPinWrong, "C_SetPIN"},
        {false, "tokenflags 0x20100\nkeypad 9999 5678 5678\n", PinWrongBox(text::kTriesFinalPin), "C_SetPIN"},
        {false, "keypad 1234 5678 5679\n", KeypadPinInvalidBox(4, 8), "C_SetPIN"},
        {false, "keypad 1234 12 12\n", KeypadPinInvalidBox(4, 8), "C_SetPIN"},
        {true, "keypad 99999999\n", kBoxPukWrong, "C_Login"},
        {true, "tokenflags 0x200100\nkeypad 99999999\n", PukWrongBox(text::kTriesFinalPuk), "C_Login"},
        {true, "keypad timeout\n", kBoxKeypadCanceled, "C_Login"},
        {true, "keypad 12345678 cancel\n", kBoxKeypadCanceled, "C_InitPIN"},
        {true, "keypad 12345678 5678 5679\n", KeypadPinInvalidBox(4, 8), "C_InitPIN"},
    };
    ShowWindow();
    for (const Case &c : cases) {
        const std::string what = (c.unblock ? "unblock: " : "change: ") + c.script;
        // Each case on a fresh token, with its keypad as scripted.
        Shutdown();
        Script(kPad + c.script);
        ASSERT_EQ(QuietInitP11(), 1);
        NewCalls();
        SwitchPage(c.unblock ? 1 : 0);
        g_curr_page = c.unblock ? 1 : 0;
        const char *const *fields = c.unblock ? kUnblockFields : kChangeFields;
        const char *const *other = c.unblock ? kChangeFields : kUnblockFields;
        Fill(fields, "", "", "");
        Fill(other, "a", "b", "c");
        gtk_widget_grab_focus(GTK_WIDGET(Entry(builder_, fields[2])));
        onClickBtnOk(nullptr, builder_);
        EXPECT_EQ(BoxTexts(), Lines{c.box}) << what;
        Lines names = Names(NewCalls());
        if (c.box.find(text::kHintPinWrong) != std::string::npos || c.box.find(text::kHintPukWrong) != std::string::npos) {
            ASSERT_FALSE(names.empty());
            EXPECT_EQ(names.back(), "C_GetTokenInfo") << what << ": the tries are read after the refusal";
            names.pop_back();
        }
        ASSERT_FALSE(names.empty()) << what;
        EXPECT_EQ(names.back(), c.lastCall) << what;
        EXPECT_EQ(std::count(names.begin(), names.end(), "C_Login"), c.unblock ? 1 : 0)
            << what << ": the change logs nobody in";
        EXPECT_EQ(std::string(EntryText(builder_, other[0])) + EntryText(builder_, other[1]) +
                      EntryText(builder_, other[2]),
                  "abc")
            << what << ": the other page is not touched";
        if (c.box == kBoxKeypadCanceled || c.box == kBoxCommunication) {
            EXPECT_EQ(FocusName(window_), fields[2]) << what << ": the focus stays where it was";
        }
        if (c.box == kBoxKeypadNoUnblock) {
            EXPECT_EQ(FocusName(window_), fields[0]) << what << ": the PUK's field, to type it there";
        }
    }
}

// The reader's cancel, a refused new PIN and a bad argument on the typed
// path are not the keypad path's: they keep the typed path's table. With some fields typed and some empty, a pad
// token changes nothing. Without the flag, all three empty get the box of
// an empty field, after one look at the token and no session.
TEST_F(KeypadTest, WhatStaysAsItWas)
{
    struct Case {
        const char *what;
        std::string script;
        const char *typed[3];
        std::string box;
        Lines calls; // the names of the calls made
    } cases[] = {
        {"pad token, some fields typed", kPad, {"1234", "", ""}, kBoxEmptyField, {}},
        {"pad token, two fields typed", kPad, {"", "5678", "5678"}, kBoxEmptyField, {}},
        {"pad token, all typed", kPad, {"1234", "5678", "5678"}, kBoxSuccess,
         {"C_GetSlotList", "C_OpenSession", "C_GetTokenInfo", "C_Logout", "C_Login", "C_SetPIN"}},
        {"pad token, all typed, cancelled on the reader", std::string(kPad) + "rv C_SetPIN 0x50\n",
         {"1234", "5678", "5678"}, kBoxCommunication,
         {"C_GetSlotList", "C_OpenSession", "C_GetTokenInfo", "C_Logout", "C_Login", "C_SetPIN"}},
        {"pad token, all typed, a new PIN refused", std::string(kPad) + "rv C_SetPIN 0xA1\n",
         {"1234", "5678", "5678"}, PinInvalidBox(4, 8),
         {"C_GetSlotList", "C_OpenSession", "C_GetTokenInfo", "C_Logout", "C_Login", "C_SetPIN"}},
        {"no flag, all empty", "", {"", "", ""}, kBoxEmptyField, {"C_GetSlotList", "C_GetTokenInfo"}},
        {"no flag, no card, all empty", "tokens\n", {"", "", ""}, kBoxEmptyField, {"C_GetSlotList"}},
        {"no flag, the module has no token call", "nullentry C_GetTokenInfo\n", {"", "", ""}, kBoxEmptyField, {}},
        {"no flag, the token call fails", "rv C_GetTokenInfo 0x30\n", {"", "", ""}, kBoxEmptyField,
         {"C_GetSlotList", "C_GetTokenInfo"}},
        {"pad token in one of two readers", std::string(kPad) + "slots 2\ntokens 0 1\n", {"", "", ""}, kBoxManyCards,
         {"C_GetSlotList", "C_GetTokenInfo", "C_GetSlotList"}},
        {"pad card swapped for one without", std::string(kPad) + "rv C_GetTokenInfo#2 0x30\n", {"", "", ""},
         kBoxEmptyField, {"C_GetSlotList", "C_GetTokenInfo", "C_GetSlotList", "C_OpenSession", "C_GetTokenInfo"}},
    };
    for (const Case &c : cases) {
        Shutdown();
        Script(c.script);
        ASSERT_EQ(QuietInitP11(), 1) << c.what;
        NewCalls();
        Fill(kChangeFields, c.typed[0], c.typed[1], c.typed[2]);
        g_curr_page = 0;
        onClickBtnOk(nullptr, builder_);
        EXPECT_EQ(BoxTexts(), Lines{c.box}) << c.what;
        Lines names = Names(NewCalls());
        names.erase(std::remove(names.begin(), names.end(), "C_CloseSession"), names.end());
        EXPECT_EQ(names, c.calls) << c.what;
    }
    Shutdown();
    Script(kPad);
    ASSERT_EQ(QuietInitP11(), 1);
    NewCalls();
    Fill(kUnblockFields, "12345678", "5678", "5678");
    EXPECT_EQ(UnblockPin(builder_), 1);
    const Lines calls = NewCalls();
    EXPECT_EQ(Lines(calls.end() - 2, calls.end()),
              (Lines{"C_Login session=1 user=0 pin=3132333435363738 len=8 rv=0x0",
                     "C_InitPIN session=1 pin=35363738 len=4 rv=0x0"}))
        << "typed PINs on a pad token go to the card as typed";
    Shutdown();
    Script(std::string(kPad) + "rv C_InitPIN 0x7\n");
    ASSERT_EQ(QuietInitP11(), 1);
    Fill(kUnblockFields, "12345678", "5678", "5678");
    EXPECT_EQ(UnblockPin(builder_), 0);
    EXPECT_EQ(BoxTexts(), Lines{kBoxCommunication}) << "a bad argument with typed PINs is the table's";
}

// The prompt is on screen, drawn, before each call that may use the keypad,
// and gone before the box that tells the answer; the dialog is busy behind
// it meanwhile and itself again after it.
TEST_F(KeypadTest, ThePromptLivesExactlyAsLongAsTheCall)
{
    struct Case {
        const char *what;
        std::string script;
        int page;
        const char *typed[3];
        std::string box;
        Lines prompted;
    } cases[] = {
        {"change on the keypad", std::string(kPad) + "keypad 1234 5678 5678\n", 0, {"", "", ""}, kBoxSuccess,
         {std::string("C_SetPIN: ") + text::kKeypadChange}},
        {"unblock on the keypad", std::string(kPad) + "keypad 12345678 5678 5678\n", 1, {"", "", ""}, kBoxSuccess,
         {std::string("C_Login: ") + text::kKeypadUnblock, std::string("C_InitPIN: ") + text::kKeypadUnblock}},
        {"cancelled on the keypad", std::string(kPad) + "keypad cancel\n", 0, {"", "", ""}, kBoxKeypadCanceled,
         {std::string("C_SetPIN: ") + text::kKeypadChange}},
        {"wrong PUK on the keypad", std::string(kPad) + "keypad 99999999\n", 1, {"", "", ""}, kBoxPukWrong,
         {std::string("C_Login: ") + text::kKeypadUnblock}},
        {"typed change on a pad token", kPad, 0, {"1234", "5678", "5678"}, kBoxSuccess,
         {std::string("C_Login: ") + text::kKeypadMaybeChange, std::string("C_SetPIN: ") + text::kKeypadMaybeChange}},
        {"typed unblock on a pad token", kPad, 1, {"12345678", "5678", "5678"}, kBoxSuccess,
         {std::string("C_Login: ") + text::kKeypadMaybeUnblock,
          std::string("C_InitPIN: ") + text::kKeypadMaybeUnblock}},
        {"typed change, no keypad", "", 0, {"1234", "5678", "5678"}, kBoxSuccess, {}},
        {"typed unblock, no keypad", "", 1, {"12345678", "5678", "5678"}, kBoxSuccess, {}},
    };
    ShowWindow();
    for (const Case &c : cases) {
        Shutdown();
        Script(c.script);
        ASSERT_EQ(QuietInitP11(), 1) << c.what;
        NewCalls();
        SwitchPage(c.page);
        g_curr_page = c.page;
        Fill(c.page == 0 ? kChangeFields : kUnblockFields, c.typed[0], c.typed[1], c.typed[2]);
        promptAtBox_ = busyAtBox_ = 0;
        WatchPrompt();
        onClickBtnOk(nullptr, builder_);
        g_duringCall = nullptr;
        boxes_.onShown = nullptr;
        EXPECT_EQ(BoxTexts(), Lines{c.box}) << c.what;
        EXPECT_EQ(Prompted(), c.prompted) << c.what;
        for (const PromptAtCall &at : seen_) {
            const bool shown = !at.text.empty();
            EXPECT_EQ(at.viewable, shown) << c.what << ", " << at.call;
            EXPECT_EQ(at.drawn, shown) << c.what << ", " << at.call << ": drawn before the call blocks";
            EXPECT_EQ(at.alert, shown) << c.what << ", " << at.call;
            EXPECT_EQ(at.transient, shown) << c.what << ", " << at.call;
            EXPECT_EQ(at.dialogBusy, shown) << c.what << ", " << at.call;
        }
        EXPECT_EQ(promptAtBox_, 0) << c.what << ": gone before the box";
        EXPECT_EQ(busyAtBox_, 0) << c.what << ": the dialog is itself again before the box";
        EXPECT_EQ(FindPrompt(), nullptr) << c.what;
        EXPECT_TRUE(gtk_widget_is_sensitive(window_)) << c.what;
        EXPECT_EQ(gdk_window_get_cursor(gtk_widget_get_window(window_)), nullptr) << c.what;
    }
}

#ifdef OPENBOX
// Under a window manager the prompt is placed, framed and sized after its
// first paint; it must still be drawn, as placed, when the call blocks.
TEST_F(KeypadTest, ThePromptIsDrawnUnderAWindowManager)
{
    Openbox wm;
    ASSERT_FALSE(HasFailure());
    ShowWindow();
    for (int page : {0, 1}) {
        Shutdown();
        Script(std::string(kPad) + (page == 0 ? "keypad 1234 5678 5678\n" : "keypad 12345678 5678 5678\n"));
        ASSERT_EQ(QuietInitP11(), 1);
        NewCalls();
        SwitchPage(page);
        g_curr_page = page;
        WatchPrompt();
        onClickBtnOk(nullptr, builder_);
        g_duringCall = nullptr;
        boxes_.onShown = nullptr;
        EXPECT_EQ(BoxTexts(), Lines{kBoxSuccess}) << page;
        EXPECT_EQ(Prompted().size(), page == 0 ? 1u : 2u) << page;
        for (const PromptAtCall &at : seen_) {
            if (at.text.empty())
                continue;
            EXPECT_TRUE(at.viewable) << page << ", " << at.call;
            EXPECT_TRUE(at.drawn) << page << ", " << at.call << ": blank when the call blocked";
        }
        EXPECT_EQ(promptAtBox_, 0) << page;
    }
}
#endif

// What the holder does while the prompt makes its way to the screen (a
// close request for the prompt, Return in the dialog) is dropped, as any
// input during a module call: the prompt stays for the call, and no second
// confirm spends another try.
TEST_F(KeypadTest, InputWhileThePromptComesUpIsDropped)
{
    ShowWindow();
    Script(std::string(kPad) + "keypad 9999 5678 5678 1234 5678 5678\n");
    gtk_widget_grab_focus(GTK_WIDGET(Entry(builder_, "entryConfirm")));
    Drain();
    g_curr_page = 0;
    WatchPrompt();
    int puts = 0;
    boxes_.onWindow = [&](GtkWindow *window) {
        if (std::string(gtk_window_get_title(window)) != text::kKeypadTitle)
            return;
        GdkEvent *close = gdk_event_new(GDK_DELETE);
        close->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window))));
        close->any.send_event = TRUE;
        gdk_event_put(close);
        gdk_event_free(close);
        GdkEvent *key = gdk_event_new(GDK_KEY_PRESS);
        key->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window_)));
        key->key.keyval = GDK_KEY_Return;
        key->key.send_event = TRUE;
#if GTK_CHECK_VERSION(3, 0, 0)
        gdk_event_set_device(key, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
#endif
        gdk_event_put(key);
        gdk_event_free(key);
        ++puts;
    };
    onClickBtnOk(nullptr, builder_);
    boxes_.onWindow = nullptr;
    g_duringCall = nullptr;
    boxes_.onShown = nullptr;
    EXPECT_EQ(puts, 1);
    EXPECT_EQ(BoxTexts(), Lines{kBoxPinWrong});
    EXPECT_EQ(Prompted(), Lines{std::string("C_SetPIN: ") + text::kKeypadChange}) << "the prompt was closed";
    Drain();
    EXPECT_TRUE(BoxTexts().empty()) << "no confirm followed";
    EXPECT_EQ(Starting(NewCalls(), "C_SetPIN").size(), 1u);
    EXPECT_TRUE(gtk_widget_get_visible(window_));
}

} // namespace
