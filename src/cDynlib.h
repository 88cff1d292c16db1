// Loading a shared library by name: one call of the system loader each.
#ifndef CDYNLIB_H
#define CDYNLIB_H

typedef void *DYN_HANDLE;

DYN_HANDLE dyn_LoadLibrary(const char *szLib);
void *dyn_GetProcAddress(DYN_HANDLE pLib, const char *szAddress);
int dyn_FreeLibrary(DYN_HANDLE pLib);

#endif
