// What test_cryptoki compares between our cryptoki headers and p11-kit's.
// The two headers cannot meet in one translation unit, so each side is
// measured in its own file (cryptoki_ours.cpp, cryptoki_p11kit.cpp) with the
// helpers below, and only plain numbers and strings cross over.
#ifndef CHANGEPIN_TESTS_CRYPTOKI_PROBE_H
#define CHANGEPIN_TESTS_CRYPTOKI_PROBE_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

namespace probe {

// One slot of the function list as one header lays it out. It holds only standard types, so it can
// pass between files that include different Cryptoki headers. The name comes from stringising the
// entry point in the macro tables, which makes it the key for pairing a slot on one side with the
// same slot on the other.
struct Entry {
    std::string name;
    unsigned long offset;    // offsetof in the function list
    // Built from the slot's own pointer type, not from a CK_ typedef. With an 8-byte CK_ULONG,
    // C_Initialize reads "f(u8:pv)": it returns an unsigned 8-byte integer and takes one void
    // pointer.
    std::string signature;   // see Shape below
};

// A named measurement already turned into text, so one row type can hold hex constants, type
// shapes and decimal offsets. Two rows agree when both strings are equal, with no need to know
// which kind they are.
struct Value {
    std::string name;
    std::string value;
};

// Inline because both measuring files include this header, and a plain definition would then be
// linked twice. The prefix is part of the format text, so zero gives "0x0", where the # flag of
// printf would drop the prefix.
inline std::string hex(unsigned long v)
{
    // Two characters for "0x", two digits for each byte and one for the terminator. An 8-byte long
    // needs 2 + 16 + 1 = 19, so even the largest value fits without being cut.
    char buf[2 + 2 * sizeof v + 1];
    std::snprintf(buf, sizeof buf, "0x%lx", v);
    return buf;
}

// Everything one header yields, gathered by ours() or p11kit(). The two numbers have no
// initialiser and are indeterminate in a fresh Side, so a function that fills one has to assign
// them before returning it. Keep Cryptoki types out of this struct: its definition must be
// identical in every file that includes it.
struct Side {
    // Covers what the entries cannot: a slot that no name table mentions has no entry, but it
    // still makes the list larger.
    unsigned long list_size;              // sizeof the function list
    // Kept apart because version is a data member, not an entry point, and so is absent from the
    // entry tables.
    unsigned long version_offset;         // offsetof(version)
    // Since the order may differ between the sides, pair entries by name and not by index. The
    // offset in each entry tells where the slot really lies.
    std::vector<Entry> entries;           // ours: pkcs11f.h order; p11-kit: any
    // Both sides expand the same macro list, so the rows have the same names, order and number on
    // each side.
    std::vector<Value> constants;         // macro values, in hex
    // Shape rows come first, then field offsets, in the order of PROBE_TYPES and PROBE_FIELDS.
    std::vector<Value> layout;            // shapes and field offsets
};

// Neither declaration mentions a Cryptoki type, so a caller can use both without including either
// header. Each call measures afresh and returns its own Side by value.
Side ours();
Side p11kit();

// A type's shape, independent of what a header calls it: integers by
// signedness and size, structs by size, pointers and function types by what
// they are built of.  Two argument lists with the same shape pass the same
// bytes in the same registers.
template <typename T> std::string shape();

// Left undefined on purpose of the match below: a function type that is not a plain R(A...), such
// as a variadic or noexcept one, stops the build instead of getting a misleading shape.
template <typename F> struct FunctionShape;
// A class template is needed to take the type apart, because a function template cannot be
// partially specialised to split R from the pack A.
template <typename R, typename... A> struct FunctionShape<R(A...)> {
    // Calls shape() for the result and each argument, and shape() comes back here for a callback
    // argument, whose full signature is then nested in place. With an 8-byte CK_ULONG, CK_NOTIFY
    // appears as "f(u8:u8,u8,pv)".
    static std::string get()
    {
        std::string s = "f(" + shape<R>() + ":";
        // Empty for the first argument and a comma from then on. The comma fold runs left to
        // right, so arguments keep their declared order; with no arguments it does nothing and the
        // result is like "f(u8:)".
        const char *sep = "";
        ((s += sep + shape<A>(), sep = ","), ...);
        // The closing bracket keeps the commas of a nested callback apart from those of the list
        // around it.
        return s + ")";
    }
};

// Peels one pointer level per call until it meets void, a struct, an integer or a function. Const
// and volatile are dropped on the way, so const char * and char * have the same shape, while void
// ** gives "ppv". The branches must stay if constexpr, since sizeof is invalid for void and for
// function types.
template <typename T> std::string shape()
{
    if constexpr (std::is_void_v<T>) {
        return "v";
    } else if constexpr (std::is_pointer_v<T>) {
        using P = std::remove_cv_t<std::remove_pointer_t<T>>;
        // A pointer to a function is written as the function alone, without a "p". Handing the
        // function type to shape() would end in the static_assert below.
        if constexpr (std::is_function_v<P>)
            return FunctionShape<P>::get();
        else
            return "p" + shape<P>();
    } else if constexpr (std::is_class_v<T>) {
        // Only the size is recorded, so CK_VERSION with its two bytes gives "s2". Stopping here
        // also ends the recursion for the function list, whose slots can point back to it. Structs
        // of equal size but different fields look alike, which is why field offsets are measured
        // separately.
        return "s" + std::to_string(sizeof(T));
    } else if constexpr (std::is_integral_v<T>) {
        // The brackets pick the letter before the size is appended: unsigned char gives "u1". A
        // bool gives "u1" too, as it is unsigned and normally one byte.
        return (std::is_signed_v<T> ? "i" : "u") + std::to_string(sizeof(T));
    } else {
        // Enums, unions, floating-point types, arrays and references end up here and stop the
        // build. The condition depends on T so that it is checked only when this branch is
        // instantiated for a real type.
        static_assert(std::is_integral_v<T>, "no shape for this kind of type");
        return "";
    }
}

}  // namespace probe

// Entry point names written out independently of pkcs11f.h, so the p11-kit
// side does not inherit a mistake from ours.  Order does not matter here.
#define PROBE_ENTRY_POINTS(X)                                                 \
    X(C_Initialize) X(C_Finalize) X(C_GetInfo) X(C_GetFunctionList)           \
    X(C_GetSlotList) X(C_GetSlotInfo) X(C_GetTokenInfo) X(C_GetMechanismList) \
    X(C_GetMechanismInfo) X(C_InitToken) X(C_InitPIN) X(C_SetPIN)             \
    X(C_OpenSession) X(C_CloseSession) X(C_CloseAllSessions)                  \
    X(C_GetSessionInfo) X(C_GetOperationState) X(C_SetOperationState)         \
    X(C_Login) X(C_Logout) X(C_CreateObject) X(C_CopyObject)                  \
    X(C_DestroyObject) X(C_GetObjectSize) X(C_GetAttributeValue)              \
    X(C_SetAttributeValue) X(C_FindObjectsInit) X(C_FindObjects)              \
    X(C_FindObjectsFinal) X(C_EncryptInit) X(C_Encrypt) X(C_EncryptUpdate)    \
    X(C_EncryptFinal) X(C_DecryptInit) X(C_Decrypt) X(C_DecryptUpdate)        \
    X(C_DecryptFinal) X(C_DigestInit) X(C_Digest) X(C_DigestUpdate)           \
    X(C_DigestKey) X(C_DigestFinal) X(C_SignInit) X(C_Sign) X(C_SignUpdate)   \
    X(C_SignFinal) X(C_SignRecoverInit) X(C_SignRecover) X(C_VerifyInit)      \
    X(C_Verify) X(C_VerifyUpdate) X(C_VerifyFinal) X(C_VerifyRecoverInit)     \
    X(C_VerifyRecover) X(C_DigestEncryptUpdate) X(C_DecryptDigestUpdate)      \
    X(C_SignEncryptUpdate) X(C_DecryptVerifyUpdate) X(C_GenerateKey)          \
    X(C_GenerateKeyPair) X(C_WrapKey) X(C_UnwrapKey) X(C_DeriveKey)           \
    X(C_SeedRandom) X(C_GenerateRandom) X(C_GetFunctionStatus)                \
    X(C_CancelFunction) X(C_WaitForSlotEvent)

// Every constant of our headers, except CKF_ERROR_STATE, CKF_EC_F_2M and
// CKF_EC_ECPARAMETERS, which p11-kit 0.24 does not define.  A name missing
// on either side fails to compile.
#define PROBE_CONSTANTS(X)                                                    \
    X(CK_TRUE) X(CK_FALSE) X(CK_INVALID_HANDLE) X(CK_UNAVAILABLE_INFORMATION) \
    X(CK_EFFECTIVELY_INFINITE)                                                \
    X(CKU_SO) X(CKU_USER) X(CKU_CONTEXT_SPECIFIC)                             \
    X(CKS_RO_PUBLIC_SESSION) X(CKS_RO_USER_FUNCTIONS)                         \
    X(CKS_RW_PUBLIC_SESSION) X(CKS_RW_USER_FUNCTIONS) X(CKS_RW_SO_FUNCTIONS)  \
    X(CKN_SURRENDER)                                                          \
    X(CKF_TOKEN_PRESENT) X(CKF_REMOVABLE_DEVICE) X(CKF_HW_SLOT)               \
    X(CKF_RNG) X(CKF_WRITE_PROTECTED) X(CKF_LOGIN_REQUIRED)                   \
    X(CKF_USER_PIN_INITIALIZED) X(CKF_RESTORE_KEY_NOT_NEEDED)                 \
    X(CKF_CLOCK_ON_TOKEN) X(CKF_PROTECTED_AUTHENTICATION_PATH)                \
    X(CKF_DUAL_CRYPTO_OPERATIONS) X(CKF_TOKEN_INITIALIZED)                    \
    X(CKF_SECONDARY_AUTHENTICATION) X(CKF_USER_PIN_COUNT_LOW)                 \
    X(CKF_USER_PIN_FINAL_TRY) X(CKF_USER_PIN_LOCKED)                          \
    X(CKF_USER_PIN_TO_BE_CHANGED) X(CKF_SO_PIN_COUNT_LOW)                     \
    X(CKF_SO_PIN_FINAL_TRY) X(CKF_SO_PIN_LOCKED) X(CKF_SO_PIN_TO_BE_CHANGED)  \
    X(CKF_RW_SESSION) X(CKF_SERIAL_SESSION)                                   \
    X(CKF_LIBRARY_CANT_CREATE_OS_THREADS) X(CKF_OS_LOCKING_OK)                \
    X(CKF_DONT_BLOCK)                                                         \
    X(CKF_HW) X(CKF_ENCRYPT) X(CKF_DECRYPT) X(CKF_DIGEST) X(CKF_SIGN)         \
    X(CKF_SIGN_RECOVER) X(CKF_VERIFY) X(CKF_VERIFY_RECOVER) X(CKF_GENERATE)   \
    X(CKF_GENERATE_KEY_PAIR) X(CKF_WRAP) X(CKF_UNWRAP) X(CKF_DERIVE)          \
    X(CKF_EC_F_P) X(CKF_EC_NAMEDCURVE) X(CKF_EC_UNCOMPRESS)                   \
    X(CKF_EC_COMPRESS) X(CKF_EXTENSION)                                       \
    X(CKR_OK) X(CKR_CANCEL) X(CKR_HOST_MEMORY) X(CKR_SLOT_ID_INVALID)         \
    X(CKR_GENERAL_ERROR) X(CKR_FUNCTION_FAILED) X(CKR_ARGUMENTS_BAD)          \
    X(CKR_NO_EVENT) X(CKR_NEED_TO_CREATE_THREADS) X(CKR_CANT_LOCK)            \
    X(CKR_ATTRIBUTE_READ_ONLY) X(CKR_ATTRIBUTE_SENSITIVE)                     \
    X(CKR_ATTRIBUTE_TYPE_INVALID) X(CKR_ATTRIBUTE_VALUE_INVALID)              \
    X(CKR_ACTION_PROHIBITED) X(CKR_DATA_INVALID) X(CKR_DATA_LEN_RANGE)        \
    X(CKR_DEVICE_ERROR) X(CKR_DEVICE_MEMORY) X(CKR_DEVICE_REMOVED)            \
    X(CKR_ENCRYPTED_DATA_INVALID) X(CKR_ENCRYPTED_DATA_LEN_RANGE)             \
    X(CKR_FUNCTION_CANCELED) X(CKR_FUNCTION_NOT_PARALLEL)                     \
    X(CKR_FUNCTION_NOT_SUPPORTED) X(CKR_KEY_HANDLE_INVALID)                   \
    X(CKR_KEY_SIZE_RANGE) X(CKR_KEY_TYPE_INCONSISTENT) X(CKR_KEY_NOT_NEEDED)  \
    X(CKR_KEY_CHANGED) X(CKR_KEY_NEEDED) X(CKR_KEY_INDIGESTIBLE)              \
    X(CKR_KEY_FUNCTION_NOT_PERMITTED) X(CKR_KEY_NOT_WRAPPABLE)                \
    X(CKR_KEY_UNEXTRACTABLE) X(CKR_MECHANISM_INVALID)                         \
    X(CKR_MECHANISM_PARAM_INVALID) X(CKR_OBJECT_HANDLE_INVALID)               \
    X(CKR_OPERATION_ACTIVE) X(CKR_OPERATION_NOT_INITIALIZED)                  \
    X(CKR_PIN_INCORRECT) X(CKR_PIN_INVALID) X(CKR_PIN_LEN_RANGE)              \
    X(CKR_PIN_EXPIRED) X(CKR_PIN_LOCKED) X(CKR_SESSION_CLOSED)                \
    X(CKR_SESSION_COUNT) X(CKR_SESSION_HANDLE_INVALID)                        \
    X(CKR_SESSION_PARALLEL_NOT_SUPPORTED) X(CKR_SESSION_READ_ONLY)            \
    X(CKR_SESSION_EXISTS) X(CKR_SESSION_READ_ONLY_EXISTS)                     \
    X(CKR_SESSION_READ_WRITE_SO_EXISTS) X(CKR_SIGNATURE_INVALID)              \
    X(CKR_SIGNATURE_LEN_RANGE) X(CKR_TEMPLATE_INCOMPLETE)                     \
    X(CKR_TEMPLATE_INCONSISTENT) X(CKR_TOKEN_NOT_PRESENT)                     \
    X(CKR_TOKEN_NOT_RECOGNIZED) X(CKR_TOKEN_WRITE_PROTECTED)                  \
    X(CKR_UNWRAPPING_KEY_HANDLE_INVALID) X(CKR_UNWRAPPING_KEY_SIZE_RANGE)     \
    X(CKR_UNWRAPPING_KEY_TYPE_INCONSISTENT) X(CKR_USER_ALREADY_LOGGED_IN)     \
    X(CKR_USER_NOT_LOGGED_IN) X(CKR_USER_PIN_NOT_INITIALIZED)                 \
    X(CKR_USER_TYPE_INVALID) X(CKR_USER_ANOTHER_ALREADY_LOGGED_IN)            \
    X(CKR_USER_TOO_MANY_TYPES) X(CKR_WRAPPED_KEY_INVALID)                     \
    X(CKR_WRAPPED_KEY_LEN_RANGE) X(CKR_WRAPPING_KEY_HANDLE_INVALID)           \
    X(CKR_WRAPPING_KEY_SIZE_RANGE) X(CKR_WRAPPING_KEY_TYPE_INCONSISTENT)      \
    X(CKR_RANDOM_SEED_NOT_SUPPORTED) X(CKR_RANDOM_NO_RNG)                     \
    X(CKR_DOMAIN_PARAMS_INVALID) X(CKR_CURVE_NOT_SUPPORTED)                   \
    X(CKR_BUFFER_TOO_SMALL) X(CKR_SAVED_STATE_INVALID)                        \
    X(CKR_INFORMATION_SENSITIVE) X(CKR_STATE_UNSAVEABLE)                      \
    X(CKR_CRYPTOKI_NOT_INITIALIZED) X(CKR_CRYPTOKI_ALREADY_INITIALIZED)       \
    X(CKR_MUTEX_BAD) X(CKR_MUTEX_NOT_LOCKED) X(CKR_NEW_PIN_MODE)              \
    X(CKR_NEXT_OTP) X(CKR_EXCEEDED_MAX_ITERATIONS)                            \
    X(CKR_FIPS_SELF_TEST_FAILED) X(CKR_LIBRARY_LOAD_FAILED)                   \
    X(CKR_PIN_TOO_WEAK) X(CKR_PUBLIC_KEY_INVALID) X(CKR_FUNCTION_REJECTED)    \
    X(CKR_VENDOR_DEFINED)

// Types by shape: size and signedness of integers, size of structs, the
// full argument list of callback types.
#define PROBE_TYPES(X)                                                        \
    X(CK_BYTE) X(CK_CHAR) X(CK_UTF8CHAR) X(CK_BBOOL) X(CK_ULONG) X(CK_LONG)   \
    X(CK_FLAGS) X(CK_RV) X(CK_SLOT_ID) X(CK_SESSION_HANDLE)                   \
    X(CK_OBJECT_HANDLE) X(CK_USER_TYPE) X(CK_STATE) X(CK_MECHANISM_TYPE)      \
    X(CK_NOTIFICATION) X(CK_ATTRIBUTE_TYPE) X(CK_OBJECT_CLASS) X(CK_KEY_TYPE) \
    X(CK_CERTIFICATE_TYPE) X(CK_HW_FEATURE_TYPE) X(CK_VOID_PTR)               \
    X(CK_ULONG_PTR) X(CK_UTF8CHAR_PTR) X(CK_SLOT_ID_PTR)                      \
    X(CK_SESSION_HANDLE_PTR) X(CK_NOTIFY) X(CK_CREATEMUTEX)                   \
    X(CK_DESTROYMUTEX) X(CK_LOCKMUTEX) X(CK_UNLOCKMUTEX)                      \
    X(CK_VERSION) X(CK_INFO) X(CK_SLOT_INFO) X(CK_TOKEN_INFO)                 \
    X(CK_SESSION_INFO) X(CK_ATTRIBUTE) X(CK_DATE) X(CK_MECHANISM)             \
    X(CK_MECHANISM_INFO) X(CK_C_INITIALIZE_ARGS)

// Fields the program reads or fills, by offset.
#define PROBE_FIELDS(X)                                                       \
    X(CK_VERSION, minor)                                                      \
    X(CK_INFO, manufacturerID) X(CK_INFO, flags)                              \
    X(CK_INFO, libraryDescription) X(CK_INFO, libraryVersion)                 \
    X(CK_SLOT_INFO, manufacturerID) X(CK_SLOT_INFO, flags)                    \
    X(CK_SLOT_INFO, hardwareVersion) X(CK_SLOT_INFO, firmwareVersion)         \
    X(CK_TOKEN_INFO, manufacturerID) X(CK_TOKEN_INFO, model)                  \
    X(CK_TOKEN_INFO, serialNumber) X(CK_TOKEN_INFO, flags)                    \
    X(CK_TOKEN_INFO, ulMaxSessionCount) X(CK_TOKEN_INFO, ulRwSessionCount)    \
    X(CK_TOKEN_INFO, ulMaxPinLen) X(CK_TOKEN_INFO, ulMinPinLen)               \
    X(CK_TOKEN_INFO, ulFreePrivateMemory) X(CK_TOKEN_INFO, hardwareVersion)   \
    X(CK_TOKEN_INFO, firmwareVersion) X(CK_TOKEN_INFO, utcTime)               \
    X(CK_SESSION_INFO, state) X(CK_SESSION_INFO, flags)                       \
    X(CK_SESSION_INFO, ulDeviceError)                                         \
    X(CK_ATTRIBUTE, pValue) X(CK_ATTRIBUTE, ulValueLen)                       \
    X(CK_MECHANISM, pParameter) X(CK_MECHANISM, ulParameterLen)               \
    X(CK_MECHANISM_INFO, flags)                                               \
    X(CK_C_INITIALIZE_ARGS, DestroyMutex) X(CK_C_INITIALIZE_ARGS, flags)      \
    X(CK_C_INITIALIZE_ARGS, pReserved)

// Both sides fill their tables with exactly this code, each under its own
// headers.
#define PROBE_FILL_VALUES(side)                                               \
    do {                                                                      \
        (side).constants = {PROBE_CONSTANTS(PROBE_CONSTANT_ROW)};             \
        (side).layout = {PROBE_TYPES(PROBE_TYPE_ROW)                          \
                         PROBE_FIELDS(PROBE_FIELD_ROW)};                      \
    } while (0)

// Stringising takes the macro's name unexpanded, while the second use expands to its value. The
// cast brings differently typed definitions to one width, so -1 and ~0UL print the same.
#define PROBE_CONSTANT_ROW(c) {#c, probe::hex((unsigned long) (c))},
#define PROBE_TYPE_ROW(t) {"shape of " #t, probe::shape<t>()},
// Gives rows such as "offsetof(CK_VERSION, minor)" with "1". This reveals fields that moved or
// changed places while the struct kept its size.
#define PROBE_FIELD_ROW(t, f) \
    {"offsetof(" #t ", " #f ")", std::to_string(offsetof(t, f))},

#endif  // CHANGEPIN_TESTS_CRYPTOKI_PROBE_H
