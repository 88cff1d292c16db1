// The built executable on a real software token (SoftHSM2 behind p11-kit),
// driven through the keyboard; what changed on the card is checked with
// pkcs11-tool, a client independent of the program. The change every kind
// shares is in test_cards.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "card.h"
#include "holder.h"
#include "live_program.h"
#include "program_run.h"

namespace {

// PINs unlikely to turn up in any output by chance.
const std::string kUserPin = "Kq8old";
const std::string kPuk = "Puk9so12";

struct Session {
    explicit Session(const Card &card)
    {
        env = RealModuleEnv();
        install.WriteConf(std::string("pkcs11=") + P11KIT_CLIENT_MODULE + "\n");
        env["P11_KIT_SERVER_ADDRESS"] = card.serverAddress;
    }
    Install install;
    std::map<std::string, std::string> env;
};

void ExpectNoSecrets(const LiveProgram &program, const std::vector<std::string> &secrets)
{
    for (const auto &secret : secrets) {
        EXPECT_EQ(program.out().find(secret), std::string::npos) << "a PIN on standard output";
        EXPECT_EQ(program.err().find(secret), std::string::npos) << "a PIN on standard error";
    }
}

TEST(RealToken, UnblockThenChangeInOneRun)
{
    Card card("Unblock", kUserPin, kPuk);
    Session session(card);
    LiveProgram program(session.install, session.env);

    program.Keys({"alt+s", "alt+p"}); // the unblock page, its PUK field
    program.Fill(kPuk, "Nw7pin", "Nw7pin");
    EXPECT_EQ(program.AnswerBox(), kBoxSuccess);

    program.Keys({"alt+m", "alt+t"}); // back to the change page, current PIN
    program.Fill("Nw7pin", "Fin4pin", "Fin4pin");
    EXPECT_EQ(program.AnswerBox(), kBoxSuccess) << "the security officer's login must not get in the way";
    EXPECT_EQ(program.Cancel(), 0);
    ExpectNoSecrets(program, {kUserPin, kPuk, "Nw7pin", "Fin4pin"});

    EXPECT_TRUE(card.LogsIn("Fin4pin"));
    EXPECT_FALSE(card.LogsIn("Nw7pin"));
    EXPECT_FALSE(card.LogsIn(kUserPin));
    EXPECT_TRUE(card.LogsIn(kPuk, true)) << "the PUK itself is unchanged";
}

// SoftHSM2 seen directly lists its free token as a second card.
TEST(RealToken, SoftHsmSeenDirectlyIsTwoCards)
{
    Card card("Direct", kUserPin, kPuk);
    Install install;
    install.WriteConf(std::string("pkcs11=") + SOFTHSM2_MODULE + "\n");
    std::map<std::string, std::string> env = RealModuleEnv();
    env["SOFTHSM2_CONF"] = card.softhsmConf;
    LiveProgram program(install, env);
    program.Fill(kUserPin, "Zx5new", "Zx5new");
    EXPECT_EQ(program.AnswerBox(), kBoxManyCards);
    EXPECT_EQ(program.Cancel(), 0);
    ExpectNoSecrets(program, {kUserPin, "Zx5new"});
    EXPECT_TRUE(card.LogsIn(kUserPin));
}

// The contrast to the locking stacks: on SoftHSM2 wrong tries never end in
// a lock, and the right PIN and PUK still work after any number of them.
// Its flags say "count low" after every wrong try, never "final try".
TEST(RealToken, SoftHsmNeverLocks)
{
    Card card("NoLock", kUserPin, kPuk);
    ASSERT_FALSE(testing::Test::HasFailure());
    Holder holder(card);

    for (const char *wrong : {"Wr0ng1", "Wr0ng2", "Wr0ng3", "Wr0ng4"})
        EXPECT_EQ(holder.Change(wrong, "Zx5new"), PinWrongBox(text::kTriesLow)) << wrong;
    EXPECT_EQ(holder.Change(kUserPin, "Zx5new"), kBoxSuccess);
    for (const char *wrong : {"Bad0puk1", "Bad0puk2", "Bad0puk3", "Bad0puk4"})
        EXPECT_EQ(holder.Unblock(wrong, "Nw7pin"), PukWrongBox(text::kTriesLow)) << wrong;
    EXPECT_EQ(holder.Unblock(kPuk, "Nw7pin"), kBoxSuccess);
    EXPECT_EQ(holder.Cancel(), 0);
    holder.ExpectNothingTypedInOutput();

    EXPECT_EQ(card.Login("Nw7pin"), "ok");
    EXPECT_EQ(card.Login(kPuk, true), "ok");
}

} // namespace
