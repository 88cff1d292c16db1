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

struct Kind {
    const char *name;
    CardKind kind;
    // Failed tries as the card shows them after 0, 1, 2 and 3 of them, for
    // the user PIN and for the PUK (the SO PIN). The token flags have
    // "count low", "final try" and "locked"; a kind may leave some out.
    int userShown[4];
    int soShown[4];
    bool triesFromCard;  // the counts come from the card's memory, not the flags
    bool lockoutCounter; // the TPM's count of failures is read as well
    bool locks;          // three wrong PINs, or PUKs, lock them
    // Kinds that lock: the box of the try that locks, a new PIN the card
    // refuses (its lengths) in an unblock, and the box that refusal gets.
    const std::string *lockingPinBox;
    const std::string *lockingPukBox;
    const char *refusedNewPin;
    const std::string *refusedNewPinBox;
    // pkcs11-tool's SO login with the right PUK once it is spent.
    const char *spentPukLogin;
};

void PrintTo(const Kind &kind, std::ostream *os)
{
    *os << kind.name;
}

const Kind kKinds[] = {
    // Kinds that never lock here use userShown[1] only.
    {"softhsm", CardKind::SoftHsm, {0, 1, 0, 0}, {0, 0, 0, 0}, false, false, false, nullptr, nullptr, nullptr, nullptr,
     nullptr},
    {"opencryptoki", CardKind::OpenCryptoki, {0, 1, 2, 3}, {0, 1, 2, 3}, false, false, true, &kBoxPinWrong,
     &kBoxPukWrong, "Long9pin1", &kBoxPinInvalid, "CKR_PIN_LOCKED"},
    {"tpm", CardKind::Tpm, {0, 0, 0, 0}, {0, 0, 0, 0}, false, true, false, nullptr, nullptr, nullptr, nullptr, nullptr},
    // OpenSC shows no "count low" for the OpenPGP card, and no SO flags. It
    // checks no length in C_InitPIN: the card's "wrong data" for a short
    // PIN comes back as CKR_DATA_INVALID.
    {"openpgp", CardKind::OpenPgp, {0, 0, 2, 3}, {0, 0, 0, 0}, false, false, true, &kBoxPinWrong, &kBoxPukWrong,
     "Sh0rt", &kBoxCommunication, "CKR_PIN_LOCKED"},
    // The PKCS#15 card answers the locking try 63C0, still "incorrect" to
    // OpenSC. OpenSC checks a new PIN's length at C_InitPIN before the PUK
    // goes to the card; its SO login takes any PUK, spent or not, and the
    // card checks the PUK at C_InitPIN: the wrong-PUK boxes are C_InitPIN's.
    {"pkcs15", CardKind::Pkcs15, {0, 1, 2, 3}, {0, 1, 2, 3}, true, false, true, &kBoxPinWrong, &kBoxPukWrong,
     "Long9pin1", &kBoxPinInvalid, "ok"},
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

    EXPECT_EQ(holder.Change("Wr0ngpw", "Yy6other"), kBoxPinWrong) << "the old PIN is no longer the current one";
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
        EXPECT_EQ(holder.Change(wrong[i], "Zx5new"), i < 2 ? kBoxPinWrong : *kind.lockingPinBox) << "try " << i + 1;
        EXPECT_EQ(UserFailures(kind, card), kind.userShown[i + 1]) << "after try " << i + 1 << ": " << card.Flags();
    }
    EXPECT_EQ(holder.Change(kUserPin, "Zx5new"), kBoxPinLocked) << "the right PIN, on a locked card";
    EXPECT_EQ(UserFailures(kind, card), 3);
    EXPECT_EQ(card.Login(kUserPin), "CKR_PIN_LOCKED");

    // The SO logs in, but the card refuses the new PIN's length: the lock stays.
    EXPECT_EQ(holder.Unblock(kPuk, kind.refusedNewPin), *kind.refusedNewPinBox);
    EXPECT_EQ(UserFailures(kind, card), 3);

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
        EXPECT_EQ(holder.Unblock(wrong[i], "Nw7pin"), i < 2 ? kBoxPukWrong : *kind.lockingPukBox) << "try " << i + 1;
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

std::string NameOf(const testing::TestParamInfo<Kind> &info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Kinds, CardKinds, testing::ValuesIn(kKinds), NameOf);
INSTANTIATE_TEST_SUITE_P(Kinds, LockingCardKinds, testing::ValuesIn(Locking()), NameOf);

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
