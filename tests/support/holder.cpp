// The built program on a test card, typed into by keyboard as the card holder
// would type, one confirm and its box at a time.
#include "holder.h"

#include <gtest/gtest.h>

#include <map>


namespace {

Install ConfiguredFor(const std::string &module)
{
    Install install;
    install.WriteConf("pkcs11=" + module + "\n");
    return install;
}

// Every card here is a module that is not ours: no leak check of the
// program against it (tests/sanitizers/lsan.supp says why).
std::map<std::string, std::string> EnvFor(const Card &)
{
    return RealModuleEnv();
}

// The card's own launcher, through env(1) when variables of the card's
// environment are to be replaced: card.sh exec sets them first.
std::vector<std::string> LauncherFor(const Card &card, const std::map<std::string, std::string> &over)
{
    std::vector<std::string> argv;
    if (!over.empty())
        argv.push_back("/usr/bin/env");
    for (const auto &kv : over)
        argv.push_back(kv.first + "=" + kv.second);
    return card.Exec(argv);
}

} // namespace

Holder::Holder(const Card &card, const std::map<std::string, std::string> &over)
    : install_(ConfiguredFor(card.module)), program_(install_, EnvFor(card), LauncherFor(card, over))
{
}

Holder::Holder(const Card &card, const std::map<std::string, std::string> &over, const std::string &module)
    : install_(ConfiguredFor(module)), program_(install_, EnvFor(card), LauncherFor(card, over))
{
}

std::vector<std::string> Holder::ChangeThen(const std::string &oldPin, const std::string &newPin,
                                            const std::function<void(LiveProgram &)> &whileWorking)
{
    Type({"alt+m", "alt+t"}, oldPin, newPin);
    whileWorking(program_);
    return program_.SettleBoxes();
}

void Holder::Type(const std::vector<std::string> &toFirstField, const std::string &first, const std::string &newPin)
{
    // A field reached by its mnemonic or by Tab has its text selected, so
    // typing replaces what a failed try left in it (a refused secret's
    // field is already empty).
    typed_.push_back(first);
    typed_.push_back(newPin);
    program_.Keys(toFirstField);
    program_.Fill(first, newPin, newPin);
}

std::string Holder::Confirm(const std::vector<std::string> &toFirstField, const std::string &first,
                            const std::string &newPin)
{
    Type(toFirstField, first, newPin);
    return program_.AnswerBox();
}

std::vector<std::string> Holder::ConfirmThenReturn(const std::vector<std::string> &toFirstField,
                                                   const std::string &first, const std::string &newPin, int returns)
{
    Type(toFirstField, first, newPin);
    program_.PressRepeatedly("Return", returns, 400);
    return program_.SettleBoxes();
}

std::string Holder::Change(const std::string &oldPin, const std::string &newPin)
{
    return Confirm({"alt+m", "alt+t"}, oldPin, newPin); // "Cambio PIN", "PIN attuale"
}

std::vector<std::string> Holder::ChangeThenReturn(const std::string &oldPin, const std::string &newPin, int returns)
{
    return ConfirmThenReturn({"alt+m", "alt+t"}, oldPin, newPin, returns);
}

std::vector<std::string> Holder::UnblockThenReturn(const std::string &puk, const std::string &newPin, int returns)
{
    return ConfirmThenReturn({"alt+s", "alt+p"}, puk, newPin, returns);
}

std::string Holder::Unblock(const std::string &puk, const std::string &newPin)
{
    return Confirm({"alt+s", "alt+p"}, puk, newPin); // "Sblocco PIN", "PUK"
}

std::string Holder::ChangeOnKeypad()
{
    program_.Keys({"alt+m", "alt+t", "Tab", "Tab", "Return"});
    return program_.AnswerBox();
}

std::string Holder::UnblockOnKeypad()
{
    program_.Keys({"alt+s", "alt+p", "Tab", "Tab", "Return"});
    return program_.AnswerBox();
}

void Holder::Secret(const std::string &secret)
{
    typed_.push_back(secret);
}

std::vector<std::string> Holder::Prompts() const
{
    std::vector<std::string> titles;
    const std::vector<std::string> windows = program_.WindowRecords();
    for (size_t i = 1; i < windows.size(); ++i) { // the first is the program's own
        const std::string &w = windows[i];
        const size_t start = w.find('\t') + 1;
        titles.push_back(w.substr(start, w.find('\t', start) - start));
    }
    return titles;
}

int Holder::Cancel()
{
    return program_.Cancel();
}

void Holder::ExpectNothingTypedInOutput() const
{
    ASSERT_FALSE(typed_.empty());
    for (const auto &secret : typed_) {
        EXPECT_EQ(program_.out().find(secret), std::string::npos) << "a PIN on standard output";
        EXPECT_EQ(program_.err().find(secret), std::string::npos) << "a PIN on standard error";
    }
}
