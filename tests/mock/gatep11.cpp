// gatep11: a PKCS#11 module in front of a real one, for a real token whose
// calls are too quick to type into. It hands out the real module's
// function list with one PIN call (C_Login, C_SetPIN or C_InitPIN) wrapped:
// that call waits at a gate before it goes to the token, and may answer a
// code of the test's instead of the token's after the token has done the
// work (a card pulled at the wrong moment). Environment, read at load:
//   GATEP11_MODULE  the real module's path
//   GATEP11_CALL    the call to wrap
//   GATEP11_GATE    PATH: the call creates PATH.waiting, then waits until
//                   PATH exists (at most 60 s)
//   GATEP11_ANSWER  optional: the code returned after the real call (hex
//                   with 0x, or decimal)
#include "pkcs11.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

CK_FUNCTION_LIST g_list;
CK_FUNCTION_LIST_PTR g_real = nullptr;

void Wait()
{
    const char *gate = std::getenv("GATEP11_GATE");
    if (gate == nullptr)
        return;
    if (std::FILE *f = std::fopen((std::string(gate) + ".waiting").c_str(), "w"))
        std::fclose(f);
    for (int i = 0; i < 60 * 100 && access(gate, F_OK) != 0; ++i)
        usleep(10000);
}

CK_RV Answer(CK_RV rv)
{
    const char *answer = std::getenv("GATEP11_ANSWER");
    return answer != nullptr ? std::strtoul(answer, nullptr, 0) : rv;
}

CK_RV Login(CK_SESSION_HANDLE h, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin, CK_ULONG len)
{
    Wait();
    return Answer(g_real->C_Login(h, user, pin, len));
}

CK_RV SetPin(CK_SESSION_HANDLE h, CK_UTF8CHAR_PTR oldPin, CK_ULONG oldLen, CK_UTF8CHAR_PTR newPin, CK_ULONG newLen)
{
    Wait();
    return Answer(g_real->C_SetPIN(h, oldPin, oldLen, newPin, newLen));
}

CK_RV InitPin(CK_SESSION_HANDLE h, CK_UTF8CHAR_PTR pin, CK_ULONG len)
{
    Wait();
    return Answer(g_real->C_InitPIN(h, pin, len));
}

} // namespace

CK_DEFINE_FUNCTION(CK_RV, C_GetFunctionList)(CK_FUNCTION_LIST_PTR_PTR ppFunctionList)
{
    if (ppFunctionList == nullptr)
        return CKR_ARGUMENTS_BAD;
    if (g_real == nullptr) {
        const char *path = std::getenv("GATEP11_MODULE");
        void *lib = path != nullptr ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
        auto get = lib != nullptr ? reinterpret_cast<CK_C_GetFunctionList>(dlsym(lib, "C_GetFunctionList")) : nullptr;
        if (get == nullptr || get(&g_real) != CKR_OK || g_real == nullptr) {
            std::fprintf(stderr, "gatep11: cannot load GATEP11_MODULE\n");
            g_real = nullptr;
            return CKR_GENERAL_ERROR;
        }
        g_list = *g_real;
        const char *call = std::getenv("GATEP11_CALL");
        const std::string wrapped = call != nullptr ? call : "";
        if (wrapped == "C_Login")
            g_list.C_Login = Login;
        else if (wrapped == "C_SetPIN")
            g_list.C_SetPIN = SetPin;
        else if (wrapped == "C_InitPIN")
            g_list.C_InitPIN = InitPin;
        else
            std::fprintf(stderr, "gatep11: GATEP11_CALL names no PIN call\n");
    }
    *ppFunctionList = &g_list;
    return CKR_OK;
}
