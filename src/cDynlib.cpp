// Loading a shared library by name and finding its symbols: thin wrappers of
// dlopen, dlsym and dlclose, so the rest of the program names no loader call.
#include "cDynlib.h"

#include <dlfcn.h>

// RTLD_NOW binds every undefined symbol at load time, so a module that
// cannot work is refused here rather than at its first call.
DYN_HANDLE dyn_LoadLibrary(const char *szLib)
{
    return dlopen(szLib, RTLD_NOW);
}

void *dyn_GetProcAddress(DYN_HANDLE pLib, const char *szAddress)
{
    return dlsym(pLib, szAddress);
}

int dyn_FreeLibrary(DYN_HANDLE pLib)
{
    dlclose(pLib);
    return 1;
}
