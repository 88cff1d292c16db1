/*
 * Cryptoki (PKCS #11 v2.x) interface as used by changePin.
 *
 * This is the only file to include.  It sets the platform macros (unless
 * the includer already did), then pulls in the types (pkcs11t.h) and the
 * entry point list (pkcs11f.h) three times: once to declare the C_
 * functions, once for the CK_C_ pointer typedefs and once to lay out
 * CK_FUNCTION_LIST.  A module is always loaded at run time, so the program
 * itself only ever uses the pointer forms.
 */
#ifndef CHANGEPIN_CRYPTOKI_PKCS11_H
#define CHANGEPIN_CRYPTOKI_PKCS11_H

#ifdef __cplusplus
extern "C" {
#endif

/* Unix conventions: plain pointers, default calling convention. */
#ifndef CK_PTR
#define CK_PTR *
#endif

#ifndef CK_DECLARE_FUNCTION
#define CK_DECLARE_FUNCTION(returnType, name) returnType name
#endif

#ifndef CK_DECLARE_FUNCTION_POINTER
#define CK_DECLARE_FUNCTION_POINTER(returnType, name) returnType (* name)
#endif

#ifndef CK_CALLBACK_FUNCTION
#define CK_CALLBACK_FUNCTION(returnType, name) returnType (* name)
#endif

#ifndef CK_DEFINE_FUNCTION
#define CK_DEFINE_FUNCTION(returnType, name) returnType name
#endif

#ifndef NULL_PTR
#if defined(__cplusplus) && __cplusplus >= 201103L
#define NULL_PTR nullptr
#elif defined(__cplusplus)
#define NULL_PTR 0
#else
#define NULL_PTR ((void *) 0)
#endif
#endif

#include "pkcs11t.h"

/* CK_C_GetFunctionList needs the list's name before its layout is known. */
typedef struct CK_FUNCTION_LIST CK_FUNCTION_LIST;
typedef CK_FUNCTION_LIST CK_PTR CK_FUNCTION_LIST_PTR;
typedef CK_FUNCTION_LIST_PTR CK_PTR CK_FUNCTION_LIST_PTR_PTR;

/* Pass 1: prototypes of the module's exported functions. */
#define CK_NEED_ARG_LIST 1
#define CK_PKCS11_FUNCTION_INFO(name) extern CK_DECLARE_FUNCTION(CK_RV, name)
#include "pkcs11f.h"
#undef CK_PKCS11_FUNCTION_INFO

/* Pass 2: CK_C_<name> pointer types, what dlsym() and the list hand out. */
#define CK_PKCS11_FUNCTION_INFO(name) \
    typedef CK_DECLARE_FUNCTION_POINTER(CK_RV, CK_##name)
#include "pkcs11f.h"
#undef CK_PKCS11_FUNCTION_INFO
#undef CK_NEED_ARG_LIST

/* Pass 3: the table C_GetFunctionList returns, in the fixed order. */
struct CK_FUNCTION_LIST {
    CK_VERSION version;
#define CK_PKCS11_FUNCTION_INFO(name) CK_##name name;
#include "pkcs11f.h"
#undef CK_PKCS11_FUNCTION_INFO
};

#ifdef __cplusplus
}
#endif

#endif /* CHANGEPIN_CRYPTOKI_PKCS11_H */
