// A card gives a holder three tries. A holder who presses Return again and
// again after a refused PIN or PUK must spend one of them, not one per
// press: the built program on opencryptoki's soft token, which locks after
// three, under a window manager that hands the focus back to the dialog
// when a box closes. pkcs11-tool reads the token's flags between steps.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "card.h"
#include "holder.h"
#include "openbox.h"
#include "process.h"

namespace {

using Lines = std::vector<std::string>;

// The soft token takes PINs of 4 to 8 characters.
const std::string kUserPin = "Kq8old";
const std::string kPuk = "Puk9so12";

// Return pressed six times, 0.4 s apart, after the box that tells the
// refusal: three presses close a box, three would confirm again.
const int kReturns = 6;

// The refusal, then only the empty-field box: at least one confirm followed
// (three, unless a slow machine merged presses), and none reached the card.
void ExpectRefusedOnce(Lines boxes, const std::string &refusal)
{
    ASSERT_GE(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], refusal);
    boxes.erase(boxes.begin());
    EXPECT_EQ(boxes, Lines(boxes.size(), kBoxEmptyField));
}

TEST(Tries, RepeatedReturnAfterAWrongPinSpendsOneTry)
{
    Openbox wm;
    Card card("TriesPin", kUserPin, kPuk, CardKind::OpenCryptoki);
    ASSERT_FALSE(testing::Test::HasFailure());
    Holder holder(card);

    // The soft token's flags say "count low" after one wrong try.
    ExpectRefusedOnce(holder.ChangeThenReturn("Wr0ng1", "Zx5new", kReturns), PinWrongBox(text::kTriesLow));
    EXPECT_EQ(card.FailuresInFlags("user PIN"), 1) << card.Flags();
    EXPECT_EQ(card.FailuresInFlags("SO PIN"), 0) << card.Flags();
    EXPECT_EQ(card.Login(kUserPin), "ok") << "the PIN is not locked";

    // The program goes on as before.
    EXPECT_EQ(holder.Change(kUserPin, "Zx5new"), kBoxSuccess);
    EXPECT_EQ(holder.Cancel(), 0);
    holder.ExpectNothingTypedInOutput();
    EXPECT_EQ(card.Login("Zx5new"), "ok");
}

TEST(Tries, RepeatedReturnAfterAWrongPukSpendsOneTry)
{
    Openbox wm;
    Card card("TriesPuk", kUserPin, kPuk, CardKind::OpenCryptoki);
    ASSERT_FALSE(testing::Test::HasFailure());
    Holder holder(card);

    ExpectRefusedOnce(holder.UnblockThenReturn("Bad0puk1", "Nw7pin", kReturns), PukWrongBox(text::kTriesLow));
    EXPECT_EQ(card.FailuresInFlags("SO PIN"), 1) << card.Flags();
    EXPECT_EQ(card.FailuresInFlags("user PIN"), 0) << card.Flags();
    EXPECT_EQ(card.Login(kPuk, true), "ok") << "the PUK is not locked";

    EXPECT_EQ(holder.Unblock(kPuk, "Nw7pin"), kBoxSuccess);
    EXPECT_EQ(holder.Cancel(), 0);
    holder.ExpectNothingTypedInOutput();
    EXPECT_EQ(card.Login("Nw7pin"), "ok");
}

// The card changes the PIN and the call then fails (a card pulled at the
// wrong moment), while the holder presses Return again and again: the keys
// go with the call, and no login with the old PIN spends a try. The token
// is reached through gatep11, which holds C_SetPIN until the keys are in.
TEST(Tries, ReturnsTypedWhileTheCardWorksSpendNoTry)
{
    Openbox wm;
    Card card("TriesHeld", kUserPin, kPuk, CardKind::OpenCryptoki);
    ASSERT_FALSE(testing::Test::HasFailure());
    const std::string gate = MakeTempDir("gate") + "/open";
    Holder holder(card,
                  {{"GATEP11_MODULE", card.module},
                   {"GATEP11_CALL", "C_SetPIN"},
                   {"GATEP11_GATE", gate},
                   {"GATEP11_ANSWER", "0x30"}},
                  GATEP11);

    const Lines boxes = holder.ChangeThen(kUserPin, "Zx5new", [&](LiveProgram &program) {
        bool began = false;
        for (int i = 0; i < 3000 && !began; ++i) {
            began = access((gate + ".waiting").c_str(), F_OK) == 0;
            if (!began)
                usleep(10000);
        }
        ASSERT_TRUE(began) << "C_SetPIN never began";
        program.PressRepeatedly("Return", kReturns, 100);
        WriteFile(gate, "");
    });
    EXPECT_EQ(boxes, Lines{kBoxCommunication});
    EXPECT_EQ(card.FailuresInFlags("user PIN"), 0) << card.Flags();
    EXPECT_EQ(holder.Cancel(), 0);
    holder.ExpectNothingTypedInOutput();
    EXPECT_EQ(card.Login("Zx5new"), "ok") << "the card did change the PIN";
}

} // namespace
