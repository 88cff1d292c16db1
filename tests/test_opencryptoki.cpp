// The built program on opencryptoki's soft token, a module that locks a PIN
// after three wrong tries. Each step is checked with pkcs11-tool: the token
// flags tell the failure count without a login (a login would reset it).
#include <gtest/gtest.h>

#include <string>

#include "card.h"
#include "holder.h"

namespace {

// The soft token takes PINs of 4 to 8 characters.
const std::string kUserPin = "Kq8old";
const std::string kPuk = "Puk9so12";

// Failed tries since the last good login, as the token's flags show them
// for `who` ("user PIN" or "SO PIN").
int Failures(const Card &card, const std::string &who)
{
    const std::string flags = card.Flags();
    if (flags.find(who + " locked") != std::string::npos)
        return 3;
    if (flags.find("final " + who + " try") != std::string::npos)
        return 2;
    if (flags.find(who + " count low") != std::string::npos)
        return 1;
    return 0;
}

int UserFailures(const Card &card)
{
    return Failures(card, "user PIN");
}

int SoFailures(const Card &card)
{
    return Failures(card, "SO PIN");
}

TEST(OpenCryptoki, ChangesThePin)
{
    Card card("OckChange", kUserPin, kPuk, CardKind::OpenCryptoki);
    ASSERT_FALSE(testing::Test::HasFailure());
    Holder holder(card);

    EXPECT_EQ(holder.Change(kUserPin, "Zx5new"), kBoxSuccess);
    EXPECT_EQ(UserFailures(card), 0);
    EXPECT_EQ(holder.Cancel(), 0);
    holder.ExpectNothingTypedInOutput();

    EXPECT_EQ(card.Login("Zx5new"), "ok");
    EXPECT_EQ(card.Login(kUserPin), "CKR_PIN_INCORRECT");
}

TEST(OpenCryptoki, WrongPinsLockThenThePukUnblocks)
{
    Card card("OckLock", kUserPin, kPuk, CardKind::OpenCryptoki);
    ASSERT_FALSE(testing::Test::HasFailure());
    Holder holder(card);

    // The third wrong PIN is still "wrong" to the holder; only the token's
    // flag says it is now locked.
    const std::string wrong[] = {"Wr0ng1", "Wr0ng2", "Wr0ng3"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(holder.Change(wrong[i], "Zx5new"), kBoxPinWrong) << "try " << i + 1;
        EXPECT_EQ(UserFailures(card), i + 1) << "after try " << i + 1 << ": " << card.Flags();
    }
    EXPECT_EQ(holder.Change(kUserPin, "Zx5new"), kBoxPinLocked) << "the right PIN, on a locked card";
    EXPECT_EQ(UserFailures(card), 3);
    EXPECT_EQ(card.Login(kUserPin), "CKR_PIN_LOCKED");

    // The SO logs in, but the module refuses a new PIN of 9 characters: the
    // lock stays.
    EXPECT_EQ(holder.Unblock(kPuk, "Long9pin1"), kBoxPinInvalid);
    EXPECT_EQ(UserFailures(card), 3);

    EXPECT_EQ(holder.Unblock(kPuk, "Nw7pin"), kBoxSuccess);
    EXPECT_EQ(UserFailures(card), 0) << card.Flags();
    EXPECT_EQ(holder.Change("Nw7pin", "Fin4pin"), kBoxSuccess) << "the PIN set by the unblock works";
    EXPECT_EQ(UserFailures(card), 0);
    EXPECT_EQ(holder.Cancel(), 0);
    holder.ExpectNothingTypedInOutput();

    EXPECT_EQ(card.Login("Fin4pin"), "ok");
    EXPECT_EQ(card.Login(kPuk, true), "ok") << "the PUK itself is unchanged";
}

TEST(OpenCryptoki, WrongPuksLockThePuk)
{
    Card card("OckPuk", kUserPin, kPuk, CardKind::OpenCryptoki);
    ASSERT_FALSE(testing::Test::HasFailure());
    Holder holder(card);

    const std::string wrong[] = {"Bad0puk1", "Bad0puk2", "Bad0puk3"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(holder.Unblock(wrong[i], "Nw7pin"), kBoxPukWrong) << "try " << i + 1;
        EXPECT_EQ(SoFailures(card), i + 1) << "after try " << i + 1 << ": " << card.Flags();
    }
    EXPECT_EQ(holder.Unblock(kPuk, "Nw7pin"), kBoxPukLocked) << "the right PUK, once locked";
    EXPECT_EQ(SoFailures(card), 3);
    EXPECT_EQ(UserFailures(card), 0) << "the user PIN is not touched";
    EXPECT_EQ(holder.Cancel(), 0);
    holder.ExpectNothingTypedInOutput();

    EXPECT_EQ(card.Login(kPuk, true), "CKR_PIN_LOCKED");
    EXPECT_EQ(card.Login(kUserPin), "ok") << "no new PIN was set";
}

} // namespace
