// libFuzzer target: the read of the configuration (ReadModuleName) from a
// real stream, checked against a model of the rule written here on its own:
// "pkcs11=" at the very first byte, white space skipped, then the run of
// characters up to the next white space or the end; a run of more than
// 1023 characters gives no value at all. A NUL byte is a character of the
// run, and the buffer then reads as the text before it.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "memfile.h"
#include "config.h"

namespace {

const size_t kBufferSize = 1024;
const size_t kMaxValue = kBufferSize - 1;

bool Blank(uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The 1024 bytes the caller's zeroed buffer must hold afterwards.
void Expected(const uint8_t *data, size_t size, char *out)
{
    memset(out, 0, kBufferSize);
    static const char kKey[] = "pkcs11=";
    const size_t keyLen = sizeof(kKey) - 1;
    if (size < keyLen || memcmp(data, kKey, keyLen) != 0)
        return;
    size_t begin = keyLen;
    while (begin < size && Blank(data[begin]))
        ++begin;
    size_t end = begin;
    while (end < size && !Blank(data[end]))
        ++end;
    if (end - begin <= kMaxValue)
        memcpy(out, data + begin, end - begin);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Opened by name like the real configuration.
    const char *path = MemFileWith(data, size);

    FILE *fconf = fopen(path, "rb");
    if (fconf == NULL)
        abort();
    // On the heap and exactly as large as the program's, so that the
    // sanitizer sees any byte written beyond it.
    char *szP11Lib = static_cast<char *>(calloc(kBufferSize, 1));
    ReadModuleName(fconf, szP11Lib, kBufferSize - 1);
    fclose(fconf);

    char expected[kBufferSize];
    Expected(data, size, expected);
    if (memcmp(szP11Lib, expected, kBufferSize) != 0) {
        fprintf(stderr, "ReadModuleName gave \"%.80s\" (%zu), the rule says \"%.80s\" (%zu)\n", szP11Lib,
                strlen(szP11Lib), expected, strlen(expected));
        abort();
    }
    free(szP11Lib);
    return 0;
}
