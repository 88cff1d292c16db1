// The read of the configuration's value from an open stream: every rule of
// what the file may hold, the length limit and NUL bytes included. The
// process-level tests (test_startup) check only that start-up uses this read
// and what it does with the result. (The fuzz target tests/fuzz/fuzz_conf.cpp
// covers the rule at large; any input it ever finds wrong belongs here too.)
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "config.h"
#include "process.h"

namespace {

// What ReadModuleName leaves in a zeroed 1024-byte buffer, as the text
// before the first NUL; `clean` tells whether every byte after that is 0.
std::string Read(const std::string &content, bool &clean)
{
    FILE *f = tmpfile();
    EXPECT_NE(f, nullptr);
    fwrite(content.data(), 1, content.size(), f);
    rewind(f);
    char buf[1024] = {};
    ReadModuleName(f, buf, sizeof(buf) - 1);
    fclose(f);
    const std::string text(buf);
    clean = true;
    for (size_t i = text.size(); i < sizeof(buf); ++i)
        clean = clean && buf[i] == '\0';
    return text;
}

struct Case {
    const char *what;
    std::string content;
    std::string value;
    bool clean; // nothing past the value's text
};

void Check(const Case &c)
{
    bool clean = false;
    EXPECT_EQ(Read(c.content, clean), c.value) << c.what;
    EXPECT_EQ(clean, c.clean) << c.what;
}

// The file must begin with the key; the value runs from the first
// character that is not white space to the next white space.
TEST(ConfRead, ValueIsReadExactlyAsWritten)
{
    const std::string mod = "/usr/lib/m.so";
    const Case cases[] = {
        {"key and path", "pkcs11=" + mod + "\n", mod, true},
        {"no newline at the end", "pkcs11=" + mod, mod, true},
        {"CRLF line end", "pkcs11=" + mod + "\r\n", mod, true},
        {"value on a later line", "pkcs11=  \n\t " + mod + "\n", mod, true},
        {"vertical tab and form feed before the value", "pkcs11=\v\f" + mod + "\n", mod, true},
        {"only the first key counts", "pkcs11=" + mod + "\npkcs11=/other.so\n", mod, true},
        {"value ends at a blank", "pkcs11=" + mod + " /other.so\n", mod, true},
        {"value ends at a tab", "pkcs11=" + mod + "\t# comment\n", mod, true},
        {"relative path and bare name are kept as written", "pkcs11=lib/m.so\n", "lib/m.so", true},
        {"key in capitals", "PKCS11=" + mod + "\n", "", true},
        {"blank before the key", " pkcs11=" + mod + "\n", "", true},
        {"empty line before the key", "\npkcs11=" + mod + "\n", "", true},
        {"byte order mark", "\xEF\xBB\xBFpkcs11=" + mod + "\n", "", true},
        {"comment before the key", "# module\npkcs11=" + mod + "\n", "", true},
        {"blank around the equals sign", "pkcs11 =" + mod + "\n", "", true},
        {"key without value", "pkcs11=\n  \n", "", true},
        {"key alone, no newline", "pkcs11=", "", true},
        {"part of the key", "pkcs1", "", true},
        {"empty file", "", "", true},
    };
    for (const Case &c : cases)
        Check(c);
}

TEST(ConfRead, LengthLimitCountsEveryCharacterRead)
{
    const std::string nul(1, '\0');
    const std::string v1023 = "/" + std::string(1018, 'd') + "m.so";
    ASSERT_EQ(v1023.size(), 1023u);
    const Case cases[] = {
        {"1023 characters, then the end of the file", "pkcs11=" + v1023, v1023, true},
        {"1023 characters, then a newline", "pkcs11=" + v1023 + "\n", v1023, true},
        {"1023 characters, then a tab", "pkcs11=" + v1023 + "\tx", v1023, true},
        {"1023 characters, then a NUL", "pkcs11=" + v1023 + nul + "\n", "", true},
        {"1024 characters, then the end of the file", "pkcs11=" + v1023 + "x", "", true},
        {"1024 characters, then a newline", "pkcs11=" + v1023 + "x\n", "", true},
        {"5000 characters", "pkcs11=" + v1023 + std::string(5000 - 1023, 'x') + "\n", "", true},
        {"white space before 1023 characters", "pkcs11=\n\n   " + v1023 + "\n", v1023, true},
        {"white space before 1024 characters", "pkcs11=\n\n   " + v1023 + "x\n", "", true},
    };
    for (const Case &c : cases)
        Check(c);
}

// A NUL byte ends a value that fits, as a terminator would, but is counted
// as a character of the value: the bytes after it still make it too long.
TEST(ConfRead, NulByteInsideTheValue)
{
    const std::string nul(1, '\0');
    const std::string mod = "/usr/lib/m.so";
    const std::string v1023 = "/" + std::string(1018, 'd') + "m.so";
    const Case cases[] = {
        {"a NUL as the 1023rd character", "pkcs11=" + v1023.substr(0, 1022) + nul + "\n", v1023.substr(0, 1022),
         true},
        {"a NUL early in 1023 characters", "pkcs11=/m.so" + nul + v1023.substr(0, 1017) + "\n", "/m.so", false},
        {"a NUL early in 1024 characters", "pkcs11=/m.so" + nul + v1023.substr(0, 1018) + "\n", "", true},
        {"a short tail after the NUL", "pkcs11=" + mod + nul + "tail\n", mod, false},
        {"2000 more characters after the NUL", "pkcs11=" + mod + nul + std::string(2000, 'x') + "\n", "", true},
        {"a NUL right after the key", "pkcs11=" + nul + mod + "\n", "", false},
    };
    for (const Case &c : cases)
        Check(c);
}

} // namespace

namespace {

// What the start-up box names for a configuration name: the file its links
// lead to, in its directory's true name; the name itself when nothing can
// be followed.
TEST(ConfName, LinksAreFollowedToTheFileTheyName)
{
    const std::string dir = MakeTempDir("confname");
    const std::string real = dir + "/etc/changePin.conf";
    ASSERT_EQ(mkdir((dir + "/etc").c_str(), 0755), 0);
    ASSERT_EQ(symlink("etc", (dir + "/alias").c_str()), 0);
    WriteFile(real, "pkcs11=x\n");
    ASSERT_EQ(symlink((dir + "/alias/changePin.conf").c_str(), (dir + "/to-file").c_str()), 0);
    ASSERT_EQ(symlink("alias/absent.conf", (dir + "/to-nothing").c_str()), 0);
    ASSERT_EQ(symlink("loop-b", (dir + "/loop-a").c_str()), 0);
    ASSERT_EQ(symlink("loop-a", (dir + "/loop-b").c_str()), 0);
    const std::string longName = dir + "/" + std::string(1100, 'n');
    struct Case {
        std::string name, shown;
    } cases[] = {
        {real, real},
        {dir + "/alias/changePin.conf", real},
        {dir + "/to-file", real},
        {dir + "/to-nothing", dir + "/etc/absent.conf"},
        {dir + "/plain-absent.conf", dir + "/plain-absent.conf"},
        {dir + "/loop-a", dir + "/loop-a"},
        {"", ""},
    };
    for (const Case &c : cases) {
        char resolved[kPathBufferSize];
        memset(resolved, 'x', sizeof(resolved));
        ResolveConfName(c.name.c_str(), resolved);
        EXPECT_EQ(std::string(resolved), c.shown) << c.name;
    }
    // A name longer than the buffer leaves it empty, never overrun.
    char resolved[kPathBufferSize + 16];
    memset(resolved, 'x', sizeof(resolved));
    ResolveConfName(longName.c_str(), resolved);
    EXPECT_STREQ(resolved, "");
    EXPECT_EQ(resolved[kPathBufferSize], 'x');
}

} // namespace
