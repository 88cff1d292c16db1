// The PIN change and unblock, and the confirm action around them, against
// the scripted test module, with the real dialog description.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "boxes.h"
#include "dialog.h"
#include "dialog_fixture.h"
#include "in_process.h"
#include "pin.h"
#include "process.h"
#include "program_run.h"
#include "token.h"
#include "texts.h"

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
    Lines BoxTexts()
    {
        Lines texts;
        for (const auto &b : boxes_.boxes)
            texts.push_back(b.text);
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
// exact values select a row.
TEST_F(PinTest, CodeTables)
{
    struct Case {
        bool unblock;
        const char *call; // the call whose code is forced
        const char *code;
        const char *message;
        Retype retype;
    } cases[] = {
        {false, "C_Login", "0xA0", text::kPinWrong, Retype::First},
        {false, "C_Login", "0xA1", text::kPinWrong, Retype::First},
        {false, "C_Login", "0xA2", text::kPinWrong, Retype::First},
        {false, "C_Login", "0xA4", text::kPinLocked, Retype::First},
        {false, "C_Login", "0xA3", text::kCommunication, Retype::Nothing},
        {false, "C_Login", "0x5", text::kCommunication, Retype::Nothing},
        {false, "C_Login", "0x30", text::kCommunication, Retype::Nothing},
        {false, "C_Login", "0x1000000A0", text::kCommunication, Retype::Nothing},
        {false, "C_SetPIN", "0xA0", text::kPinWrong, Retype::First},
        {false, "C_SetPIN", "0xA1", text::kPinInvalid, Retype::NewPin},
        {false, "C_SetPIN", "0xA2", text::kPinInvalid, Retype::NewPin},
        {false, "C_SetPIN", "0xA4", text::kPinLocked, Retype::First},
        {false, "C_SetPIN", "0xA3", text::kCommunication, Retype::Nothing},
        {false, "C_SetPIN", "0x6", text::kCommunication, Retype::Nothing},
        {false, "C_SetPIN", "0x80000000", text::kCommunication, Retype::Nothing},
        {false, "C_SetPIN", "0x1000000A1", text::kCommunication, Retype::Nothing},
        {true, "C_Login", "0xA0", text::kPukWrong, Retype::First},
        {true, "C_Login", "0xA1", text::kPukWrong, Retype::First},
        {true, "C_Login", "0xA2", text::kPukWrong, Retype::First},
        {true, "C_Login", "0xA4", text::kPukLocked, Retype::First},
        {true, "C_Login", "0xA3", text::kCommunication, Retype::Nothing},
        {true, "C_Login", "0x7", text::kCommunication, Retype::Nothing},
        {true, "C_InitPIN", "0xA0", text::kPukWrong, Retype::First},
        {true, "C_InitPIN", "0xA1", text::kPinInvalid, Retype::NewPin},
        {true, "C_InitPIN", "0xA2", text::kPinInvalid, Retype::NewPin},
        {true, "C_InitPIN", "0xA4", text::kPukLocked, Retype::First},
        {true, "C_InitPIN", "0xA3", text::kCommunication, Retype::Nothing},
        {true, "C_InitPIN", "0x101", text::kCommunication, Retype::Nothing},
        {true, "C_InitPIN", "0x1000000A0", text::kCommunication, Retype::Nothing},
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
        Lines expected = {"C_GetSlotList", "C_OpenSession", "C_Logout", "C_Login"};
        if (std::string(c.call) != "C_Login")
            expected.push_back(c.call);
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
        const char *message;
    } cases[] = {
        {"wrong current PIN", 0, "", {"9999", "5678", "5678"}, text::kPinWrong},
        {"locked PIN", 0, "rv C_Login 0xA4\n", {"1234", "5678", "5678"}, text::kPinLocked},
        {"current PIN refused by C_SetPIN", 0, "rv C_SetPIN 0xA0\n", {"1234", "5678", "5678"}, text::kPinWrong},
        {"new PIN too short", 0, "", {"1234", "12", "12"}, text::kPinInvalid},
        {"wrong PUK", 1, "", {"99999999", "5678", "5678"}, text::kPukWrong},
        {"locked PUK", 1, "rv C_Login 0xA4\n", {"12345678", "5678", "5678"}, text::kPukLocked},
        {"PUK refused by C_InitPIN", 1, "rv C_InitPIN 0xA0\n", {"12345678", "5678", "5678"}, text::kPukWrong},
        {"new PIN too long", 1, "", {"12345678", "123456789", "123456789"}, text::kPinInvalid},
    };
    ShowWindow();
    for (const Case &c : cases) {
        Script(c.script);
        SwitchPage(c.page);
        g_curr_page = c.page;
        Fill(c.page == 0 ? kChangeFields : kUnblockFields, c.typed[0], c.typed[1], c.typed[2]);
        onClickBtnOk(nullptr, builder_);
        EXPECT_EQ(BoxTexts(), Lines{c.message}) << c.what;
        EXPECT_EQ(Starting(NewCalls(), "C_Login ").size(), 1u) << c.what;
        for (int again = 0; again < 3; ++again)
            onClickBtnOk(nullptr, builder_);
        EXPECT_EQ(BoxTexts(), Lines(3, text::kEmptyField)) << c.what;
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
        const char *a, *b, *c, *message;
    } cases[] = {
        {"", "", "", text::kEmptyField},
        {"1234", "5678", "", text::kEmptyField},
        {"", "5678", "9999", text::kEmptyField},
        {"1234", "", "5678", text::kEmptyField},
        {"1234", "abcd", "ABCD", text::kNotConfirmed},
        {"1234", "5678", "5678 ", text::kNotConfirmed},
        {"1234", "5678", "567", text::kNotConfirmed},
        {"1234", "5678", "5678", text::kNoCard},
        {"1234", "1234", "1234", text::kNoCard},
    };
    for (const char *const *fields : {kChangeFields, kUnblockFields}) {
        for (const Case &c : cases) {
            Fill(fields, c.a, c.b, c.c);
            int result = fields == kChangeFields ? ChangePin(builder_) : UnblockPin(builder_);
            EXPECT_EQ(result, 0);
            EXPECT_EQ(BoxTexts(), Lines{c.message}) << fields[0] << " '" << c.a << "' '" << c.b << "' '" << c.c << "'";
            Lines calls = NewCalls();
            if (c.message == text::kNoCard) {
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
        const char *message; // null: success
        const char *sessionCall; // prefix of the session call, null: none made
    } cases[] = {
        {"readers, no card", "slots 3\ntokens\n", text::kNoCard, nullptr},
        {"cards in two readers", "slots 2\ntokens 0 1\n", text::kManyCards, nullptr},
        {"card in the third of four readers", "slots 4\ntokens 2\n", nullptr, "C_OpenSession slot=102 flags=0x6 "},
        {"more than 16 cards", twenty + "\n", text::kNoReader, nullptr},
        {"token query fails with a card present", "rv C_GetSlotList 0x30\n", text::kNoReader, nullptr},
        {"session call fails", "rv C_OpenSession 0xB1\n", text::kOpenSession,
         "C_OpenSession slot=100 flags=0x6 app=null notify=null rv=0xb1"},
        {"module ran out of sessions", "maxsessions 0\n", text::kOpenSession, "C_OpenSession slot=100 flags=0x6 "},
    };
    for (const Case &c : cases) {
        Script(c.script);
        Fill(kChangeFields, "1234", "1234", "1234");
        EXPECT_EQ(ChangePin(builder_), c.message ? 0 : 1) << c.what;
        EXPECT_EQ(BoxTexts(), c.message ? Lines{c.message} : Lines{}) << c.what;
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
        EXPECT_EQ(BoxTexts(), Lines{text::kOpenSession}) << script;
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
    EXPECT_EQ(BoxTexts(), Lines(kConfirms, text::kSuccess));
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
        EXPECT_EQ(BoxTexts(), Lines{text::kSuccess});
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
            EXPECT_EQ(BoxTexts(), Lines{text::kSuccess});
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
    EXPECT_EQ(BoxTexts(), Lines{text::kCommunication});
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
        if (GTK_IS_ENTRY(target)) {
            gtk_widget_grab_focus(target);
            ASSERT_TRUE(gtk_test_widget_send_key(target, GDK_KEY_Return, static_cast<GdkModifierType>(0))) << targets[i];
        } else {
            ASSERT_TRUE(gtk_test_widget_click(target, 1, static_cast<GdkModifierType>(0))) << targets[i];
        }
        ASSERT_TRUE(RunUntil([&] { return !boxes_.boxes.empty(); })) << targets[i] << " on page " << page;
        RunUntil([] { return false; }, 0.3); // room for a second, unwanted confirm
        Lines logins = Starting(NewCalls(), "C_Login");
        ASSERT_EQ(logins.size(), 1u) << targets[i] << " on page " << page;
        EXPECT_NE(logins[0].find(page == 0 ? " user=1 " : " user=0 "), std::string::npos) << logins[0];
        EXPECT_EQ(BoxTexts(), Lines{text::kSuccess}) << targets[i];
    }
}

} // namespace
