// Our side of test_cryptoki: measured under cryptoki/pkcs11.h only.
#include "pkcs11.h"

#include "cryptoki_probe.h"

// A prototype that drifted from its list slot would still compile in a
// module that defines the function and fills the list by hand elsewhere.
#define CK_PKCS11_FUNCTION_INFO(name) \
    static_assert(std::is_same_v<decltype(&name), CK_##name>, #name);
#include "pkcs11f.h"
#undef CK_PKCS11_FUNCTION_INFO

probe::Side probe::ours()
{
    Side side;
    side.list_size = sizeof(CK_FUNCTION_LIST);
    side.version_offset = offsetof(CK_FUNCTION_LIST, version);
    // Walk pkcs11f.h itself, so its order is what gets compared.
    side.entries = {
#define CK_PKCS11_FUNCTION_INFO(name)              \
    {#name, offsetof(CK_FUNCTION_LIST, name),      \
     probe::shape<decltype(CK_FUNCTION_LIST::name)>()},
#include "pkcs11f.h"
#undef CK_PKCS11_FUNCTION_INFO
    };
    PROBE_FILL_VALUES(side);
    return side;
}
