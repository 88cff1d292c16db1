// Where the PINs lie in the memory of the running program: a PIN change
// typed on a real token (SoftHSM2 behind p11-kit), with a core of the
// process taken while a box is open (gcore). The program only borrows the
// entries' texts, so the entries' own buffers are the only places that hold
// them, and once the fields are emptied no copy is left.
#include <elf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "card.h"
#include "live_program.h"
#include "process.h"
#include "program_run.h"
#include "texts.h"

namespace {

// Long and unlike anything else in a GTK process.
const std::string kOldPin = "Hq4Zr7OldPin";
const std::string kNewPin = "Vt9Kx2NewPin";

// The memory addresses at which `needle` lies in an ELF core file.
std::vector<uint64_t> FindInCore(const std::string &core, const std::string &needle)
{
    std::vector<uint64_t> addresses;
    if (core.size() < sizeof(Elf64_Ehdr) || memcmp(core.data(), ELFMAG, SELFMAG) != 0) {
        ADD_FAILURE() << "not an ELF core";
        return addresses;
    }
    Elf64_Ehdr eh;
    memcpy(&eh, core.data(), sizeof(eh));
    EXPECT_EQ(eh.e_type, ET_CORE);
    for (size_t i = 0; i < eh.e_phnum; ++i) {
        Elf64_Phdr ph;
        const size_t at = eh.e_phoff + i * eh.e_phentsize;
        if (at + sizeof(ph) > core.size())
            break;
        memcpy(&ph, core.data() + at, sizeof(ph));
        if (ph.p_type != PT_LOAD || ph.p_filesz == 0 || ph.p_offset + ph.p_filesz > core.size())
            continue;
        const std::string_view segment(core.data() + ph.p_offset, ph.p_filesz);
        for (size_t pos = segment.find(needle); pos != std::string_view::npos; pos = segment.find(needle, pos + 1))
            addresses.push_back(ph.p_vaddr + pos);
    }
    return addresses;
}

std::string Hex(const std::vector<uint64_t> &addresses)
{
    std::ostringstream s;
    for (uint64_t a : addresses)
        s << " 0x" << std::hex << a;
    return s.str();
}

// A core of the running process; the file is deleted once read.
std::string TakeCore(int pid)
{
    const std::string dir = MakeTempDir("core");
    ProcessResult r = RunProcess({GCORE, "-o", dir + "/core", std::to_string(pid)}, {}, "", 120);
    const std::string path = dir + "/core." + std::to_string(pid);
    EXPECT_EQ(r.status, 0) << "gcore failed: " << r.out << r.err;
    std::string core = ReadFile(path);
    unlink(path.c_str());
    rmdir(dir.c_str());
    EXPECT_GT(core.size(), 1000000u) << "no core of pid " << pid;
    return core;
}

TEST(SecretHygiene, PinsLieOnlyInTheEntriesAndNotAfterTheyAreEmptied)
{
    Card card("Hygiene", kOldPin, "Puk9so12");
    Install install;
    install.WriteConf(std::string("pkcs11=") + P11KIT_CLIENT_MODULE + "\n");
    std::map<std::string, std::string> env = RealModuleEnv();
    env["P11_KIT_SERVER_ADDRESS"] = card.serverAddress;
    env["G_MESSAGES_DEBUG"] = "all";
    LiveProgram program(install, env);

    program.Fill(kOldPin, kNewPin, kNewPin);
    std::vector<uint64_t> oldAt, newAt;
    const std::string success = program.AnswerBox([&] {
        const std::string core = TakeCore(program.pid());
        oldAt = FindInCore(core, kOldPin);
        newAt = FindInCore(core, kNewPin);
    });
    ASSERT_EQ(success, kBoxSuccess);
    // The success box is open, the fields still hold what was typed.
    std::printf("box open: current PIN at%s, new PIN at%s\n", Hex(oldAt).c_str(), Hex(newAt).c_str());
    EXPECT_EQ(oldAt.size(), 1u) << "current PIN at" << Hex(oldAt) << "; only entryOld should hold it";
    EXPECT_EQ(newAt.size(), 2u) << "new PIN at" << Hex(newAt) << "; only entryNew and entryConfirm should hold it";

    // Enter in the emptied first field: the empty-field box proves the
    // fields have been emptied, and holds the program still for the core.
    program.Keys({"Return"});
    const std::string empty = program.AnswerBox([&] {
        const std::string core = TakeCore(program.pid());
        oldAt = FindInCore(core, kOldPin);
        newAt = FindInCore(core, kNewPin);
    });
    EXPECT_EQ(empty, kBoxEmptyField);
    std::printf("fields emptied: %zu copies of the current PIN, %zu of the new one\n", oldAt.size(), newAt.size());
    EXPECT_TRUE(oldAt.empty()) << "current PIN left at" << Hex(oldAt);
    EXPECT_TRUE(newAt.empty()) << "new PIN left at" << Hex(newAt);
    EXPECT_EQ(program.Cancel(), 0);

    // Every debug message of GLib and the toolkit was on.
    for (const std::string &pin : {kOldPin, kNewPin}) {
        EXPECT_EQ(program.out().find(pin), std::string::npos) << "a PIN on standard output";
        EXPECT_EQ(program.err().find(pin), std::string::npos) << "a PIN on standard error";
    }
    EXPECT_TRUE(card.LogsIn(kNewPin)) << "the change itself went through";
}

// A current PIN the card refuses is emptied from its field once the box is
// closed, and with it goes the only copy; the new PIN stays in its fields.
TEST(SecretHygiene, ARefusedPinIsGoneOnceItsBoxIsClosed)
{
    const std::string wrongPin = "Wq3Yb8BadPin";
    Card card("HygieneWrong", kOldPin, "Puk9so12");
    Install install;
    install.WriteConf(std::string("pkcs11=") + P11KIT_CLIENT_MODULE + "\n");
    std::map<std::string, std::string> env = RealModuleEnv();
    env["P11_KIT_SERVER_ADDRESS"] = card.serverAddress;
    LiveProgram program(install, env);

    program.Fill(wrongPin, kNewPin, kNewPin);
    std::vector<uint64_t> wrongAt, newAt;
    const std::string refused = program.AnswerBox([&] {
        wrongAt = FindInCore(TakeCore(program.pid()), wrongPin);
    });
    // SoftHSM2 tells a low count after any wrong try.
    ASSERT_EQ(refused, PinWrongBox(text::kTriesLow));
    EXPECT_EQ(wrongAt.size(), 1u) << "refused PIN at" << Hex(wrongAt) << " while its box is open";

    program.Keys({"Return"});
    const std::string empty = program.AnswerBox([&] {
        const std::string core = TakeCore(program.pid());
        wrongAt = FindInCore(core, wrongPin);
        newAt = FindInCore(core, kNewPin);
    });
    EXPECT_EQ(empty, kBoxEmptyField);
    std::printf("after the refusal: %zu copies of the refused PIN, %zu of the new one\n", wrongAt.size(),
                newAt.size());
    EXPECT_TRUE(wrongAt.empty()) << "refused PIN left at" << Hex(wrongAt);
    EXPECT_EQ(newAt.size(), 2u) << "new PIN at" << Hex(newAt) << "; entryNew and entryConfirm keep it";
    EXPECT_EQ(program.Cancel(), 0);
    EXPECT_TRUE(card.LogsIn(kOldPin)) << "nothing changed on the card";
}

} // namespace
