// Finding the file that a piece of the running process was mapped from.
#ifndef CMODULES_H
#define CMODULES_H

#include <stddef.h>

// Both fill szModulePath (which must hold maxChars + 1 bytes, or be null)
// and return the full length of the path found, 0 when none was found.
// A result above maxChars means nothing was copied.
size_t GetCurrentModulePath(char *szModulePath, size_t maxChars);
size_t GetModulePathFromAddress(const void *pVoid, char *szModulePath, size_t maxChars);

// The scan itself, over a map in /proc/self/maps format; exposed so that
// tests can feed it a map of their own.
char *br_locate_in(const char *mapsPath, const void *symbol);

#endif
