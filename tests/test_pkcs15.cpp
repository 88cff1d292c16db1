// The built program on an emulated PKCS#15 card (tests/cards/pkcs15_card.py)
// behind pcscd, through OpenSC's onepin module: a user PIN and its PUK,
// three tries each, no SO PIN. OpenSC logs the SO in with any PUK and
// presents it to the card only at C_InitPIN, so a wrong or spent PUK is
// told by C_InitPIN's code. Each step is checked with pkcs11-tool; OpenSC
// cannot ask this card for its retry counters, so the tries left are read
// from the card's own memory.
#include <gtest/gtest.h>

#include <string>

#include "card.h"
#include "holder.h"
#include "process.h"

namespace {

// The card takes PINs and PUKs of 4 to 8 characters.
const std::string kUserPin = "Kq8old";
const std::string kPuk = "Puk9so12";

// An unblock by pkcs11-tool, the way the program does it (SO login with the
// PUK, then C_InitPIN): "ok" or the code that refused it.
std::string PkcsToolUnblock(const Card &card, const std::string &puk, const std::string &newPin)
{
    ProcessResult r = RunProcess(card.Exec({"pkcs11-tool", "--module", card.module, "--login", "--login-type", "so",
                                            "--so-pin", puk, "--init-pin", "--new-pin", newPin}),
                                 {}, "", 60);
    if (r.status == 0)
        return "ok";
    const std::string all = r.out + r.err;
    const size_t at = all.find("rv = CKR_");
    if (at == std::string::npos) {
        ADD_FAILURE() << "pkcs11-tool --init-pin: " << all;
        return "broken";
    }
    return all.substr(at + 5, all.find_first_of(" \n", at + 5) - at - 5);
}

TEST(Pkcs15, ChangesThePin)
{
    Card card("P15Change", kUserPin, kPuk, CardKind::Pkcs15);
    ASSERT_FALSE(testing::Test::HasFailure());
    Holder holder(card);

    // OpenSC refuses a new PIN longer than the card's 8 before the card
    // sees it: "wrong PIN" to the holder, and no try spent.
    EXPECT_EQ(holder.Change(kUserPin, "Long9pin1"), kBoxPinWrong);
    EXPECT_EQ(card.TriesLeft(), 3);
    EXPECT_EQ(holder.Change(kUserPin, "Zx5new"), kBoxSuccess);
    EXPECT_EQ(card.TriesLeft(), 3);
    EXPECT_EQ(holder.Cancel(), 0);
    holder.ExpectNothingTypedInOutput();

    EXPECT_EQ(card.Login("Zx5new"), "ok");
    EXPECT_EQ(card.Login(kUserPin), "CKR_PIN_INCORRECT");
    EXPECT_EQ(card.TriesLeft(), 2) << "pkcs11-tool's wrong login counts too";
}

TEST(Pkcs15, WrongPinsLockThenThePukUnblocks)
{
    Card card("P15Lock", kUserPin, kPuk, CardKind::Pkcs15);
    ASSERT_FALSE(testing::Test::HasFailure());
    Holder holder(card);

    // The card answers the locking try 63C0, which OpenSC still calls an
    // incorrect PIN: the holder hears "wrong" three times, then "locked".
    const std::string wrong[] = {"Wr0ng1", "Wr0ng2", "Wr0ng3"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(holder.Change(wrong[i], "Zx5new"), kBoxPinWrong) << "try " << i + 1;
        EXPECT_EQ(card.TriesLeft(), 2 - i) << "after try " << i + 1;
    }
    EXPECT_EQ(holder.Change(kUserPin, "Zx5new"), kBoxPinLocked) << "the right PIN, on a locked card";
    EXPECT_EQ(card.TriesLeft(), 0);
    EXPECT_EQ(card.Login(kUserPin), "CKR_PIN_LOCKED");

    // A new PIN of 9 characters is refused by OpenSC at C_InitPIN: the PUK
    // is not presented, the lock stays.
    EXPECT_EQ(holder.Unblock(kPuk, "Long9pin1"), kBoxPinInvalid);
    EXPECT_EQ(card.TriesLeft(), 0);
    EXPECT_EQ(card.TriesLeft(true), 3);

    EXPECT_EQ(holder.Unblock(kPuk, "Nw7pin"), kBoxSuccess);
    EXPECT_EQ(card.TriesLeft(), 3);
    EXPECT_EQ(card.Login("Nw7pin"), "ok");
    EXPECT_EQ(holder.Change("Nw7pin", "Fin4pin"), kBoxSuccess) << "the PIN set by the unblock works";
    EXPECT_EQ(holder.Cancel(), 0);
    holder.ExpectNothingTypedInOutput();

    EXPECT_EQ(card.Login("Fin4pin"), "ok");
    EXPECT_EQ(PkcsToolUnblock(card, kPuk, "Nw8pin"), "ok") << "the PUK itself is unchanged";
    EXPECT_EQ(card.Login("Nw8pin"), "ok");
}

// The boxes of a wrong and of a spent PUK are C_InitPIN's: CKR_PIN_INCORRECT
// and CKR_PIN_LOCKED there say "Puk errato..." and "Puk bloccato.".
TEST(Pkcs15, WrongPuksLockThePuk)
{
    Card card("P15Puk", kUserPin, kPuk, CardKind::Pkcs15);
    ASSERT_FALSE(testing::Test::HasFailure());
    Holder holder(card);

    const std::string wrong[] = {"Bad0puk1", "Bad0puk2", "Bad0puk3"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(holder.Unblock(wrong[i], "Nw7pin"), kBoxPukWrong) << "try " << i + 1;
        EXPECT_EQ(card.TriesLeft(true), 2 - i) << "after try " << i + 1;
        EXPECT_EQ(card.Login(kUserPin), "ok") << "no new PIN was set, after try " << i + 1;
    }
    EXPECT_EQ(holder.Unblock(kPuk, "Nw7pin"), kBoxPukLocked) << "the right PUK, once spent";
    EXPECT_EQ(card.TriesLeft(true), 0);
    EXPECT_EQ(card.TriesLeft(), 3) << "the user PIN is not touched";
    EXPECT_EQ(holder.Cancel(), 0);
    holder.ExpectNothingTypedInOutput();

    EXPECT_EQ(card.Login(kPuk, true), "ok") << "OpenSC's SO login takes any PUK";
    EXPECT_EQ(PkcsToolUnblock(card, kPuk, "Nw7pin"), "CKR_PIN_LOCKED");
    EXPECT_EQ(card.Login(kUserPin), "ok");
}

} // namespace
