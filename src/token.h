// The card's PKCS#11 module: start-up, shutdown and the card session.
#ifndef TOKEN_H
#define TOKEN_H

#include <stdio.h>

#include "cDynlib.h"
#include "pkcs11.h"

extern DYN_HANDLE hLib;
extern CK_FUNCTION_LIST_PTR pFList;
extern CK_SESSION_HANDLE hSession;

// 1 when the module is loaded and initialised and a reader exists;
// 0 after the reason has been shown in an error box.
int InitP11();
// Closes the session in hand and unloads the module; never finalises it.
void FinalizeP11();
// 1 with a fresh session on the single card in hSession; 0 after an error box.
int OpenSession();

// The read of the configuration from an open stream into szP11Lib, which
// holds maxChars + 1 zeroed bytes; exposed so that tests can feed it any
// content. A value of more than maxChars characters leaves szP11Lib all zeros.
void ReadModuleName(FILE *fconf, char *szP11Lib, size_t maxChars);

#endif
