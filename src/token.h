// The card's PKCS#11 module: start-up, shutdown and the card session.
#ifndef TOKEN_H
#define TOKEN_H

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
// 1 with what the module tells of the token of the session in hand (its
// flags, its PIN lengths); 0, and nothing to be told, when the module has no
// such call or it fails. Never shows a box.
int ReadTokenInfo(CK_TOKEN_INFO *pInfo);
// 1 when a token present says that its PINs are typed on the reader's own
// keypad (CKF_PROTECTED_AUTHENTICATION_PATH). Asks without a session and
// never shows a box: 0 also when the module cannot tell.
int AnyTokenHasKeypad();

#endif
