// p11-kit's side of test_cryptoki: measured under its pkcs11.h only, in
// its default mode, which spells types, fields and macros the standard way.
#include <p11-kit/pkcs11.h>

#include "cryptoki_probe.h"

probe::Side probe::p11kit()
{
    Side side;
    side.list_size = sizeof(CK_FUNCTION_LIST);
    side.version_offset = offsetof(CK_FUNCTION_LIST, version);
    side.entries = {
#define PROBE_ENTRY(name)                          \
    {#name, offsetof(CK_FUNCTION_LIST, name),      \
     probe::shape<decltype(CK_FUNCTION_LIST::name)>()},
        PROBE_ENTRY_POINTS(PROBE_ENTRY)
#undef PROBE_ENTRY
    };
    PROBE_FILL_VALUES(side);
    return side;
}
