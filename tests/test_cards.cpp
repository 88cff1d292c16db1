// The sequence every card kind goes through, typed by keyboard into the
// built program: a change, wrong current PINs up to the lock, an unblock
// with the PUK, wrong PUKs up to the lock. The kinds differ only in the
// data below. After each step pkcs11-tool, a client independent of the
// program, says what the card holds: the token flags tell failed tries
// without a login (a login would reset the count), the TPM's own lockout
// counter where it keeps one, and the PKCS#15 card's own memory (card.sh
// tries), as OpenSC cannot ask that card. What only one kind does (the TPM's shared
// lockout, SoftHSM2 never locking, SoftHSM2's second token) is tested in
// that kind's own file.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "card.h"
#include "holder.h"

namespace {

// PINs unlikely to turn up in any output by chance, and of lengths every
// kind takes: opencryptoki and the PKCS#15 card 4..8, the OpenPGP card 6..
// for the PIN and 8.. for the Admin PIN.
const std::string kUserPin = "Kq8old";
const std::string kPuk = "Puk9so12";

// The boxes of a new PIN the token's lengths refuse.
const std::string kRule4To8 = PinInvalidBox(4, 8);
const std::string kRule6To127 = PinInvalidBox(6, 127);

struct Kind {
    const char *name;
    CardKind kind;
    // Failed tries as the card shows them after 0, 1, 2 and 3 of them, for
    // the user PIN and for the PUK (the SO PIN). The token flags have
    // "count low", "final try" and "locked"; a kind may leave some out.
    int userShown[4];
    int soShown[4];
    // The line of tries left each of three wrong PINs, and PUKs, is told
    // (null: none), from the same flags.
    const char *pinTries[3];
    const char *pukTries[3];
    bool triesFromCard;  // the counts come from the card's memory, not the flags
    bool lockoutCounter; // the TPM's count of failures is read as well
    bool locks;          // three wrong PINs, or PUKs, lock them
    // Kinds that lock: a new PIN the token's lengths refuse in an unblock,
    // and the box that refusal gets.
    const char *refusedNewPin;
    const std::string *refusedNewPinBox;
    // pkcs11-tool's SO login with the right PUK once it is spent.
    const char *spentPukLogin;
    // The new PIN's lengths the token gives (0: not tested here).
    unsigned long minLen, maxLen;
};

void PrintTo(const Kind &kind, std::ostream *os)
{
    *os << kind.name;
}

const char *const kLow = text::kTriesLow;
const char *const kFinalPin = text::kTriesFinalPin;
const char *const kFinalPuk = text::kTriesFinalPuk;
const char *const kLockedPin = text::kTriesLockedPin;
const char *const kLockedPuk = text::kTriesLockedPuk;

const Kind kKinds[] = {
    // Kinds that never lock here use userShown[1] and pinTries[0] only.
    // SoftHSM2 says "count low" after any wrong try.
    {"softhsm", CardKind::SoftHsm, {0, 1, 0, 0}, {0, 0, 0, 0}, {kLow}, {}, false, false, false, nullptr, nullptr,
     nullptr, 4, 255},
    // The locking try itself is told "incorrect" with the flag "locked",
    // which its box tells.
    {"opencryptoki", CardKind::OpenCryptoki, {0, 1, 2, 3}, {0, 1, 2, 3}, {kLow, kFinalPin, kLockedPin},
     {kLow, kFinalPuk, kLockedPuk}, false, false, true, "Long9pin1", &kRule4To8, "CKR_PIN_LOCKED", 4, 8},
    {"tpm", CardKind::Tpm, {0, 0, 0, 0}, {0, 0, 0, 0}, {}, {}, false, true, false, nullptr, nullptr, nullptr, 0, 0},
    // OpenSC shows no "count low" for the OpenPGP card, and no SO flags. It
    // checks no length in C_InitPIN, but the token gives the card's lengths
    // (6 to 127), which the program checks before the PUK is presented.
    {"openpgp", CardKind::OpenPgp, {0, 0, 2, 3}, {0, 0, 0, 0}, {nullptr, kFinalPin, kLockedPin}, {}, false, false, true,
     "Sh0rt", &kRule6To127, "CKR_PIN_LOCKED", 6, 127},
    // The PKCS#15 card answers the locking try 63C0, still "incorrect" to
    // OpenSC, which sets "final try" after the second but no "count low"
    // and no SO flags. Its SO login takes any PUK, spent or not, and the
    // card checks the PUK at C_InitPIN: the wrong-PUK boxes are C_InitPIN's.
    {"pkcs15", CardKind::Pkcs15, {0, 1, 2, 3}, {0, 1, 2, 3}, {nullptr, kFinalPin, kLockedPin}, {}, true, false, true,
     "Long9pin1", &kRule4To8, "ok", 4, 8},
};

std::vector<Kind> Locking()
{
    std::vector<Kind> kinds;
    for (const Kind &kind : kKinds)
        if (kind.locks)
            kinds.push_back(kind);
    return kinds;
}

// Failed tries since the last good login, as the card shows them for `who`
// ("user PIN" or "SO PIN"): its token flags, or its own memory.
int Failures(const Kind &kind, const Card &card, const std::string &who)
{
    if (kind.triesFromCard)
        return 3 - card.TriesLeft(who == "SO PIN");
    return card.FailuresInFlags(who);
}

int UserFailures(const Kind &kind, const Card &card)
{
    return Failures(kind, card, "user PIN");
}

int SoFailures(const Kind &kind, const Card &card)
{
    return Failures(kind, card, "SO PIN");
}

// What the card says of itself after a step, for the log: its flags, and
// the PKCS#15 card's own counts.
void Tell(const Kind &kind, const Card &card, const std::string &step, const std::string &box)
{
    std::string counts;
    if (kind.triesFromCard)
        counts = "; tries left: PIN " + std::to_string(card.TriesLeft()) + ", PUK " + std::to_string(card.TriesLeft(true));
    std::printf("%s, %s: box \"%s\"; flags: %s%s\n", kind.name, step.c_str(), box.c_str(), card.Flags().c_str(),
                counts.c_str());
}

class CardKinds : public testing::TestWithParam<Kind> {};
class LockingCardKinds : public testing::TestWithParam<Kind> {};

TEST_P(CardKinds, ChangesThePin)
{
    const Kind &kind = GetParam();
    Card card("Change", kUserPin, kPuk, kind.kind);
    ASSERT_FALSE(HasFailure());
    Holder holder(card);

    EXPECT_EQ(holder.Change(kUserPin, "Zx5new"), kBoxSuccess);
    EXPECT_EQ(UserFailures(kind, card), 0) << card.Flags();
    if (kind.lockoutCounter) {
        EXPECT_EQ(card.LockoutCount(), 0);
    }

    EXPECT_EQ(holder.Change("Wr0ngpw", "Yy6other"), PinWrongBox(kind.pinTries[0]))
        << "the old PIN is no longer the current one";
    EXPECT_EQ(UserFailures(kind, card), kind.userShown[1]) << card.Flags();
    if (kind.lockoutCounter) {
        EXPECT_EQ(card.LockoutCount(), 1);
    }
    EXPECT_EQ(holder.Cancel(), 0);
    holder.ExpectNothingTypedInOutput();

    EXPECT_EQ(card.Login("Zx5new"), "ok") << "a wrong current PIN changes nothing";
    EXPECT_EQ(card.Login(kUserPin), "CKR_PIN_INCORRECT");
    EXPECT_EQ(card.Login(kPuk, true), "ok") << "the PUK is unchanged";
    if (kind.lockoutCounter) {
        EXPECT_EQ(card.LockoutCount(), 2) << "pkcs11-tool's wrong login counts too";
    }
}

TEST_P(LockingCardKinds, WrongPinsLockThenThePukUnblocks)
{
    const Kind &kind = GetParam();
    Card card("Lock", kUserPin, kPuk, kind.kind);
    ASSERT_FALSE(HasFailure());
    Holder holder(card);

    const std::string wrong[] = {"Wr0ng1", "Wr0ng2", "Wr0ng3"};
    for (int i = 0; i < 3; ++i) {
        const std::string box = holder.Change(wrong[i], "Zx5new");
        Tell(kind, card, "wrong PIN " + std::to_string(i + 1), box);
        EXPECT_EQ(box, PinWrongBox(kind.pinTries[i])) << "try " << i + 1;
        EXPECT_EQ(UserFailures(kind, card), kind.userShown[i + 1]) << "after try " << i + 1 << ": " << card.Flags();
    }
    EXPECT_EQ(holder.Change(kUserPin, "Zx5new"), kBoxPinLocked) << "the right PIN, on a locked card";
    EXPECT_EQ(UserFailures(kind, card), 3);
    EXPECT_EQ(card.Login(kUserPin), "CKR_PIN_LOCKED");

    // The token's lengths refuse the new PIN before the SO logs in: the lock stays.
    EXPECT_EQ(holder.Unblock(kPuk, kind.refusedNewPin), *kind.refusedNewPinBox);
    EXPECT_EQ(UserFailures(kind, card), 3);
    EXPECT_EQ(SoFailures(kind, card), 0);

    EXPECT_EQ(holder.Unblock(kPuk, "Nw7pin"), kBoxSuccess);
    EXPECT_EQ(UserFailures(kind, card), 0) << card.Flags();
    EXPECT_EQ(holder.Change("Nw7pin", "Fin4pin"), kBoxSuccess) << "the PIN set by the unblock works";
    EXPECT_EQ(UserFailures(kind, card), 0);
    EXPECT_EQ(holder.Cancel(), 0);
    holder.ExpectNothingTypedInOutput();

    EXPECT_EQ(card.Login("Fin4pin"), "ok");
    EXPECT_EQ(SoFailures(kind, card), 0) << "the PUK itself is untouched";
    EXPECT_EQ(card.Login(kPuk, true), "ok") << "the PUK itself is unchanged";
}

TEST_P(LockingCardKinds, WrongPuksLockThePuk)
{
    const Kind &kind = GetParam();
    Card card("Puk", kUserPin, kPuk, kind.kind);
    ASSERT_FALSE(HasFailure());
    Holder holder(card);

    const std::string wrong[] = {"Bad0puk1", "Bad0puk2", "Bad0puk3"};
    for (int i = 0; i < 3; ++i) {
        const std::string box = holder.Unblock(wrong[i], "Nw7pin");
        Tell(kind, card, "wrong PUK " + std::to_string(i + 1), box);
        EXPECT_EQ(box, PukWrongBox(kind.pukTries[i])) << "try " << i + 1;
        EXPECT_EQ(SoFailures(kind, card), kind.soShown[i + 1]) << "after try " << i + 1 << ": " << card.Flags();
        EXPECT_EQ(UserFailures(kind, card), 0) << "the user PIN is not touched";
    }
    EXPECT_EQ(holder.Unblock(kPuk, "Nw7pin"), kBoxPukLocked) << "the right PUK, once locked";
    EXPECT_EQ(SoFailures(kind, card), kind.soShown[3]);
    EXPECT_EQ(UserFailures(kind, card), 0);
    EXPECT_EQ(holder.Cancel(), 0);
    holder.ExpectNothingTypedInOutput();

    EXPECT_EQ(card.Login(kPuk, true), kind.spentPukLogin);
    EXPECT_EQ(card.Login(kUserPin), "ok") << "no new PIN was set";
}

// A new PIN one byte outside the lengths the token gives is refused before
// any login, on both pages: typed after a wrong PIN or PUK, which a login
// would have spent, it leaves the card's counters as they were.
class LengthCardKinds : public testing::TestWithParam<Kind> {};

TEST_P(LengthCardKinds, ANewPinOutsideTheLengthsSpendsNothing)
{
    const Kind &kind = GetParam();
    Card card("Length", kUserPin, kPuk, kind.kind);
    ASSERT_FALSE(HasFailure());
    Holder holder(card);

    const std::string rule = PinInvalidBox(kind.minLen, kind.maxLen);
    const std::string tooShort(kind.minLen - 1, '7');
    const std::string tooLong(kind.maxLen + 1, '8');
    const std::string boxes[] = {holder.Change("Wr0ngpw", tooShort), holder.Change("Wr0ngpw", tooLong),
                                 holder.Unblock("Bad0puk1", tooShort)};
    Tell(kind, card, "wrong PIN and PUK with new PINs of " + std::to_string(tooShort.size()) + " and " +
                         std::to_string(tooLong.size()) + " bytes",
         boxes[0]);
    for (const std::string &box : boxes)
        EXPECT_EQ(box, rule);
    EXPECT_EQ(UserFailures(kind, card), 0) << card.Flags();
    EXPECT_EQ(SoFailures(kind, card), 0) << card.Flags();
    // The shortest is taken. (A too long PIN is typed on one page only: up
    // to 256 keys, twice, and the check is the same on both.)
    const std::string shortest(kind.minLen, '5');
    EXPECT_EQ(holder.Change(kUserPin, shortest), kBoxSuccess);
    EXPECT_EQ(holder.Cancel(), 0);
    holder.ExpectNothingTypedInOutput();

    EXPECT_EQ(card.Login(shortest), "ok");
    EXPECT_EQ(card.Login(kPuk, true), "ok") << "the PUK is unchanged";
}

std::vector<Kind> WithLengths()
{
    std::vector<Kind> kinds;
    for (const Kind &kind : kKinds)
        if (kind.minLen > 0)
            kinds.push_back(kind);
    return kinds;
}

std::string NameOf(const testing::TestParamInfo<Kind> &info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Kinds, CardKinds, testing::ValuesIn(kKinds), NameOf);
INSTANTIATE_TEST_SUITE_P(Kinds, LockingCardKinds, testing::ValuesIn(Locking()), NameOf);
INSTANTIATE_TEST_SUITE_P(Kinds, LengthCardKinds, testing::ValuesIn(WithLengths()), NameOf);

// Without the unblock block in OpenSC's configuration, as OpenSC comes, the
// module refuses an SO session's C_InitPIN: the SO logs in with the right
// PUK, and the unblock page says what docs/opensc.md says it says.
class OpenScCardKinds : public testing::TestWithParam<Kind> {};

TEST_P(OpenScCardKinds, StockSettingsCannotUnblock)
{
    const Kind &kind = GetParam();
    Card card("Stock", kUserPin, kPuk, kind.kind);
    ASSERT_FALSE(HasFailure());
    ASSERT_FALSE(card.openscStockConf.empty());
    Holder holder(card, {{"OPENSC_CONF", card.openscStockConf}});

    EXPECT_EQ(holder.Unblock(kPuk, "Nw7pin"), kBoxCommunication);
    EXPECT_EQ(UserFailures(kind, card), 0);
    EXPECT_EQ(holder.Change(kUserPin, "Zx5new"), kBoxSuccess) << "a change needs no setting";
    EXPECT_EQ(holder.Cancel(), 0);
    holder.ExpectNothingTypedInOutput();

    EXPECT_EQ(card.Login("Zx5new"), "ok");
    EXPECT_EQ(card.Login("Nw7pin"), "CKR_PIN_INCORRECT");
    EXPECT_EQ(card.Login(kPuk, true), "ok");
}

std::vector<Kind> OpenSc()
{
    std::vector<Kind> kinds;
    for (const Kind &kind : kKinds)
        if (kind.kind == CardKind::OpenPgp || kind.kind == CardKind::Pkcs15)
            kinds.push_back(kind);
    return kinds;
}

INSTANTIATE_TEST_SUITE_P(Kinds, OpenScCardKinds, testing::ValuesIn(OpenSc()), NameOf);

} // namespace
