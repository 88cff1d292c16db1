// The built executable under valgrind's memcheck, against the scripted
// module: start-up, one PIN change, one unblock and shutdown, typed through
// the keyboard. It must make no invalid access anywhere and lose no block
// that our own code allocated.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "live_program.h"
#include "process.h"
#include "program_run.h"
#include "texts.h"

namespace {

using Lines = std::vector<std::string>;


// The text of every <tag>...</tag> in `xml`, in order.
Lines Elements(const std::string &xml, const std::string &tag)
{
    Lines found;
    const std::string open = "<" + tag + ">", close = "</" + tag + ">";
    for (size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at + 1)) {
        const size_t start = at + open.size();
        const size_t end = xml.find(close, start);
        if (end == std::string::npos)
            break;
        found.push_back(xml.substr(start, end - start));
    }
    return found;
}

std::string First(const std::string &xml, const std::string &tag)
{
    Lines all = Elements(xml, tag);
    return all.empty() ? "" : all.front();
}

// The toolkit's own leaks, by library or function name: the "leak:" lines
// of the suppressions that the sanitizer tree uses, so both tools agree.
Lines ToolkitLeaks()
{
    Lines names;
    for (const std::string &line : SplitLines(ReadFile(LSAN_SUPP)))
        if (line.rfind("leak:", 0) == 0)
            names.push_back(line.substr(5));
    EXPECT_FALSE(names.empty()) << LSAN_SUPP;
    return names;
}

bool Mentions(const std::string &frame, const Lines &names)
{
    for (const std::string &name : names)
        if (First(frame, "obj").find(name) != std::string::npos || First(frame, "fn") == name)
            return true;
    return false;
}

struct Report {
    Lines invalid; // kind and first frame of each invalid access
    Lines ourLeaks; // definitely lost blocks with a frame of the program, not the toolkit's
    int definitelyLost = 0;
    bool finished = false;
};

// Reads valgrind's XML output. `ours` is the executable: a frame in it is
// a frame of our code. Every stack passes through main, so a block counts
// as ours only when the toolkit's font stack did not allocate it.
Report Read(const std::string &xml, const std::string &ours)
{
    const Lines toolkit = ToolkitLeaks();
    Report report;
    report.finished = xml.find("<state>FINISHED</state>") != std::string::npos;
    for (const std::string &error : Elements(xml, "error")) {
        const std::string kind = First(error, "kind");
        const std::string where = First(error, "fn") + " in " + First(error, "obj");
        if (kind.rfind("Invalid", 0) == 0 || kind == "MismatchedFree" || kind == "Overlap") {
            report.invalid.push_back(kind + ": " + where);
        } else if (kind == "Leak_DefinitelyLost") {
            ++report.definitelyLost;
            bool isOurs = false, isToolkits = false;
            std::string stack;
            for (const std::string &frame : Elements(error, "frame")) {
                isOurs = isOurs || First(frame, "obj") == ours;
                isToolkits = isToolkits || Mentions(frame, toolkit);
                stack += "\n  " + First(frame, "fn") + " (" + First(frame, "obj") + ")";
            }
            if (isOurs && !isToolkits)
                report.ourLeaks.push_back(First(error, "text") + stack);
        }
    }
    return report;
}

TEST(Valgrind, ChangeAndUnblockMakeNoInvalidAccessAndLoseNothingOfOurs)
{
    const std::string work = MakeTempDir("valgrind");
    Install install;
    install.WriteConf(std::string("pkcs11=") + MOCKP11 + "\n");
    const std::map<std::string, std::string> env = {{"MOCKP11_LOG", work + "/calls"},
                                                    {"MOCKP11_SCRIPT", work + "/script"}};
    {
        LiveProgram program(install, env,
                            {VALGRIND, "--tool=memcheck", "--xml=yes", "--xml-file=" + work + "/memcheck.xml",
                             "--leak-check=full", "--show-leak-kinds=definite", "--num-callers=40",
                             "--child-silent-after-fork=yes"});
        program.Fill("1234", "5678", "5678");
        EXPECT_EQ(program.AnswerBox(), kBoxSuccess);

        program.Keys({"alt+s", "alt+p"}); // the unblock page, its PUK field
        program.Fill("12345678", "2468", "2468");
        EXPECT_EQ(program.AnswerBox(), kBoxSuccess);
        EXPECT_EQ(program.Cancel(), 0) << program.err();
    }

    const Lines calls = SplitLines(ReadFile(work + "/calls"));
    EXPECT_EQ(Starting(calls, "C_SetPIN").size(), 1u);
    EXPECT_EQ(Starting(calls, "C_InitPIN").size(), 1u);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().rfind("C_CloseSession", 0), 0u) << "shutdown ran: " << calls.back();

    const Report report = Read(ReadFile(work + "/memcheck.xml"), install.exe);
    EXPECT_TRUE(report.finished) << "valgrind's report is incomplete";
    EXPECT_TRUE(report.invalid.empty()) << testing::PrintToString(report.invalid);
    for (const std::string &leak : report.ourLeaks)
        ADD_FAILURE() << "definitely lost, with our frames: " << leak;
    std::printf("memcheck: %zu invalid accesses, %d definitely lost records, %zu of them ours\n",
                report.invalid.size(), report.definitelyLost, report.ourLeaks.size());
}

} // namespace
