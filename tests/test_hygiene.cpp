// Where the PINs lie in the memory of the running program, and who can see
// them. A PIN change typed on a real token (SoftHSM2 behind p11-kit): the
// whole memory of the process read as root through /proc/PID/mem while a
// box is open. The program only borrows the entries' texts, and the
// entries keep them in a pool of locked memory that is left out of core
// dumps and wiped when the text goes, so the only copies lie in locked
// pages and none is left once the fields are emptied. A crash writes no
// core, and the same user without privileges cannot attach.
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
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

// A launcher that takes every capability away: root without them is, to
// ptrace, an ordinary user, for whom the process to attach to must be of
// the same uid, have no capability the debugger lacks, and be dumpable.
const std::vector<std::string> kWithoutPrivileges = {"/usr/bin/setpriv", "--bounding-set=-all", "--inh-caps=-all"};

// A core of the running process taken by gcore, empty when gcore could not
// take one; the file is deleted once read.
std::string TakeCore(int pid, const std::vector<std::string> &launcher = {})
{
    const std::string dir = MakeTempDir("core");
    std::vector<std::string> argv = launcher;
    argv.insert(argv.end(), {GCORE, "-o", dir + "/core", std::to_string(pid)});
    RunProcess(argv, {}, "", 120);
    const std::string path = dir + "/core." + std::to_string(pid);
    std::string core = ReadFile(path);
    unlink(path.c_str());
    rmdir(dir.c_str());
    return core;
}

// One mapping of /proc/PID/smaps: its first line and its fields.
struct Mapping {
    uint64_t start = 0;
    uint64_t end = 0;
    std::string header;
    std::string locked;  // the "Locked:" line
    std::string vmFlags; // the "VmFlags:" line
    bool Has(const std::string &flag) const { return (vmFlags + " ").find(" " + flag + " ") != std::string::npos; }
};

std::vector<Mapping> Smaps(int pid)
{
    std::vector<Mapping> maps;
    for (const std::string &line : SplitLines(ReadFile("/proc/" + std::to_string(pid) + "/smaps"))) {
        unsigned long long start = 0, end = 0;
        char perms[5] = {0};
        if (sscanf(line.c_str(), "%llx-%llx %4s ", &start, &end, perms) == 3 && line.find(':') > line.find(' ')) {
            maps.push_back(Mapping{start, end, line, "", ""});
        } else if (!maps.empty() && line.rfind("Locked:", 0) == 0) {
            maps.back().locked = line;
        } else if (!maps.empty() && line.rfind("VmFlags:", 0) == 0) {
            maps.back().vmFlags = line;
        }
    }
    EXPECT_FALSE(maps.empty()) << "no smaps of pid " << pid;
    return maps;
}

// Where `needle` lies in the process's memory, every readable mapping read
// through /proc/PID/mem (as root: the program is not dumpable), with the
// mapping each copy lies in.
struct Copy {
    uint64_t address;
    Mapping mapping;
};

std::vector<Copy> FindInMemory(int pid, const std::string &needle)
{
    std::vector<Copy> copies;
    const int fd = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY);
    EXPECT_GE(fd, 0) << "cannot open the memory of pid " << pid << ": " << strerror(errno);
    if (fd < 0)
        return copies;
    const size_t kChunk = 1 << 20;
    std::string chunk(kChunk + needle.size(), '\0');
    for (const Mapping &m : Smaps(pid)) {
        if (m.header.find(" r") == std::string::npos || m.header.find("[vsyscall]") != std::string::npos)
            continue;
        for (uint64_t at = m.start; at < m.end; at += kChunk) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(kChunk + needle.size() - 1, m.end - at));
            const ssize_t got = pread(fd, &chunk[0], want, static_cast<off_t>(at));
            if (got <= 0)
                break;
            const std::string_view seen(chunk.data(), static_cast<size_t>(got));
            for (size_t pos = seen.find(needle); pos != std::string_view::npos && pos < kChunk;
                 pos = seen.find(needle, pos + 1))
                copies.push_back(Copy{at + pos, m});
        }
    }
    close(fd);
    return copies;
}

// Every copy in a mapping that is locked and left out of dumps; the
// mappings' smaps lines are printed for the record.
void ExpectOnlyInLockedPages(const std::vector<Copy> &copies, const std::string &what)
{
    for (const Copy &c : copies) {
        std::printf("%s at 0x%llx in %s\n    %s\n    %s\n", what.c_str(), static_cast<unsigned long long>(c.address),
                    c.mapping.header.c_str(), c.mapping.locked.c_str(), c.mapping.vmFlags.c_str());
        EXPECT_TRUE(c.mapping.Has("lo")) << what << " in memory that is not locked: " << c.mapping.header;
        EXPECT_TRUE(c.mapping.Has("dd")) << what << " in memory a core would hold: " << c.mapping.header;
    }
}

TEST(SecretHygiene, PinsLieOnlyInLockedPagesAndNotAfterTheyAreEmptied)
{
    Card card("Hygiene", kOldPin, "Puk9so12");
    Install install;
    install.WriteConf(std::string("pkcs11=") + P11KIT_CLIENT_MODULE + "\n");
    std::map<std::string, std::string> env = RealModuleEnv();
    env["P11_KIT_SERVER_ADDRESS"] = card.serverAddress;
    env["G_MESSAGES_DEBUG"] = "all";
    LiveProgram program(install, env);

    program.Fill(kOldPin, kNewPin, kNewPin);
    std::vector<Copy> oldAt, newAt;
    std::vector<uint64_t> oldInCore, newInCore;
    const std::string success = program.AnswerBox([&] {
        oldAt = FindInMemory(program.pid(), kOldPin);
        newAt = FindInMemory(program.pid(), kNewPin);
        // A debugger's dump, even root's, leaves the pool out.
        const std::string core = TakeCore(program.pid());
        EXPECT_GT(core.size(), 1000000u) << "root's gcore took no core";
        oldInCore = FindInCore(core, kOldPin);
        newInCore = FindInCore(core, kNewPin);
    });
    ASSERT_EQ(success, kBoxSuccess);
    // The success box is open, the fields still hold what was typed.
    EXPECT_EQ(oldAt.size(), 1u) << "only entryOld should hold the current PIN";
    EXPECT_EQ(newAt.size(), 2u) << "only entryNew and entryConfirm should hold the new PIN";
    ExpectOnlyInLockedPages(oldAt, "current PIN");
    ExpectOnlyInLockedPages(newAt, "new PIN");
    std::printf("box open: gcore holds the current PIN at%s, the new PIN at%s\n", Hex(oldInCore).c_str(),
                Hex(newInCore).c_str());
    EXPECT_TRUE(oldInCore.empty() && newInCore.empty()) << "a PIN in a core";

    // Enter in the emptied first field: the empty-field box proves the
    // fields have been emptied, and holds the program still.
    program.Keys({"Return"});
    const std::string empty = program.AnswerBox([&] {
        oldAt = FindInMemory(program.pid(), kOldPin);
        newAt = FindInMemory(program.pid(), kNewPin);
    });
    EXPECT_EQ(empty, kBoxEmptyField);
    std::printf("fields emptied: %zu copies of the current PIN, %zu of the new one\n", oldAt.size(), newAt.size());
    EXPECT_TRUE(oldAt.empty()) << "current PIN left at 0x" << std::hex << (oldAt.empty() ? 0 : oldAt[0].address);
    EXPECT_TRUE(newAt.empty()) << "new PIN left at 0x" << std::hex << (newAt.empty() ? 0 : newAt[0].address);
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
    std::vector<Copy> wrongAt, newAt;
    const std::string refused = program.AnswerBox([&] { wrongAt = FindInMemory(program.pid(), wrongPin); });
    // SoftHSM2 tells a low count after any wrong try.
    ASSERT_EQ(refused, PinWrongBox(text::kTriesLow));
    EXPECT_EQ(wrongAt.size(), 1u) << "the refused PIN, while its box is open, only in its field";
    ExpectOnlyInLockedPages(wrongAt, "refused PIN");

    program.Keys({"Return"});
    const std::string empty = program.AnswerBox([&] {
        wrongAt = FindInMemory(program.pid(), wrongPin);
        newAt = FindInMemory(program.pid(), kNewPin);
    });
    EXPECT_EQ(empty, kBoxEmptyField);
    std::printf("after the refusal: %zu copies of the refused PIN, %zu of the new one\n", wrongAt.size(),
                newAt.size());
    EXPECT_TRUE(wrongAt.empty()) << "the refused PIN is left";
    EXPECT_EQ(newAt.size(), 2u) << "entryNew and entryConfirm keep the new PIN";
    ExpectOnlyInLockedPages(newAt, "new PIN");
    EXPECT_EQ(program.Cancel(), 0);
    EXPECT_TRUE(card.LogsIn(kOldPin)) << "nothing changed on the card";
}

// The program on the scripted module, PINs typed but not confirmed.
class Exposure : public testing::Test {
protected:
    void SetUp() override
    {
        work_ = MakeTempDir("exposure");
        install_.WriteConf(std::string("pkcs11=") + MOCKP11 + "\n");
        env_["MOCKP11_LOG"] = work_ + "/calls";
        env_["MOCKP11_SCRIPT"] = work_ + "/script";
        WriteFile(work_ + "/script", "pin Hq4Zr7Ol\n");
    }
    std::string work_;
    Install install_;
    std::map<std::string, std::string> env_;
};

// A crash while PINs are typed, under a limit that lets cores be written
// and a core pattern that puts them in the working directory (the
// program's own): no core.
TEST_F(Exposure, ACrashWritesNoCore)
{
    const std::string pattern = ReadFile("/proc/sys/kernel/core_pattern");
    if (pattern.rfind("core", 0) != 0)
        GTEST_SKIP() << "cores do not go to the working directory here: " << pattern;
    struct rlimit saved;
    getrlimit(RLIMIT_CORE, &saved);
    const struct rlimit unlimited = {RLIM_INFINITY, RLIM_INFINITY};
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &unlimited), 0);
    LiveProgram program(install_, env_);
    setrlimit(RLIMIT_CORE, &saved);
    program.Type("Hq4Zr7Ol");
    program.Keys({"Tab"});
    program.Type("Vt9Kx2Nw");
    ASSERT_EQ(kill(program.pid(), SIGSEGV), 0);
    EXPECT_EQ(program.WaitForExit(), -1) << "the program did not die of the signal";
    const ProcessResult ls = RunProcess({"/bin/ls", "-A", install_.dir}, {}, "");
    for (const std::string &name : SplitLines(ls.out))
        EXPECT_NE(name.rfind("core", 0), 0u) << "a core was written: " << install_.dir << "/" << name;
}

// The same user without privileges cannot take a core with a debugger,
// though gcore takes one of a dumpable process of that user.
TEST_F(Exposure, TheSameUserCannotAttach)
{
    std::vector<std::string> sleep = kWithoutPrivileges;
    sleep.insert(sleep.end(), {"/bin/sleep", "120"});
    const int sleeper = SpawnProcess(sleep, {}, "", "/dev/null", "/dev/null");
    // Once setpriv has dropped the capabilities and become sleep.
    const std::string exe = "/proc/" + std::to_string(sleeper) + "/exe";
    char target[256] = {0};
    for (int i = 0; i < 500; ++i) {
        const ssize_t n = readlink(exe.c_str(), target, sizeof(target) - 1);
        if (n > 0 && std::string(target, static_cast<size_t>(n)).find("sleep") != std::string::npos)
            break;
        usleep(20000);
    }
    const std::string control = TakeCore(sleeper, kWithoutPrivileges);
    WaitProcess(sleeper, 0);
    ASSERT_GT(control.size(), 10000u) << "gcore without privileges cannot take any core here";

    LiveProgram program(install_, env_, kWithoutPrivileges);
    program.Type("Hq4Zr7Ol");
    EXPECT_TRUE(TakeCore(program.pid(), kWithoutPrivileges).empty()) << "gcore attached to the program";
    EXPECT_EQ(program.Cancel(), 0);
}

// Without any memory that may be locked the pool is ordinary memory, still
// wiped and left out of dumps; a PIN is changed as always, and nothing is
// said about it unless GLib's debug messages are asked for.
TEST_F(Exposure, WithoutLockableMemoryAPinIsStillChanged)
{
    std::vector<std::string> launcher = {"/usr/bin/prlimit", "--memlock=0:0"};
    launcher.insert(launcher.end(), kWithoutPrivileges.begin(), kWithoutPrivileges.end());
    LiveProgram program(install_, env_, launcher);
    program.Fill("Hq4Zr7Ol", "Vt9Kx2Nw", "Vt9Kx2Nw");
    std::vector<Copy> newAt;
    EXPECT_EQ(program.AnswerBox([&] { newAt = FindInMemory(program.pid(), "Vt9Kx2Nw"); }), kBoxSuccess);
    EXPECT_EQ(program.Cancel(), 0);
    EXPECT_EQ(Starting(SplitLines(ReadFile(work_ + "/calls")), "C_SetPIN ").size(), 1u);
    EXPECT_NE(ReadFile(work_ + "/calls").find("new=5674394b78324e77 newlen=8 rv=0x0"), std::string::npos);
    // The fields' copies lie in the pool, which is now not locked; the
    // module keeps a copy of its own.
    size_t inPool = 0;
    for (const Copy &c : newAt) {
        if (c.mapping.Has("dd")) {
            ++inPool;
            EXPECT_FALSE(c.mapping.Has("lo")) << c.mapping.header << " " << c.mapping.vmFlags;
        }
    }
    EXPECT_EQ(inPool, 2u) << "entryNew and entryConfirm, in the pool";
    EXPECT_EQ(program.err(), "") << "something was said about the memory";
}

} // namespace
