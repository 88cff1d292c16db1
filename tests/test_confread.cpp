// The read of the configuration's value from an open stream, at the edges
// of the length limit, where the count of characters read decides. (The
// fuzz target tests/fuzz/fuzz_conf.cpp covers the rule at large; any input
// it ever finds wrong belongs here too.)
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>

#include "config.h"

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

TEST(ConfRead, LengthLimitCountsEveryCharacterRead)
{
    const std::string nul(1, '\0');
    const std::string v1023 = "/" + std::string(1018, 'd') + "m.so";
    ASSERT_EQ(v1023.size(), 1023u);
    struct Case {
        const char *what;
        std::string content;
        std::string value;
        bool clean; // nothing past the value's text
    } cases[] = {
        {"1023 characters, then the end of the file", "pkcs11=" + v1023, v1023, true},
        {"1023 characters, then a tab", "pkcs11=" + v1023 + "\tx", v1023, true},
        {"1023 characters, then a NUL", "pkcs11=" + v1023 + nul + "\n", "", true},
        {"1024 characters, then the end of the file", "pkcs11=" + v1023 + "x", "", true},
        {"a NUL as the 1023rd character", "pkcs11=" + v1023.substr(0, 1022) + nul + "\n", v1023.substr(0, 1022),
         true},
        {"a NUL early in 1023 characters", "pkcs11=/m.so" + nul + v1023.substr(0, 1017) + "\n", "/m.so", false},
        {"a NUL early in 1024 characters", "pkcs11=/m.so" + nul + v1023.substr(0, 1018) + "\n", "", true},
        {"white space before 1023 characters", "pkcs11=\n\n   " + v1023 + "\n", v1023, true},
        {"white space before 1024 characters", "pkcs11=\n\n   " + v1023 + "x\n", "", true},
    };
    for (const Case &c : cases) {
        bool clean = false;
        EXPECT_EQ(Read(c.content, clean), c.value) << c.what;
        EXPECT_EQ(clean, c.clean) << c.what;
    }
}

} // namespace
