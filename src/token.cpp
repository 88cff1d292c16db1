#include "token.h"

#include <ctype.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cModules.h"
#include "messages.h"

DYN_HANDLE hLib = NULL;
CK_FUNCTION_LIST_PTR pFList = NULL;
CK_SESSION_HANDLE hSession = 0;

namespace {

typedef CK_ULONG (*t_C_GetFunctionList)(CK_FUNCTION_LIST_PTR_PTR);

const size_t kPathBufferSize = 1024;
const size_t kMaxPathChars = kPathBufferSize - 1;
const char kConfSuffix[] = ".conf";
const size_t kMaxSlots = 16;

// Makes the executable's directory the working directory, so that relative
// names (the dialog description, a relative module path) are taken from it.
void ChangeToOwnDirectory(char *filePath)
{
    size_t moduleLen = GetCurrentModulePath(filePath, kMaxPathChars);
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
    int fd = open(filePath, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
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

} // namespace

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
        int next = fgetc(fconf);
        if (next != EOF && !isspace(next))
            memset(szP11Lib, 0, maxChars + 1);
    }
}

int InitP11()
{
    char filePath[kPathBufferSize];
    char szP11Lib[kPathBufferSize];
    memset(filePath, 0, sizeof(filePath));
    memset(szP11Lib, 0, sizeof(szP11Lib));
    int iRes = 0;
    int iLoadDefault = 1;

    ChangeToOwnDirectory(filePath);

    memset(filePath, 0, sizeof(filePath));
    hLib = NULL;
    hSession = 0;
    pFList = NULL;

    BuildConfName(filePath);
    FILE *fconf = OpenConfFile(filePath);
    printf("Conf: %s\n", filePath);
    if (fconf != NULL) {
        ReadModuleName(fconf, szP11Lib, kMaxPathChars);
        fclose(fconf);
        printf("PKCS11: %s\n", szP11Lib);
        if (szP11Lib[0] != '\0')
            iLoadDefault = 0;
    }
    printf("PKCS11-2: %s\n", szP11Lib);
    fflush(stdout);

    if (iLoadDefault == 1) {
        const char *defaultP11Lib = "libqarnixpki.so";
        strcpy(szP11Lib, defaultP11Lib);
    }

    hLib = dyn_LoadLibrary(szP11Lib);
    if (hLib == NULL) {
        ShowMessageError("Impossibile caricare la libreria PKCS#11.");
        return iRes;
    }

    // The entry point's customary name, kept although a leading underscore
    // and a capital are reserved; nothing here defines it as a macro.
    // NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
    t_C_GetFunctionList _C_GetFunctionList =
        reinterpret_cast<t_C_GetFunctionList>(dyn_GetProcAddress(hLib, "C_GetFunctionList"));
    if (_C_GetFunctionList == NULL) {
        ShowMessageError("Impossibile accedere alla libreria PKCS#11.");
        return iRes;
    }

    CK_RV rv = _C_GetFunctionList(&pFList);
    // A module that claims success but hands out no list is as unreadable
    // as one that says it failed.
    if (rv != CKR_OK || pFList == NULL) {
        ShowMessageError("Unable to read P11\n");
        return iRes;
    }

    rv = pFList->C_Initialize(NULL);
    if (rv != CKR_OK) {
        ShowMessageError("Impossibile accedere alla libreria PKCS#11.");
        return iRes;
    }

    CK_SLOT_ID slotList[kMaxSlots];
    CK_ULONG ulSlots = kMaxSlots;
    rv = pFList->C_GetSlotList(CK_FALSE, slotList, &ulSlots);
    if (rv != CKR_OK || ulSlots == 0) {
        ShowMessageError("Nessun lettore disponibile.");
        return iRes;
    }

    iRes = 1;
    return iRes;
}

void FinalizeP11()
{
    if (hLib == NULL)
        return;
    if (hSession != 0)
        pFList->C_CloseSession(hSession);
    dyn_FreeLibrary(hLib);
}

int OpenSession()
{
    int iRes = 0;
    CK_SLOT_ID slotList[kMaxSlots];
    CK_ULONG ulSlots = kMaxSlots;

    CK_RV rv = pFList->C_GetSlotList(CK_TRUE, slotList, &ulSlots);
    if (rv != CKR_OK) {
        ShowMessageError("Nessun lettore disponibile.");
        return iRes;
    }
    if (ulSlots == 0) {
        ShowMessageError("Nessuna carta inserita.");
        return iRes;
    }
    if (ulSlots > 1) {
        ShowMessageError("Attenzione in piu' di un lettore e' presente una carta.\n"
                         "Rimuovere le carte non utilizzabili e riprovare.");
        return iRes;
    }

    // The replaced session is closed once the new one is open, so that many
    // confirms in one run cannot exhaust the token's sessions.
    CK_SESSION_HANDLE hPrevious = hSession;
    rv = pFList->C_OpenSession(slotList[0], CKF_RW_SESSION | CKF_SERIAL_SESSION, NULL, NULL, &hSession);
    if (rv != CKR_OK) {
        // Keep the handle of the session that is still open, whatever the
        // module may have written.
        hSession = hPrevious;
        ShowMessageError("Errore nell'apertura della sessione di comunicazione con la carta.");
        return iRes;
    }
    if (hPrevious != 0 && hPrevious != hSession)
        pFList->C_CloseSession(hPrevious);

    iRes = 1;
    return iRes;
}
