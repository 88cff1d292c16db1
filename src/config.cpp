#include "config.h"

#include <ctype.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cModules.h"

namespace {

const char kConfSuffix[] = ".conf";

} // namespace

// Makes the executable's directory the working directory, so that relative
// names (the dialog description, a relative module path) are taken from it.
void ChangeToOwnDirectory(char *filePath)
{
    const size_t moduleLen = GetCurrentModulePath(filePath, kMaxPathChars);
    // A path too long for the buffer leaves it empty: go on as if none was found.
    if (moduleLen > kMaxPathChars)
        return;
    for (size_t i = moduleLen; i-- > 0;) {
        if (filePath[i] == '/' || filePath[i] == '\\') {
            filePath[i] = '\0';
            // An executable in the root directory leaves nothing before the separator.
            if (chdir(i == 0 ? "/" : filePath) != 0) {
                // Not fatal: start-up goes on in the current directory.
            }
            return;
        }
    }
}

// Fills filePath with "<executable path>.conf". A path with no room left for
// the suffix is not cut, since a shortened name could name another file: it
// is treated like a path that cannot be found.
void BuildConfName(char *filePath)
{
    size_t len = GetCurrentModulePath(filePath, kMaxPathChars);
    if (len + sizeof(kConfSuffix) > kPathBufferSize) {
        memset(filePath, 0, kPathBufferSize);
        len = 0;
    }
    memcpy(filePath + len, kConfSuffix, sizeof(kConfSuffix));
}

// Opens the configuration for reading only when it is a regular file. A
// FIFO, a terminal or a directory (or a link to one) would block the read or
// make no sense, so it counts as a file that did not open. O_NONBLOCK keeps
// the open itself from waiting for a FIFO's writer; links are followed, as
// the installed configuration is one.
FILE *OpenConfFile(const char *filePath)
{
    const int fd = open(filePath, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return NULL;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return NULL;
    }
    FILE *fconf = fdopen(fd, "rb");
    if (fconf == NULL)
        close(fd);
    return fconf;
}

// Reads the module name that follows "pkcs11=" at the very start of the file.
// A value too long for the buffer is dropped rather than cut, since a cut
// name could name another file. The characters taken are counted, not the
// string's length: a NUL byte inside the value would hide its true length.
void ReadModuleName(FILE *fconf, char *szP11Lib, size_t maxChars)
{
    // The blank skips what %s would skip, so that start marks the value.
    char pattern[40];
    snprintf(pattern, sizeof(pattern), "pkcs11= %%n%%%zus%%n", maxChars);
    int start = 0;
    int end = 0;
    if (maxChars > 0 && fscanf(fconf, pattern, &start, szP11Lib, &end) == 1 &&
        static_cast<size_t>(end - start) == maxChars) {
        const int next = fgetc(fconf);
        if (next != EOF && !isspace(next))
            memset(szP11Lib, 0, maxChars + 1);
    }
}
