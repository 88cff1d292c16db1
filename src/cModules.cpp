// Which file a piece of the running process was mapped from, read from
// /proc/self/maps: how the program finds its own directory.
#include "cModules.h"

#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

const size_t kLineBufferSize = 5000;
const char kDeleted[] = " (deleted)";
const size_t kDeletedLen = sizeof(kDeleted) - 1;

char *br_locate(const void *symbol)
{
    return br_locate_in("/proc/self/maps", symbol);
}

} // namespace

char *br_locate_in(const char *mapsPath, const void *symbol)
{
    if (symbol == NULL) {
        fprintf(stderr, "** BinReloc (%s): assertion %s failed\n", "br_locate", "symbol != NULL");
        return NULL;
    }

    FILE *f = fopen(mapsPath, "r");
    if (f == NULL)
        return NULL;

    char *line = static_cast<char *>(calloc(kLineBufferSize, 1));
    if (line == NULL) {
        fclose(f);
        return NULL;
    }

    const uintptr_t address = reinterpret_cast<uintptr_t>(symbol);
    char *found = NULL;
    // fgets() gives null both at the end and on a read error; either way
    // there is nothing more to scan.
    while (!feof(f) && fgets(line, static_cast<int>(kLineBufferSize), f) != NULL) {
        if (strstr(line, " r-xp ") == NULL)
            continue;
        char *path = strchr(line, '/');
        if (path == NULL)
            continue;

        uintptr_t start = 0;
        uintptr_t end = 0;
        // A bound that does not parse stays 0, so such a line cannot match;
        // that is all the error handling the scan needs.
        sscanf(line, "%" SCNxPTR "-%" SCNxPTR, &start, &end); // NOLINT(cert-err34-c)
        if (!(start <= address && address < end))
            continue;

        size_t len = strlen(path);
        if (len > 0 && path[len - 1] == '\n')
            path[--len] = '\0';
        if (len > kDeletedLen && strcmp(path + len - kDeletedLen, kDeleted) == 0)
            path[len - kDeletedLen] = '\0';

        found = strdup(path);
        break;
    }

    fclose(f);
    free(line);
    return found;
}

size_t GetModulePathFromAddress(const void *pVoid, char *szModulePath, size_t maxChars)
{
    char *path = br_locate(pVoid);

    if (szModulePath != NULL)
        memset(szModulePath, 0, maxChars);
    if (path == NULL)
        return 0;

    const size_t len = strlen(path);
    if (szModulePath != NULL && len <= maxChars)
        memcpy(szModulePath, path, len + 1);

    free(path);
    return len;
}

size_t GetCurrentModulePath(char *szModulePath, size_t maxChars)
{
    // The reference object must lie in the executable's "r-xp" mapping, the
    // only kind the scan accepts. Debian 12's linker gives read-only data a
    // segment of its own without execute permission, so a constant would not
    // do: this function's own code is used instead.
    return GetModulePathFromAddress(reinterpret_cast<const void *>(&GetCurrentModulePath),
                                    szModulePath, maxChars);
}
