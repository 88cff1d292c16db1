// The program's own directory and its configuration file: which PKCS#11
// module to load.
#ifndef CONFIG_H
#define CONFIG_H

#include <stddef.h>
#include <stdio.h>

// Size of the path and module-name buffers, terminator included.
const size_t kPathBufferSize = 1024;
const size_t kMaxPathChars = kPathBufferSize - 1;

// Makes the executable's directory the working directory, so that relative
// names (the dialog description, a relative module path) are taken from it.
// filePath is a kPathBufferSize scratch buffer.
void ChangeToOwnDirectory(char *filePath);

// Fills filePath (kPathBufferSize bytes) with "<executable path>.conf".
void BuildConfName(char *filePath);

// The configuration opened for reading, or null when it is not a regular
// file that opens.
FILE *OpenConfFile(const char *filePath);

// Fills resolved (kPathBufferSize bytes) with the file that filePath leads
// to, every link followed, also a last one that leads to no file: that is
// the file the holder has to write. filePath itself when a link cannot be
// read or the result does not fit.
void ResolveConfName(const char *filePath, char *resolved);

// The read of the configuration from an open stream into szP11Lib, which
// holds maxChars + 1 zeroed bytes; exposed so that tests can feed it any
// content. A value of more than maxChars characters leaves szP11Lib all zeros.
void ReadModuleName(FILE *fconf, char *szP11Lib, size_t maxChars);

#endif
