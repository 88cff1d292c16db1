/* Our headers must stay plain C: a module written in C includes them too. */
#include "pkcs11.h"

unsigned long cryptoki_c_list_size(void);
unsigned long cryptoki_c_token_info_size(void);

unsigned long cryptoki_c_list_size(void)
{
    return (unsigned long) sizeof(CK_FUNCTION_LIST);
}

unsigned long cryptoki_c_token_info_size(void)
{
    return (unsigned long) sizeof(CK_TOKEN_INFO);
}
