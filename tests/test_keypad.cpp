// The emulated OpenPGP and PKCS#15 cards in the emulated reader with a keypad
// (tests/padreader): first the reader itself, driven by pkcs11-tool as any
// OpenSC client drives it, then the built program on it. What the test
// types on the keypad is scripted before each command; each result is
// checked by the card's own retry counters, by the reader's log of the
// commands it built, and by pkcs11-tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "card.h"
#include "holder.h"
#include "process.h"

namespace {

// Digits only: a keypad has no letters. Of lengths both cards take: the
// PKCS#15 card 4..8, the OpenPGP card 6.. for the PIN and 8.. for the
// Admin PIN, its PUK here.
const std::string kUserPin = "246813";
const std::string kNewPin = "975310";
const std::string kOtherPin = "864201";
const std::string kPuk = "86420864";

struct PadKind {
    const char *name;
    CardKind kind;
    // The headers of the commands OpenSC has the reader build: VERIFY of the
    // PIN, CHANGE REFERENCE DATA.
    const char *verify;
    const char *change;
    // The new PIN's lengths the token gives.
    unsigned long minLen, maxLen;
};

void PrintTo(const PadKind &kind, std::ostream *os)
{
    *os << kind.name;
}

const PadKind kKinds[] = {
    {"openpgp", CardKind::OpenPgp, "00200082", "00240081", 6, 127},
    {"pkcs15", CardKind::Pkcs15, "00200001", "00240001", 4, 8},
};

std::string NameOf(const testing::TestParamInfo<PadKind> &info)
{
    return info.param.name;
}

// pkcs11-tool with no PIN on its command line: on a token with a protected
// authentication path it leaves the PINs to the reader. "ok" or the code.
std::string PkcsTool(const Card &card, const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {"pkcs11-tool", "--module", card.module};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessResult r = RunProcess(card.Exec(argv), {}, "", 90);
    if (r.status == 0)
        return "ok";
    const std::string all = r.out + r.err;
    const size_t at = all.find("rv = CKR_");
    if (at == std::string::npos) {
        ADD_FAILURE() << "pkcs11-tool: " << all;
        return "broken";
    }
    return all.substr(at + 5, all.find_first_of(" \n", at + 5) - at - 5);
}

// OpenSC's version as packaged ("0.23.0-0.3+deb12u2"): the keypad unblock's
// refusal was read in 0.23's source, and later versions answer otherwise.
std::string OpenScVersion()
{
    ProcessResult r = RunProcess({"dpkg-query", "-W", "-f=${Version}", "opensc-pkcs11"}, {}, "", 30);
    return r.status == 0 ? r.out : std::string();
}

std::string LastOf(const std::vector<std::string> &lines)
{
    return lines.empty() ? std::string("(none)") : lines.back();
}

class PadReader : public testing::TestWithParam<PadKind> {};

// The reader as OpenSC sees it: the token has the protected path, and each
// answer of the keypad comes back as the code OpenSC gives it.
TEST_P(PadReader, ServesOpenScFromItsKeypad)
{
    const PadKind &kind = GetParam();
    Card card("PadTool", kUserPin, kPuk, kind.kind, CardReader::PinPad);
    ASSERT_FALSE(HasFailure());
    EXPECT_NE(card.Flags().find("PIN pad present"), std::string::npos) << card.Flags();

    const std::vector<std::string> login = {"--login", "-O"};
    const std::vector<std::string> change = {"--change-pin"};
    const std::string v = std::string("verify: apdu ") + kind.verify;
    const std::string m = std::string("modify (current, new, new again)");
    struct Step {
        const char *what;
        std::vector<std::string> args;
        std::vector<std::string> keys;
        std::string rv;
        int triesAfter;
        std::string logged;
    } steps[] = {
        {"login", login, {kUserPin}, "ok", 3, v + " -> 9000"},
        {"wrong login", login, {"111111"}, "CKR_PIN_INCORRECT", 2, v + " -> 63c2"},
        {"login", login, {kUserPin}, "ok", 3, v + " -> 9000"},
        {"cancelled login", login, {"cancel"}, "CKR_FUNCTION_CANCELED", 3, "verify: cancel -> 6401"},
        {"login timed out", login, {"timeout"}, "CKR_FUNCTION_CANCELED", 3, "verify: timeout -> 6400"},
        {"mismatch", change, {kUserPin, kNewPin, kOtherPin}, "CKR_PIN_INVALID", 3,
         m + ": the two new PINs differ -> 6402"},
        {"too short", change, {kUserPin, "123", "123"}, "CKR_PIN_LEN_RANGE", 3, ""},
        {"change timed out", change, {kUserPin, "timeout"}, "CKR_FUNCTION_CANCELED", 3,
         m + ": timeout at PIN 2 -> 6400"},
        {"wrong change", change, {"111111", kNewPin, kNewPin}, "CKR_PIN_INCORRECT", 2,
         m + ": apdu " + kind.change + " -> 63c2"},
        {"change", change, {kUserPin, kNewPin, kNewPin}, "ok", 3, m + ": apdu " + kind.change + " -> 9000"},
    };
    for (const Step &step : steps) {
        card.Keypad(step.keys);
        EXPECT_EQ(PkcsTool(card, step.args), step.rv) << step.what;
        EXPECT_EQ(card.KeysLeft(), 0) << step.what << ": every key typed was taken";
        EXPECT_EQ(card.TriesLeft(), step.triesAfter) << step.what;
        const std::string last = LastOf(card.KeypadLog());
        if (!step.logged.empty()) {
            EXPECT_EQ(last, step.logged) << step.what;
        } else {
            EXPECT_NE(last.find("-> 6403"), std::string::npos) << step.what << ": " << last;
        }
    }
    EXPECT_EQ(card.TriesLeft(true), 3) << "the PUK is untouched";

    // A PIN given on the command line goes to the card as before: the reader
    // builds nothing.
    const size_t before = card.KeypadLog().size();
    EXPECT_EQ(card.Login(kNewPin), "ok");
    EXPECT_EQ(card.Login(kUserPin), "CKR_PIN_INCORRECT");
    EXPECT_EQ(card.KeypadLog().size(), before);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PadReader, testing::ValuesIn(kKinds), NameOf);

// What the reader logged from `from` on.
std::vector<std::string> LogSince(const Card &card, size_t from)
{
    std::vector<std::string> all = card.KeypadLog();
    return std::vector<std::string>(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
}

class PadProgram : public testing::TestWithParam<PadKind> {};

// The holder leaves the fields empty: one C_SetPIN with no PINs and no
// login before it, so the reader asks for the current PIN once, then the new
// one twice. Wrong current PINs spend the card's tries and get the tries
// line; a timeout and a cancel spend none and get the reader's text; two new
// PINs that differ on the pad never reach the card.
TEST_P(PadProgram, ChangesOnTheKeypad)
{
    const PadKind &kind = GetParam();
    Card card("PadChange", kUserPin, kPuk, kind.kind, CardReader::PinPad);
    ASSERT_FALSE(HasFailure());
    Holder holder(card);
    const std::string modify = std::string("modify (current, new, new again)");
    const std::string sent = modify + ": apdu " + kind.change;
    struct Step {
        const char *what;
        std::vector<std::string> keys;
        std::string box;
        int triesAfter;
        std::vector<std::string> logged;
    } steps[] = {
        {"a wrong current PIN", {"111111", kNewPin, kNewPin}, PinWrongBox(nullptr), 2, {sent + " -> 63c2"}},
        {"a second wrong one", {"222222", kNewPin, kNewPin}, PinWrongBox(text::kTriesFinalPin), 1,
         {sent + " -> 63c1"}},
        {"the reader's timeout", {"timeout"}, kBoxKeypadCanceled, 1, {modify + ": timeout at PIN 1 -> 6400"}},
        {"a cancel on the pad", {kUserPin, "cancel"}, kBoxKeypadCanceled, 1, {modify + ": cancel at PIN 2 -> 6401"}},
        // OpenSC gives the reader's 64 02 as CKR_PIN_INVALID, which the
        // program tells as two new PINs that differ or one the card refuses.
        {"two new PINs that differ", {kUserPin, kNewPin, kOtherPin}, KeypadPinInvalidBox(kind.minLen, kind.maxLen), 1,
         {modify + ": the two new PINs differ -> 6402"}},
        {"the change", {kUserPin, kNewPin, kNewPin}, kBoxSuccess, 3, {sent + " -> 9000"}},
    };
    for (const Step &step : steps) {
        const size_t before = card.KeypadLog().size();
        const size_t prompts = holder.Prompts().size();
        card.Keypad(step.keys);
        for (const std::string &key : step.keys)
            holder.Secret(key);
        const std::string box = holder.ChangeOnKeypad();
        EXPECT_EQ(holder.Prompts(), std::vector<std::string>(prompts + 1, text::kKeypadTitle))
            << step.what << ": one prompt for the one call";
        std::printf("%s, %s: box \"%s\"; tries left %d\n", kind.name, step.what, box.c_str(), card.TriesLeft());
        EXPECT_EQ(box, step.box) << step.what;
        EXPECT_EQ(LogSince(card, before), step.logged) << step.what << ": one command, no login before it";
        EXPECT_EQ(card.KeysLeft(), 0) << step.what;
        EXPECT_EQ(card.TriesLeft(), step.triesAfter) << step.what;
    }
    EXPECT_EQ(holder.Cancel(), 0);
    holder.ExpectNothingTypedInOutput();

    EXPECT_EQ(card.TriesLeft(true), 3) << "the PUK is untouched";
    EXPECT_EQ(card.Login(kNewPin), "ok");
    EXPECT_EQ(card.Login(kUserPin), "CKR_PIN_INCORRECT");
}

// On a pad token whose fields were typed, OpenSC sends the typed PINs: the
// reader builds no command, and the change is the typed one.
TEST_P(PadProgram, TypedPinsGoToTheCard)
{
    const PadKind &kind = GetParam();
    Card card("PadTyped", kUserPin, kPuk, kind.kind, CardReader::PinPad);
    ASSERT_FALSE(HasFailure());
    Holder holder(card);

    EXPECT_EQ(holder.Change("111111", kNewPin), PinWrongBox(nullptr));
    EXPECT_EQ(card.TriesLeft(), 2);
    EXPECT_EQ(holder.Change(kUserPin, kNewPin), kBoxSuccess);
    EXPECT_EQ(card.TriesLeft(), 3);
    // The module may turn to the keypad there too: the prompt says "if the
    // reader asks", during the login and during C_SetPIN.
    EXPECT_FALSE(holder.Prompts().empty());
    for (const std::string &title : holder.Prompts())
        EXPECT_EQ(title, text::kKeypadTitle);
    EXPECT_EQ(holder.Cancel(), 0);
    holder.ExpectNothingTypedInOutput();

    EXPECT_EQ(card.KeypadLog(), std::vector<std::string>()) << "the reader's keypad was never asked";
    EXPECT_EQ(card.Login(kNewPin), "ok");
}

// The unblock page with its fields empty: C_Login as SO with no PUK, then
// C_InitPIN with no PIN. OpenSC 0.23 refuses that C_InitPIN with
// CKR_ARGUMENTS_BAD in every unblock style that lets C_InitPIN unblock
// (init_pin_in_so_session, the program's setting) before the card or the
// keypad is asked for a new PIN: its RESET RETRY COUNTER is built without
// the reader, and the card drivers refuse it with no new PIN. On the
// OpenPGP card the Admin PIN is checked on the keypad first, on the PKCS#15
// card (no SO PIN) not even that. The holder is told to type the PINs into
// the fields, and the card is as it was; typed, the unblock goes through.
TEST_P(PadProgram, AnUnblockOnTheKeypadChangesNothing)
{
    const PadKind &kind = GetParam();
    Card card("PadUnblock", kUserPin, kPuk, kind.kind, CardReader::PinPad);
    ASSERT_FALSE(HasFailure());
    for (int i = 0; i < 3; ++i)
        card.Login("111111");
    ASSERT_EQ(card.TriesLeft(), 0) << "the PIN is blocked";
    Holder holder(card);

    card.Keypad({kPuk, kNewPin, kNewPin});
    for (const std::string &key : {kPuk, kNewPin})
        holder.Secret(key);
    const std::string box = holder.UnblockOnKeypad();
    std::printf("%s, unblock on the keypad: box \"%s\"; keypad: %s; tries left: PIN %d, PUK %d\n", kind.name,
                box.c_str(), LastOf(card.KeypadLog()).c_str(), card.TriesLeft(), card.TriesLeft(true));
    if (kind.kind == CardKind::OpenPgp || OpenScVersion().rfind("0.23", 0) == 0) {
        EXPECT_EQ(box, kBoxKeypadNoUnblock) << "OpenSC answers CKR_ARGUMENTS_BAD";
    } else {
        // Later OpenSC (Debian 13 and 14) refuses it on the PKCS#15 card
        // with another code, which the program tells as any unknown one;
        // what is checked below, that nothing was spent, holds all the same.
        EXPECT_TRUE(box == kBoxKeypadNoUnblock || box == kBoxCommunication) << box;
    }
    EXPECT_EQ(holder.Prompts(), std::vector<std::string>(2, text::kKeypadTitle)) << "at C_Login and at C_InitPIN";
    if (kind.kind == CardKind::OpenPgp) {
        EXPECT_EQ(card.KeypadLog(), std::vector<std::string>({"verify: apdu 00200083 -> 9000"}))
            << "the Admin PIN, on the keypad";
        EXPECT_EQ(card.KeysLeft(), 2);
    } else {
        EXPECT_EQ(card.KeypadLog(), std::vector<std::string>());
        EXPECT_EQ(card.KeysLeft(), 3);
    }
    EXPECT_EQ(card.TriesLeft(), 0) << "still blocked";
    EXPECT_EQ(card.TriesLeft(true), 3);
    EXPECT_EQ(card.Login(kUserPin), "CKR_PIN_LOCKED") << "no new PIN was set";

    // As the box says: the PUK and the new PIN typed into the fields. The
    // OpenPGP card gets them as typed; on the PKCS#15 card OpenSC turns to
    // the keypad all the same (ATypedUnblockAsksTheKeypad), which takes the
    // three keys still waiting there: the PUK, then the new PIN twice.
    const size_t before = card.KeypadLog().size();
    EXPECT_EQ(holder.Unblock(kPuk, kNewPin), kBoxSuccess);
    if (kind.kind == CardKind::OpenPgp) {
        EXPECT_EQ(LogSince(card, before), std::vector<std::string>()) << "the reader built nothing";
    } else {
        EXPECT_EQ(LogSince(card, before),
                  std::vector<std::string>({"modify (current, new, new again): apdu 002c0001 -> 9000"}));
        EXPECT_EQ(card.KeysLeft(), 0);
    }
    std::printf("%s, typed unblock: tries left: PIN %d, PUK %d\n", kind.name, card.TriesLeft(), card.TriesLeft(true));
    EXPECT_EQ(card.TriesLeft(), 3);
    EXPECT_EQ(card.TriesLeft(true), 3);
    EXPECT_EQ(holder.Cancel(), 0);
    holder.ExpectNothingTypedInOutput();

    EXPECT_EQ(card.Login(kNewPin), "ok");
    EXPECT_EQ(card.Login(kUserPin), "CKR_PIN_INCORRECT");
}

INSTANTIATE_TEST_SUITE_P(Kinds, PadProgram, testing::ValuesIn(kKinds), NameOf);

// The PKCS#15 card has no SO PIN: with init_pin_in_so_session OpenSC takes
// the typed PUK at the SO login, and at C_InitPIN turns to the keypad for
// the PUK and the new PIN twice anyway. What the keypad gives is what the
// card gets; the typed PUK and new PIN are not used.
TEST(PadPkcs15, ATypedUnblockAsksTheKeypad)
{
    Card card("PadP15Unblock", kUserPin, kPuk, CardKind::Pkcs15, CardReader::PinPad);
    ASSERT_FALSE(testing::Test::HasFailure());
    Holder holder(card);

    card.Keypad({"11112222", kOtherPin, kOtherPin});
    holder.Secret(kOtherPin);
    EXPECT_EQ(holder.Unblock(kPuk, kNewPin), PukWrongBox(nullptr)) << "the keypad's PUK was wrong";
    EXPECT_EQ(card.TriesLeft(true), 2);
    card.Keypad({kPuk, kOtherPin, kOtherPin});
    EXPECT_EQ(holder.Unblock(kPuk, kNewPin), kBoxSuccess);
    EXPECT_EQ(card.KeysLeft(), 0);
    EXPECT_EQ(card.TriesLeft(true), 3);
    EXPECT_EQ(card.KeypadLog(), std::vector<std::string>({"modify (current, new, new again): apdu 002c0001 -> 63c2",
                                                          "modify (current, new, new again): apdu 002c0001 -> 9000"}));
    EXPECT_EQ(holder.Cancel(), 0);
    holder.ExpectNothingTypedInOutput();

    EXPECT_EQ(card.Login(kOtherPin), "ok") << "the PIN typed on the keypad";
    EXPECT_EQ(card.Login(kNewPin), "CKR_PIN_INCORRECT") << "not the one typed in the field";
}

// With OpenSC's other unblock style, set_pin_in_unlogged_session, a C_SetPIN
// with nobody logged in is an unblock: the change page's keypad path then
// has the reader ask for the PUK, not the current PIN, and resets the PIN.
// A holder who types the current PIN, as the prompt says, spends a try of
// the PUK. The program cannot see the style: the manual pages and
// docs/keypad.md warn against it with a keypad reader.
TEST(PadPkcs15, UnloggedSetPinStyleMakesTheKeypadChangeAnUnblock)
{
    Card card("PadP15Style", kUserPin, kPuk, CardKind::Pkcs15, CardReader::PinPad);
    ASSERT_FALSE(testing::Test::HasFailure());
    const std::string conf = card.dir + "/opensc-unlogged.conf";
    std::string settings = ReadFile(card.dir + "/opensc.conf");
    for (size_t at; (at = settings.find("init_pin_in_so_session")) != std::string::npos;)
        settings.replace(at, 22, "set_pin_in_unlogged_session");
    WriteFile(conf, settings);
    Holder holder(card, {{"OPENSC_CONF", conf}});

    card.Keypad({kUserPin, kNewPin, kNewPin});
    holder.Secret(kUserPin);
    const std::string box = holder.ChangeOnKeypad();
    std::printf("pkcs15, unlogged style, the current PIN on the keypad: box \"%s\"; tries left: PIN %d, PUK %d\n",
                box.c_str(), card.TriesLeft(), card.TriesLeft(true));
    EXPECT_EQ(box, PinWrongBox(nullptr)) << "told of a wrong PIN, while a try of the PUK went";
    EXPECT_EQ(LastOf(card.KeypadLog()), "modify (current, new, new again): apdu 002c0001 -> 63c2")
        << "the current PIN went to the card as the PUK";
    EXPECT_EQ(card.TriesLeft(true), 2) << "a try of the PUK spent";
    EXPECT_EQ(card.TriesLeft(), 3);

    card.Keypad({kPuk, kNewPin, kNewPin});
    for (const std::string &key : {kPuk, kNewPin})
        holder.Secret(key);
    EXPECT_EQ(holder.ChangeOnKeypad(), kBoxSuccess);
    EXPECT_EQ(LastOf(card.KeypadLog()), "modify (current, new, new again): apdu 002c0001 -> 9000")
        << "RESET RETRY COUNTER, with the PUK";
    EXPECT_EQ(holder.Cancel(), 0);
    holder.ExpectNothingTypedInOutput();

    EXPECT_EQ(card.TriesLeft(true), 3);
    EXPECT_EQ(card.Login(kNewPin), "ok");
}

} // namespace
