// Benchmark reference: a PIN change made straight on a PKCS#11 module, in
// one process, timed around C_Login plus C_SetPIN only.
//   p11direct MODULE
// Reads commands on standard input: "go 0" changes the user PIN from the
// first of the benchmark's throwaway PINs to the second, "go 1" back; each
// answers "changed <ns>" (or "failed ..."). Each change starts the module
// afresh (C_Initialize to C_Finalize) around the timed part.
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "pkcs11.h"

namespace {

const char *const kPins[2] = {"1234", "5678"};

long long NowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

CK_UTF8CHAR_PTR Bytes(const char *text)
{
    return reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char *>(text));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: p11direct MODULE\n");
        return 2;
    }
    void *lib = dlopen(argv[1], RTLD_NOW);
    if (!lib) {
        fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    auto getList = reinterpret_cast<CK_RV (*)(CK_FUNCTION_LIST_PTR_PTR)>(dlsym(lib, "C_GetFunctionList"));
    CK_FUNCTION_LIST_PTR f = nullptr;
    if (!getList || getList(&f) != CKR_OK) {
        fprintf(stderr, "p11direct: not a PKCS#11 module\n");
        return 1;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    char line[64];
    while (fgets(line, sizeof(line), stdin)) {
        if (strncmp(line, "go ", 3) != 0)
            break;
        const int way = line[3] == '1';
        const char *oldPin = kPins[way], *newPin = kPins[1 - way];
        // A fresh start each time: a module instance that was already running
        // may not see a change that another process made on the token.
        CK_SLOT_ID slots[16];
        CK_ULONG count = 16;
        CK_SESSION_HANDLE h = 0;
        if (f->C_Initialize(nullptr) != CKR_OK || f->C_GetSlotList(CK_TRUE, slots, &count) != CKR_OK ||
            count != 1 ||
            f->C_OpenSession(slots[0], CKF_RW_SESSION | CKF_SERIAL_SESSION, nullptr, nullptr, &h) != CKR_OK) {
            printf("failed start\n");
            continue;
        }
        const long long start = NowNs();
        CK_RV rv = f->C_Login(h, CKU_USER, Bytes(oldPin), strlen(oldPin));
        if (rv == CKR_OK)
            rv = f->C_SetPIN(h, Bytes(oldPin), strlen(oldPin), Bytes(newPin), strlen(newPin));
        const long long took = NowNs() - start;
        f->C_Logout(h);
        f->C_CloseSession(h);
        f->C_Finalize(nullptr);
        if (rv != CKR_OK)
            printf("failed 0x%lx\n", rv);
        else
            printf("changed %lld\n", took);
    }
    return 0;
}
