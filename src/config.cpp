// The program's own directory and its configuration file: the links followed
// to the real executable, the file's name beside it and its one value read.
#include "config.h"

#include <ctype.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cModules.h"

namespace {

const char kConfSuffix[] = ".conf";

// More links than this in a row is a loop.
const int kMaxLinks = 40;

// Copies text into a kPathBufferSize buffer when it fits; false otherwise.
bool CopyPath(char *dest, const char *text)
{
    const size_t len = strlen(text);
    if (len > kMaxPathChars)
        return false;
    memcpy(dest, text, len + 1);
    return true;
}

// The target of the link at path, taken from the link's directory when it is
// relative; false when path is no link or the result does not fit.
bool FollowLink(char *path)
{
    char target[kPathBufferSize];
    const ssize_t len = readlink(path, target, kMaxPathChars);
    if (len < 0 || static_cast<size_t>(len) >= kMaxPathChars)
        return false;
    target[len] = '\0';
    if (target[0] == '/')
        return CopyPath(path, target);
    const char *slash = strrchr(path, '/');
    const size_t dirLen = slash == NULL ? 0 : static_cast<size_t>(slash - path) + 1;
    if (dirLen + static_cast<size_t>(len) > kMaxPathChars)
        return false;
    memmove(path + dirLen, target, static_cast<size_t>(len) + 1);
    return true;
}

// Fills resolved with path, its directory's links resolved; path itself
// when the directory cannot be resolved or the result does not fit.
void ResolveDirectory(char *path, char *resolved)
{
    CopyPath(resolved, path);
    char *slash = strrchr(path, '/');
    if (slash == NULL || slash == path)
        return;
    *slash = '\0';
    char *real = realpath(path, NULL);
    *slash = '/';
    if (real == NULL)
        return;
    const size_t dirLen = strlen(real);
    const size_t nameLen = strlen(slash);
    if (dirLen + nameLen <= kMaxPathChars && CopyPath(resolved, real))
        memcpy(resolved + dirLen, slash, nameLen + 1);
    free(real);
}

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

void ResolveConfName(const char *filePath, char *resolved)
{
    char path[kPathBufferSize];
    memset(resolved, 0, kPathBufferSize);
    if (!CopyPath(resolved, filePath) || !CopyPath(path, filePath))
        return;
    for (int links = 0; links <= kMaxLinks; ++links) {
        char *real = realpath(path, NULL);
        if (real != NULL) {
            CopyPath(resolved, real);
            free(real);
            return;
        }
        // Nothing there: a dangling link is followed by hand, and what it
        // names is where the file belongs, in its directory's true name.
        if (!FollowLink(path)) {
            if (links > 0)
                ResolveDirectory(path, resolved);
            return;
        }
    }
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
