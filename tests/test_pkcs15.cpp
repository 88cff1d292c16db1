// The built program on an emulated PKCS#15 card (tests/cards/pkcs15_card.py)
// behind pcscd, through OpenSC's onepin module: a user PIN and its PUK,
// three tries each, no SO PIN. OpenSC logs the SO in with any PUK and
// presents it to the card only at C_InitPIN, so a wrong or spent PUK is
// told by C_InitPIN's code. Each step is checked with pkcs11-tool; OpenSC
// cannot ask this card for its retry counters, so the tries left are read
// from the card's own memory. The change, lock and unblock sequence every
// kind shares is in test_cards.cpp; here is what this card alone does.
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

// A new PIN longer than the card's 8 is refused before any login, from the
// lengths the token gives: no try is spent, and the box tells the rule.
TEST(Pkcs15, ANewPinTooLongSpendsNoTry)
{
    Card card("P15Long", kUserPin, kPuk, CardKind::Pkcs15);
    ASSERT_FALSE(testing::Test::HasFailure());
    Holder holder(card);

    EXPECT_EQ(holder.Change(kUserPin, "Long9pin1"), PinInvalidBox(4, 8));
    EXPECT_EQ(card.TriesLeft(), 3);
    EXPECT_EQ(holder.Change(kUserPin, "Zx5new"), kBoxSuccess);
    EXPECT_EQ(card.TriesLeft(), 3);
    EXPECT_EQ(holder.Cancel(), 0);
    holder.ExpectNothingTypedInOutput();

    EXPECT_EQ(card.Login("Zx5new"), "ok");
}

// What sets this card apart, seen from pkcs11-tool alone: the SO login takes
// any PUK, and the PUK is checked when C_InitPIN presents it to the card.
TEST(Pkcs15, TheCardChecksThePukAtInitPin)
{
    Card card("P15InitPin", kUserPin, kPuk, CardKind::Pkcs15);
    ASSERT_FALSE(testing::Test::HasFailure());

    EXPECT_EQ(card.Login("Bad0puk1", true), "ok") << "OpenSC's SO login takes any PUK";
    EXPECT_EQ(card.TriesLeft(true), 3) << "and presents none";
    EXPECT_EQ(PkcsToolUnblock(card, "Bad0puk1", "Nw7pin"), "CKR_PIN_INCORRECT");
    EXPECT_EQ(card.TriesLeft(true), 2);
    EXPECT_EQ(card.Login(kUserPin), "ok") << "no new PIN was set";
    EXPECT_EQ(PkcsToolUnblock(card, kPuk, "Nw7pin"), "ok");
    EXPECT_EQ(card.TriesLeft(true), 3);
    EXPECT_EQ(card.Login("Nw7pin"), "ok");

    // Three wrong PUKs spend it; the third is still "incorrect" (63C0), and
    // from then on the right PUK is refused as locked, at C_InitPIN only.
    const char *wrong[] = {"Bad0puk2", "Bad0puk3", "Bad0puk4"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(PkcsToolUnblock(card, wrong[i], "Nw8pin"), "CKR_PIN_INCORRECT") << "try " << i + 1;
        EXPECT_EQ(card.TriesLeft(true), 2 - i) << "after try " << i + 1;
    }
    EXPECT_EQ(PkcsToolUnblock(card, kPuk, "Nw8pin"), "CKR_PIN_LOCKED");
    EXPECT_EQ(card.Login(kPuk, true), "ok") << "the SO login still takes it";
    EXPECT_EQ(card.Login("Nw7pin"), "ok") << "no new PIN was set";
}

} // namespace
