#include "token.h"

#include <stdio.h>
#include <string.h>

#include "cDynlib.h"
#include "config.h"
#include "messages.h"

DYN_HANDLE hLib = NULL;
CK_FUNCTION_LIST_PTR pFList = NULL;
CK_SESSION_HANDLE hSession = 0;

namespace {

typedef CK_ULONG (*t_C_GetFunctionList)(CK_FUNCTION_LIST_PTR_PTR);

const size_t kMaxSlots = 16;

} // namespace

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
        ShowMessageError(kMsgLoadLibrary);
        return iRes;
    }

    // The entry point's customary name, kept although a leading underscore
    // and a capital are reserved; nothing here defines it as a macro.
    // NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
    t_C_GetFunctionList _C_GetFunctionList =
        reinterpret_cast<t_C_GetFunctionList>(dyn_GetProcAddress(hLib, "C_GetFunctionList"));
    if (_C_GetFunctionList == NULL) {
        ShowMessageError(kMsgAccessLibrary);
        return iRes;
    }

    CK_RV rv = _C_GetFunctionList(&pFList);
    // A module that claims success but hands out no list is as unreadable
    // as one that says it failed.
    if (rv != CKR_OK || pFList == NULL) {
        ShowMessageError(kMsgReadP11);
        return iRes;
    }

    rv = pFList->C_Initialize(NULL);
    if (rv != CKR_OK) {
        ShowMessageError(kMsgAccessLibrary);
        return iRes;
    }

    CK_SLOT_ID slotList[kMaxSlots];
    CK_ULONG ulSlots = kMaxSlots;
    rv = pFList->C_GetSlotList(CK_FALSE, slotList, &ulSlots);
    if (rv != CKR_OK || ulSlots == 0) {
        ShowMessageError(kMsgNoReader);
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
        ShowMessageError(kMsgNoReader);
        return iRes;
    }
    if (ulSlots == 0) {
        ShowMessageError(kMsgNoCard);
        return iRes;
    }
    if (ulSlots > 1) {
        ShowMessageError(kMsgManyCards);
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
        ShowMessageError(kMsgOpenSession);
        return iRes;
    }
    if (hPrevious != 0 && hPrevious != hSession)
        pFList->C_CloseSession(hPrevious);

    iRes = 1;
    return iRes;
}
