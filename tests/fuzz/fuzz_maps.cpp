// libFuzzer target: the scan of a process map (br_locate_in) over any text,
// checked against a model of the rule written here on its own. The input is
// one selector byte, eight address bytes, then the map text. The selector
// either takes the address bytes as the address looked up, or aims near the
// start of one of the map's lines, so that matches are found often.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cModules.h"
#include "memfile.h"

namespace {

const size_t kLineBuffer = 5000;
const char kDeleted[] = " (deleted)";

bool Blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The pieces the scan reads: up to the buffer's size less one character,
// each ending after a line feed, the last one possibly without.
std::vector<std::string> Pieces(const std::string &text)
{
    std::vector<std::string> pieces;
    size_t at = 0;
    while (at < text.size()) {
        size_t len = 0;
        while (at + len < text.size() && len < kLineBuffer - 1) {
            ++len;
            if (text[at + len - 1] == '\n')
                break;
        }
        pieces.push_back(text.substr(at, len));
        at += len;
    }
    return pieces;
}

enum class Read { Ok, Failed, Unsure };

// One unsigned hexadecimal number at the full width of an address, read as
// a scanf conversion reads it: leading white space skipped, an optional
// sign (a minus negates), an optional 0x. Where the C library is free to
// differ (a 0x with no digit after it, a value too large), the model does
// not judge.
Read Hex(const std::string &s, size_t &pos, uintptr_t &value)
{
    while (pos < s.size() && Blank(s[pos]))
        ++pos;
    bool negative = false;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-'))
        negative = s[pos++] == '-';
    if (pos + 1 < s.size() && s[pos] == '0' && (s[pos + 1] == 'x' || s[pos + 1] == 'X')) {
        if (pos + 2 >= s.size() || HexDigit(s[pos + 2]) < 0)
            return Read::Unsure;
        pos += 2;
    }
    if (pos >= s.size() || HexDigit(s[pos]) < 0)
        return Read::Failed;
    uintptr_t v = 0;
    for (; pos < s.size() && HexDigit(s[pos]) >= 0; ++pos) {
        if (v > (UINTPTR_MAX >> 4))
            return Read::Unsure;
        v = v * 16 + static_cast<uintptr_t>(HexDigit(s[pos]));
    }
    value = negative ? 0 - v : v;
    return Read::Ok;
}

// Start and end of a piece's range; a bound not read stays 0.
Read Range(const std::string &line, uintptr_t &start, uintptr_t &end)
{
    start = end = 0;
    size_t pos = 0;
    Read r = Hex(line, pos, start);
    if (r != Read::Ok)
        return r;
    if (pos >= line.size() || line[pos] != '-')
        return Read::Ok;
    ++pos;
    r = Hex(line, pos, end);
    return r == Read::Unsure ? r : Read::Ok;
}

struct Verdict {
    enum { NoMatch, Match, Unsure } kind;
    std::string path;
};

Verdict Judge(const std::string &piece, uintptr_t symbol)
{
    // The scan sees the piece as a C string: a NUL byte ends it.
    const std::string line = piece.substr(0, piece.find('\0'));
    if (line.find(" r-xp ") == std::string::npos)
        return {Verdict::NoMatch, ""};
    const size_t slash = line.find('/');
    if (slash == std::string::npos)
        return {Verdict::NoMatch, ""};
    uintptr_t start, end;
    if (Range(line, start, end) == Read::Unsure)
        return {Verdict::Unsure, ""};
    if (!(start <= symbol && symbol < end))
        return {Verdict::NoMatch, ""};
    std::string path = line.substr(slash);
    if (!path.empty() && path.back() == '\n')
        path.pop_back();
    const size_t deletedLen = sizeof(kDeleted) - 1;
    if (path.size() > deletedLen && path.compare(path.size() - deletedLen, deletedLen, kDeleted) == 0)
        path.resize(path.size() - deletedLen);
    return {Verdict::Match, path};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 9)
        return 0;
    const uint8_t selector = data[0];
    uintptr_t raw;
    memcpy(&raw, data + 1, sizeof(raw));
    const std::string text(reinterpret_cast<const char *>(data) + 9, size - 9);
    const std::vector<std::string> pieces = Pieces(text);

    uintptr_t symbol = raw;
    if ((selector & 1) == 0 && !pieces.empty()) {
        uintptr_t start = 0, end = 0;
        Range(pieces[(selector >> 1) % pieces.size()], start, end);
        // Around the start: before it, on it, and inside.
        symbol = start + (raw & 0xff) - 0x10;
    }
    if (symbol == 0) // the null address has its own, fixed answer
        symbol = 1;

    const char *path = MemFileWith(text.data(), text.size());

    char *found = br_locate_in(path, reinterpret_cast<const void *>(symbol));

    Verdict expected = {Verdict::NoMatch, ""};
    for (const std::string &piece : pieces) {
        expected = Judge(piece, symbol);
        if (expected.kind != Verdict::NoMatch)
            break;
    }
    bool ok = true;
    if (expected.kind == Verdict::Match)
        ok = found != NULL && expected.path == found;
    else if (expected.kind == Verdict::NoMatch)
        ok = found == NULL;
    if (!ok) {
        fprintf(stderr, "br_locate_in(%#lx) gave %s%s%s, the rule says %s%s%s\n",
                static_cast<unsigned long>(symbol), found ? "\"" : "", found ? found : "none",
                found ? "\"" : "", expected.kind == Verdict::Match ? "\"" : "",
                expected.kind == Verdict::Match ? expected.path.c_str() : "none",
                expected.kind == Verdict::Match ? "\"" : "");
        abort();
    }
    free(found);
    return 0;
}
