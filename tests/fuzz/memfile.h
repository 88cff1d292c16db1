// The fuzz input as a file that the code under test opens by name: one
// memory file per process, its content replaced for each input, so that
// every open gets a stream and offset of its own.
#ifndef TESTS_FUZZ_MEMFILE_H
#define TESTS_FUZZ_MEMFILE_H

#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

inline const char *MemFileWith(const void *data, size_t size)
{
    static int fd = memfd_create("fuzz-input", 0);
    static char path[64];
    if (fd < 0)
        abort();
    if (path[0] == '\0')
        snprintf(path, sizeof(path), "/proc/self/fd/%d", fd);
    if (ftruncate(fd, 0) != 0 || (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)))
        abort();
    return path;
}

#endif
