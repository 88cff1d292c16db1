// A module that links but cannot be loaded: it needs a symbol no library
// provides, so dlopen(RTLD_NOW) fails with "undefined symbol".
#include "pkcs11.h"

extern "C" void mockp11_symbol_nobody_defines(void);

CK_DEFINE_FUNCTION(CK_RV, C_GetFunctionList)(CK_FUNCTION_LIST_PTR_PTR ppFunctionList)
{
    mockp11_symbol_nobody_defines();
    if (ppFunctionList)
        *ppFunctionList = NULL_PTR;
    return CKR_GENERAL_ERROR;
}
