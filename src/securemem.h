// Where typed secrets live: a small pool of memory kept out of swap
// (mlock), out of core files and debuggers' dumps (MADV_DONTDUMP) and wiped
// when freed, and the entry buffer that keeps the PIN fields' text there.
#ifndef SECUREMEM_H
#define SECUREMEM_H

#include <gtk/gtk.h>
#include <stddef.h>

// The text of one field, terminator included, at most: a PIN or PUK of any
// card is far shorter.
extern const size_t kSecureBlockSize;

// First thing at start: no core file, and no attaching by a debugger or a
// process of the same user (/proc/PID/mem, gcore). The process still reads
// its own /proc/self.
void ProtectProcess();

// A zeroed block of kSecureBlockSize bytes from the pool, or null when the
// pool is used up. The pool is made at the first call; when it cannot be
// locked (RLIMIT_MEMLOCK) it is still used, wiped and kept out of dumps,
// and G_MESSAGES_DEBUG shows why.
char *SecureAlloc();
// Wipes the block and gives it back; null is ignored.
void SecureFree(const char *block);
// 1 when the pool lies in locked memory, 0 when not (or not made yet).
int SecureMemoryLocked();

// A new entry buffer whose text lives in a block of the pool; the caller
// owns the reference. Text that would not fit the block is not taken.
GtkEntryBuffer *NewSecureEntryBuffer();

#endif
