// A real test token made by scripts/card.sh and stopped with the object
// (card.h tells the kinds), and the PIN tools that check what it holds.
#include "card.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "process.h"

namespace {

// Lets bash source the card's env file and print one variable. The directory goes in as $0 and
// needs no quoting, but `name` is pasted into the script text and must be a plain variable name.
// An unset variable comes back as an empty string.
std::string FromEnvFile(const std::string &dir, const std::string &name)
{
    ProcessResult r = RunProcess({"/bin/bash", "-c", "source \"$0/env\" && printf %s \"${" + name + ":-}\"", dir}, {}, "");
    return r.out;
}

std::string Trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

std::string Link(const std::string &path)
{
    // readlink writes no terminating null, so the string is built from the returned length. A
    // failure gives an empty string.
    char buf[256];
    ssize_t n = readlink(path.c_str(), buf, sizeof(buf));
    return n > 0 ? std::string(buf, n) : std::string();
}

} // namespace

const char *CardKindName(CardKind kind)
{
    switch (kind) {
    case CardKind::SoftHsm:
        return "softhsm";
    case CardKind::OpenCryptoki:
        return "opencryptoki";
    case CardKind::Tpm:
        return "tpm";
    case CardKind::OpenPgp:
        return "openpgp";
    case CardKind::Pkcs15:
        return "pkcs15";
    }
    return "?";
}

Card::Card(const std::string &label_, const std::string &userPin, const std::string &soPin, CardKind kind_,
           CardReader reader)
    : kind(kind_), label(label_)
{
    dir = MakeTempDir(std::string("card-") + CardKindName(kind));
    std::vector<std::string> argv = {"/bin/bash", CARD_SCRIPT, "start", "--kind", CardKindName(kind)};
    if (reader == CardReader::PinPad)
        argv.push_back("--pinpad");
    // The script takes these four by position, after the options.
    for (const std::string &arg : {dir, label, userPin, soPin})
        argv.push_back(arg);
    // The watcher stops the card should this test binary die first.
    ProcessResult r = RunProcess(argv, {{"CARD_OWNER_PID", std::to_string(getpid())}}, "", 120);
    // ADD_FAILURE does not leave the constructor, so the object is completed and the destructor
    // still runs the stop command.
    if (r.status != 0)
        ADD_FAILURE() << "card.sh start failed: " << r.out << r.err;
    module = FromEnvFile(dir, "CARD_MODULE");
    serverAddress = FromEnvFile(dir, "P11_KIT_SERVER_ADDRESS");
    softhsmConf = FromEnvFile(dir, "SOFTHSM2_CONF");
    openscStockConf = FromEnvFile(dir, "CARD_OPENSC_STOCK_CONF");
    if (module.empty())
        ADD_FAILURE() << "no module for card " << label;
    // The link's text identifies the PID namespace of the card's services. When it is empty,
    // Processes goes by command lines alone.
    if (kind != CardKind::SoftHsm)
        pidNamespace_ = Link("/proc/" + Trimmed(ReadFile(dir + "/ns-init.pid")) + "/ns/pid");
}

Card::~Card()
{
    int status = -1;
    // Passing a status keeps Script from reporting the failure itself, so it is reported once,
    // below.
    std::string out = Script({"stop", dir}, &status);
    if (status != 0)
        ADD_FAILURE() << "card.sh stop failed: " << out;
    // Must come after the stop command: whatever is found now has outlived it.
    std::vector<int> left = Processes();
    if (!left.empty()) {
        std::string list;
        for (int pid : left) {
            list += " " + std::to_string(pid);
            kill(pid, SIGKILL);
        }
        ADD_FAILURE() << "processes of the card left after stop (killed now):" << list;
    }
}

// Walks /proc for processes that belong to this card: those whose command line mentions its
// directory, and those in its PID namespace, which need not mention it.
std::vector<int> Card::Processes() const
{
    std::vector<int> found;
    DIR *proc = opendir("/proc");
    if (proc == nullptr)
        return found;
    while (dirent *e = readdir(proc)) {
        char *end = nullptr;
        long pid = strtol(e->d_name, &end, 10);
        // Only names that are numbers to the end are processes: "1234" passes, "self" does not.
        // This test process is left out, or the destructor could kill it.
        if (*e->d_name == '\0' || *end != '\0' || pid == getpid())
            continue;
        const std::string base = std::string("/proc/") + e->d_name;
        std::string cmdline = ReadFile(base + "/cmdline");
        std::string stat = ReadFile(base + "/stat");
        // The state letter follows the command name in parentheses, and that name may itself
        // contain ") ". Searching from the end copes with it: in "42 (a) b) Z 1" the last match is
        // the one before Z.
        size_t paren = stat.rfind(") ");
        if (cmdline.empty() || (paren != std::string::npos && stat.compare(paren + 2, 1, "Z") == 0))
            continue; // a zombie or kernel thread holds nothing
        bool ours = cmdline.find(dir) != std::string::npos ||
                    (!pidNamespace_.empty() && Link(base + "/ns/pid") == pidNamespace_);
        if (ours)
            found.push_back(static_cast<int>(pid));
    }
    closedir(proc);
    return found;
}

// Works in two ways. With `status`, the caller judges the exit code and gets output and errors
// together, untrimmed. Without it, a nonzero exit fails the test and only the trimmed output is
// returned. `args` must not be empty, as its first element names the command in the failure
// message.
std::string Card::Script(const std::vector<std::string> &args, int *status) const
{
    std::vector<std::string> argv = {"/bin/bash", CARD_SCRIPT};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessResult r = RunProcess(argv, {}, "", 60);
    if (status != nullptr)
        *status = r.status;
    else if (r.status != 0)
        ADD_FAILURE() << "card.sh " << args[0] << " failed: " << r.out << r.err;
    return status != nullptr ? r.out + r.err : Trimmed(r.out);
}

std::string Card::Login(const std::string &pin, bool so) const
{
    int status = -1;
    std::string out = Trimmed(Script({"check", dir, pin, so ? "so" : "user"}, &status));
    // The text must match exactly, and it includes the error output, so an exit code of 0 with
    // anything more printed does not count as a login.
    if (status == 0 && out == "login ok")
        return "ok";
    const std::string refused = "login refused: ";
    // Exit code 1 with "login refused: CKR_PIN_LOCKED" returns "CKR_PIN_LOCKED".
    if (status == 1 && out.compare(0, refused.size(), refused) == 0)
        return out.substr(refused.size());
    // 2 is neither a yes nor a no: the card itself is broken.
    ADD_FAILURE() << "card.sh check failed: " << out;
    return "card broken";
}

bool Card::LogsIn(const std::string &pin, bool so) const
{
    // A broken card also gives false here, but Login has then already failed the test.
    return Login(pin, so) == "ok";
}

std::string Card::Flags() const
{
    return Script({"flags", dir});
}

// Tests the gravest flag first, because several can be set together: with both "user PIN count
// low" and "final user PIN try" the answer is 2, not 1. The numbers fit a token that locks at the
// third failure.
int Card::FailuresInFlags(const std::string &who) const
{
    const std::string flags = Flags();
    if (flags.find(who + " locked") != std::string::npos)
        return 3;
    if (flags.find("final " + who + " try") != std::string::npos)
        return 2;
    if (flags.find(who + " count low") != std::string::npos)
        return 1;
    return 0;
}

int Card::LockoutCount() const
{
    std::string out = Script({"lockout-count", dir});
    // -1 means that the script printed nothing, which keeps it apart from a true count of 0.
    return out.empty() ? -1 : std::atoi(out.c_str());
}

int Card::TriesLeft(bool puk) const
{
    std::string out = Script({"tries", dir, puk ? "so" : "user"});
    return out.empty() ? -1 : std::atoi(out.c_str());
}

void Card::Keypad(const std::vector<std::string> &entries) const
{
    std::vector<std::string> args = {"keypad", dir};
    args.insert(args.end(), entries.begin(), entries.end());
    Script(args);
}

std::vector<std::string> Card::KeypadLog() const
{
    std::vector<std::string> lines;
    const std::string all = ReadFile(dir + "/pcsc/keypad.log");
    size_t at = 0;
    // A last line without a newline is kept too: "a\nb" gives "a", then `at` is 2 and "b" runs to
    // the end of the text.
    while (at < all.size()) {
        size_t end = all.find('\n', at);
        if (end == std::string::npos)
            end = all.size();
        std::string line = all.substr(at, end - at);
        // OpenSC asks for the reader's features at every connect.
        if (line.compare(0, 16, "feature request:") != 0)
            lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

int Card::KeysLeft() const
{
    const std::string keys = ReadFile(dir + "/pcsc/keypad");
    int n = 0;
    // Counts newlines, one for each waiting entry: "1234\ntimeout\n" gives 2.
    for (char c : keys)
        n += c == '\n';
    return n;
}

void Card::ClearLockout() const
{
    Script({"clear-lockout", dir});
}

// Only builds the command line; nothing runs until the caller starts it. For {"ls", "-l"} the
// script gets exec, the card's directory, ls and -l.
std::vector<std::string> Card::Exec(const std::vector<std::string> &argv) const
{
    std::vector<std::string> all = {"/bin/bash", CARD_SCRIPT, "exec", dir};
    all.insert(all.end(), argv.begin(), argv.end());
    return all;
}
