// The card's PKCS#11 module: loaded and started, its function list checked,
// the one card found and its session opened, and everything ended at exit.
#include "token.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "cDynlib.h"
#include "config.h"
#include "messages.h"

DYN_HANDLE hLib = NULL;
CK_FUNCTION_LIST_PTR pFList = NULL;
CK_SESSION_HANDLE hSession = 0;

namespace {

typedef CK_ULONG (*t_C_GetFunctionList)(CK_FUNCTION_LIST_PTR_PTR);

const size_t kMaxSlots = 16;

// The slot of the session in hSession.
CK_SLOT_ID g_sessionSlot = 0;

// Every entry the program calls. A list that lacks one would crash the
// program at that call, perhaps only at the first confirm or at exit.
bool ListIsComplete(CK_FUNCTION_LIST_PTR list)
{
    return list->C_Initialize != NULL && list->C_GetSlotList != NULL && list->C_OpenSession != NULL &&
           list->C_CloseSession != NULL && list->C_Logout != NULL && list->C_Login != NULL &&
           list->C_SetPIN != NULL && list->C_InitPIN != NULL;
}

// A path (a name with a '/') must name a regular file, or a link to one:
// the loader would open a FIFO or a terminal and wait on it for ever. stat()
// looks without opening. A bare name is left to the loader's search.
bool CanBeLoaded(const char *szLib)
{
    if (strchr(szLib, '/') == NULL)
        return true;
    struct stat st;
    return stat(szLib, &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

int InitP11()
{
    char filePath[kPathBufferSize];
    char szP11Lib[kPathBufferSize];
    memset(filePath, 0, sizeof(filePath));
    memset(szP11Lib, 0, sizeof(szP11Lib));
    int iRes = 0;
    int iLoadDefault = 1;
    int iConfOpened = 0;

    ChangeToOwnDirectory(filePath);

    memset(filePath, 0, sizeof(filePath));
    hLib = NULL;
    hSession = 0;
    pFList = NULL;

    BuildConfName(filePath);
    FILE *fconf = OpenConfFile(filePath);
    printf("Conf: %s\n", filePath);
    if (fconf != NULL) {
        iConfOpened = 1;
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

    // Each box also names the configuration and the module, since a box
    // from the menu is all the holder sees.
    if (CanBeLoaded(szP11Lib))
        hLib = dyn_LoadLibrary(szP11Lib);
    if (hLib == NULL) {
        ShowStartupError(kMsgLoadLibrary, filePath, iConfOpened, szP11Lib, iLoadDefault);
        return iRes;
    }

    // The entry point's customary name, kept although a leading underscore
    // and a capital are reserved; nothing here defines it as a macro.
    // NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
    t_C_GetFunctionList _C_GetFunctionList =
        reinterpret_cast<t_C_GetFunctionList>(dyn_GetProcAddress(hLib, "C_GetFunctionList"));
    if (_C_GetFunctionList == NULL) {
        ShowStartupError(kMsgAccessLibrary, filePath, iConfOpened, szP11Lib, iLoadDefault);
        return iRes;
    }

    CK_RV rv = _C_GetFunctionList(&pFList);
    // A module that claims success but hands out no list, or one that lacks
    // an entry, is as unreadable as one that says it failed; nothing of it
    // is called then.
    if (rv != CKR_OK || pFList == NULL || !ListIsComplete(pFList)) {
        pFList = NULL;
        ShowStartupError(kMsgReadP11, filePath, iConfOpened, szP11Lib, iLoadDefault);
        return iRes;
    }

    rv = pFList->C_Initialize(NULL);
    if (rv != CKR_OK) {
        ShowStartupError(kMsgAccessLibrary, filePath, iConfOpened, szP11Lib, iLoadDefault);
        return iRes;
    }

    CK_SLOT_ID slotList[kMaxSlots];
    CK_ULONG ulSlots = kMaxSlots;
    rv = pFList->C_GetSlotList(CK_FALSE, slotList, &ulSlots);
    if (rv != CKR_OK || ulSlots == 0) {
        ShowStartupError(kMsgNoReader, filePath, iConfOpened, szP11Lib, iLoadDefault);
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
        ShowMessageError(kMsgNoReader, kHintNoReader);
        return iRes;
    }
    if (ulSlots == 0) {
        ShowMessageError(kMsgNoCard, kHintNoCard);
        return iRes;
    }
    if (ulSlots > 1) {
        ShowMessageError(kMsgManyCards, kHintManyCards);
        return iRes;
    }

    // The replaced session is closed once the new one is open, so that many
    // confirms in one run cannot exhaust the token's sessions.
    const CK_SESSION_HANDLE hPrevious = hSession;
    rv = pFList->C_OpenSession(slotList[0], CKF_RW_SESSION | CKF_SERIAL_SESSION, NULL, NULL, &hSession);
    if (rv != CKR_OK) {
        // Keep the handle of the session that is still open, whatever the
        // module may have written.
        hSession = hPrevious;
        ShowMessageError(kMsgOpenSession, kHintOpenSession);
        return iRes;
    }
    if (hPrevious != 0 && hPrevious != hSession)
        pFList->C_CloseSession(hPrevious);
    g_sessionSlot = slotList[0];

    iRes = 1;
    return iRes;
}

int ReadTokenInfo(CK_TOKEN_INFO *pInfo)
{
    memset(pInfo, 0, sizeof(*pInfo));
    // Optional: the program works without it, only telling less.
    if (hSession == 0 || pFList->C_GetTokenInfo == NULL)
        return 0;
    return pFList->C_GetTokenInfo(g_sessionSlot, pInfo) == CKR_OK;
}

int AnyTokenHasKeypad()
{
    if (pFList->C_GetTokenInfo == NULL)
        return 0;
    CK_SLOT_ID slotList[kMaxSlots];
    CK_ULONG ulSlots = kMaxSlots;
    if (pFList->C_GetSlotList(CK_TRUE, slotList, &ulSlots) != CKR_OK || ulSlots > kMaxSlots)
        return 0;
    for (CK_ULONG i = 0; i < ulSlots; ++i) {
        CK_TOKEN_INFO info;
        memset(&info, 0, sizeof(info));
        if (pFList->C_GetTokenInfo(slotList[i], &info) == CKR_OK && (info.flags & CKF_PROTECTED_AUTHENTICATION_PATH) != 0)
            return 1;
    }
    return 0;
}
