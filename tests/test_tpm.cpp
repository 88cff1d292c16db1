// The built program on tpm2-pkcs11 over a software TPM. The TPM's
// dictionary-attack lockout counts the user's and the SO's failed logins
// together, and a good login does not bring the count down: three failures
// of either kind lock both. The count is read from the TPM itself after
// each step, the logins checked with pkcs11-tool. The change the TPM shares
// with every kind is in test_cards.cpp.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "card.h"
#include "holder.h"

namespace {

const std::string kUserPin = "Kq8old";
const std::string kPuk = "Puk9so12";

struct ThirdFailure {
    const char *name;
    bool puk; // a wrong PUK rather than a wrong PIN
};

void PrintTo(const ThirdFailure &failure, std::ostream *os)
{
    *os << failure.name;
}

class TpmSharedLockout : public testing::TestWithParam<ThirdFailure> {};

TEST_P(TpmSharedLockout, LocksPinAndPukUntilCleared)
{
    Card card("TpmLockout", kUserPin, kPuk, CardKind::Tpm);
    ASSERT_FALSE(HasFailure());
    Holder holder(card);

    EXPECT_EQ(holder.Change("Wr0ng1", "Zx5new"), kBoxPinWrong);
    EXPECT_EQ(card.LockoutCount(), 1);
    EXPECT_EQ(holder.Change("Wr0ng2", "Zx5new"), kBoxPinWrong);
    EXPECT_EQ(card.LockoutCount(), 2);

    EXPECT_EQ(holder.Unblock(kPuk, "Nw7pin"), kBoxSuccess) << "two failures: the SO still logs in";
    EXPECT_EQ(card.LockoutCount(), 2) << "a good login leaves the count";
    EXPECT_EQ(card.Login("Nw7pin"), "ok") << "the new PIN works";
    EXPECT_EQ(card.LockoutCount(), 2);

    if (GetParam().puk)
        EXPECT_EQ(holder.Unblock("Bad0puk", "Zx5new"), kBoxPukWrong);
    else
        EXPECT_EQ(holder.Change("Wr0ng3", "Zx5new"), kBoxPinWrong);
    EXPECT_EQ(card.LockoutCount(), 3);

    EXPECT_EQ(holder.Change("Nw7pin", "Zx5new"), kBoxPinLocked) << "the right PIN";
    EXPECT_EQ(holder.Unblock(kPuk, "Zx5new"), kBoxPukLocked) << "the right PUK";
    EXPECT_EQ(card.Login("Nw7pin"), "CKR_PIN_LOCKED");
    EXPECT_EQ(card.Login(kPuk, true), "CKR_PIN_LOCKED");
    EXPECT_EQ(card.LockoutCount(), 3);

    card.ClearLockout();
    EXPECT_EQ(card.LockoutCount(), 0);
    EXPECT_EQ(holder.Unblock(kPuk, "Af9ter"), kBoxSuccess) << "once cleared, the unblock works again";
    EXPECT_EQ(card.LockoutCount(), 0);
    EXPECT_EQ(holder.Cancel(), 0);
    holder.ExpectNothingTypedInOutput();

    EXPECT_EQ(card.Login("Af9ter"), "ok");
    EXPECT_EQ(card.Login("Nw7pin"), "CKR_PIN_INCORRECT");
}

INSTANTIATE_TEST_SUITE_P(ByKind, TpmSharedLockout,
                         testing::Values(ThirdFailure{"WrongPin", false}, ThirdFailure{"WrongPuk", true}),
                         [](const testing::TestParamInfo<ThirdFailure> &info) { return info.param.name; });

} // namespace
