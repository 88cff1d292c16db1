// mockp11: a scripted stand-in for a card's PKCS#11 module.
//
// Tests steer it with MOCKP11_SCRIPT (a text file, re-read on every call)
// and watch it through MOCKP11_LOG (one line appended per call).  See
// tests/mock/README.md for the script language and the log format.
//
// It models one small token per slot honestly enough for PIN change and
// unblock: sessions, a login state shared by the sessions of a token,
// user PIN and SO PIN.  Everything else answers CKR_FUNCTION_NOT_SUPPORTED.
#include "pkcs11.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr CK_SLOT_ID kFirstSlotId = 100;
constexpr CK_ULONG kMinPinLen = 4;
constexpr CK_ULONG kMaxPinLen = 8;

// ---- script ------------------------------------------------------------

struct Override {
    std::string name;
    unsigned long call;  // 1-based call number, 0 for every call
    CK_RV rv;
};

// A wait before a call does anything: a time, or until a file exists.
struct Delay {
    std::string name;
    unsigned long call;  // as in Override
    unsigned long ms;    // sleep
    std::string gate;    // gate: the file to wait for
};

// The rule for this very call beats the rule for every call; among equals
// the later line wins.
template <typename Rule>
const Rule *rule_for(const std::vector<Rule> &rules, const std::string &name, unsigned long call)
{
    const Rule *every = nullptr;
    const Rule *this_one = nullptr;
    for (const auto &r : rules) {
        if (r.name != name)
            continue;
        if (r.call == 0)
            every = &r;
        else if (r.call == call)
            this_one = &r;
    }
    return this_one ? this_one : every;
}

struct Script {
    unsigned long slots = 1;
    std::set<unsigned long> tokens{0};
    std::string pin = "1234";
    std::string sopin = "12345678";
    unsigned long maxsessions = 4;
    bool null_list = false;          // C_GetFunctionList hands out a null list
    std::set<std::string> null_entries; // entries left null in the list handed out
    bool fail_writes_handle = false; // a failed C_OpenSession still writes...
    CK_SESSION_HANDLE fail_handle = 0; // ...this handle
    std::vector<Override> overrides;
    CK_FLAGS token_flags = 0;          // added to C_GetTokenInfo's own flags
    CK_ULONG min_pin_len = kMinPinLen; // the lengths C_GetTokenInfo gives
    CK_ULONG max_pin_len = kMaxPinLen;
    std::vector<Override> answers;  // the work is done, then this rv is returned
    std::vector<Delay> delays;
    std::vector<std::string> keypad;  // typed on the reader's keypad, in order

    bool forced(const std::string &name, unsigned long call, CK_RV &rv) const
    {
        const Override *hit = rule_for(overrides, name, call);
        if (hit)
            rv = hit->rv;
        return hit != nullptr;
    }
};

// Hex with 0x, decimal otherwise; a leading 0 is not octal here.
bool parse_number(const std::string &text, unsigned long &out)
{
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char *begin = text.c_str() + (hex ? 2 : 0);
    char *end = nullptr;
    errno = 0;
    out = std::strtoul(begin, &end, hex ? 16 : 10);
    return errno == 0 && end != begin && *end == '\0';
}

// A member of CK_FUNCTION_LIST, by its name.
bool is_entry_name(const std::string &name)
{
#define CK_PKCS11_FUNCTION_INFO(entry) \
    if (name == #entry)                \
        return true;
#include "pkcs11f.h"
#undef CK_PKCS11_FUNCTION_INFO
    return false;
}

// NAME or NAME#K, K counted from 1.
bool parse_target(const std::string &target, std::string &name, unsigned long &call)
{
    const auto hash = target.find('#');
    name = target.substr(0, hash);
    call = 0;
    if (hash == std::string::npos)
        return true;
    return parse_number(target.substr(hash + 1), call) && call > 0;
}

bool parse_line(std::istringstream &words, const std::string &key, Script &s)
{
    std::string word;
    auto number = [&](unsigned long &out) {
        return static_cast<bool>(words >> word) && parse_number(word, out);
    };
    auto text = [&](std::string &out) { return static_cast<bool>(words >> out); };

    bool ok;
    if (key == "slots") {
        ok = number(s.slots);
    } else if (key == "tokens") {
        s.tokens.clear();
        unsigned long index;
        while (words >> word) {
            if (!parse_number(word, index))
                return false;
            s.tokens.insert(index);
        }
        return true;
    } else if (key == "pin") {
        ok = text(s.pin);
    } else if (key == "sopin") {
        ok = text(s.sopin);
    } else if (key == "maxsessions") {
        ok = number(s.maxsessions);
    } else if (key == "funclist") {
        std::string what;
        ok = text(what) && what == "null";
        s.null_list = ok;
    } else if (key == "nullentry") {
        std::string name;
        ok = text(name) && is_entry_name(name);
        if (ok)
            s.null_entries.insert(name);
    } else if (key == "keypad") {
        // Every line adds to what the holder types, in order.
        while (words >> word)
            s.keypad.push_back(word);
        return true;
    } else if (key == "tokenflags") {
        ok = number(s.token_flags);
    } else if (key == "pinlen") {
        ok = number(s.min_pin_len) && number(s.max_pin_len);
    } else if (key == "failhandle") {
        ok = number(s.fail_handle);
        s.fail_writes_handle = ok;
    } else if (key == "rv" || key == "answer") {
        Override o{};
        std::string target;
        ok = text(target) && parse_target(target, o.name, o.call) && number(o.rv);
        if (ok)
            (key == "rv" ? s.overrides : s.answers).push_back(o);
    } else if (key == "sleep" || key == "gate") {
        Delay d{};
        std::string target;
        ok = text(target) && parse_target(target, d.name, d.call) &&
             (key == "sleep" ? number(d.ms) : text(d.gate));
        if (ok)
            s.delays.push_back(d);
    } else {
        return false;
    }
    return ok && !(words >> word);  // nothing may trail
}

Script read_script()
{
    Script s;
    const char *path = std::getenv("MOCKP11_SCRIPT");
    if (!path)
        return s;
    std::ifstream in(path);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::istringstream words(line);
        std::string key;
        if (!(words >> key) || key[0] == '#')
            continue;
        // Say so loudly: a silently ignored line makes a test pass for the
        // wrong reason.
        if (!parse_line(words, key, s))
            std::fprintf(stderr, "mockp11: %s:%d: cannot use \"%s\"\n", path, number,
                         line.c_str());
    }
    return s;
}

// ---- token state ---------------------------------------------------------

struct Session {
    unsigned long slot;  // index, not ID
    bool rw;
};

constexpr CK_USER_TYPE kNobody = ~0UL;

struct State {
    bool initialized = false;
    std::map<std::string, unsigned long> calls;  // since the library was loaded
    std::map<CK_SESSION_HANDLE, Session> sessions;
    CK_SESSION_HANDLE next_handle = 1;
    std::map<unsigned long, CK_USER_TYPE> login;  // by slot index
    std::string pin;
    std::string sopin;
    size_t keypad_taken = 0;  // entries of the script's keypad used up

    CK_USER_TYPE who(unsigned long slot) const
    {
        auto it = login.find(slot);
        return it == login.end() ? kNobody : it->second;
    }

    void drop_slot(unsigned long slot)
    {
        for (auto it = sessions.begin(); it != sessions.end();)
            it = it->second.slot == slot ? sessions.erase(it) : std::next(it);
        login.erase(slot);
    }
};

// Plain globals, not function statics: nothing here may become a GNU
// unique symbol, or glibc would keep the library loaded after dlclose.
std::mutex g_lock;
State g;

bool token_present(const Script &s, unsigned long slot)
{
    return slot < s.slots && s.tokens.count(slot) != 0;
}

// ---- one call --------------------------------------------------------------

std::string hex_bytes(const CK_UTF8CHAR *p, CK_ULONG len)
{
    if (!p)
        return "null";
    std::string out;
    char two[3];
    for (CK_ULONG i = 0; i < len; ++i) {
        std::snprintf(two, sizeof two, "%02x", p[i]);
        out += two;
    }
    return out;
}

void append_log(const std::string &line)
{
    const char *path = std::getenv("MOCKP11_LOG");
    if (!path)
        return;
    if (FILE *f = std::fopen(path, "a")) {
        std::fputs(line.c_str(), f);
        std::fputc('\n', f);
        std::fclose(f);
    }
}

// Holds the lock for the whole call, counts it, applies the script's rv
// rules and writes the log line when the call ends.
class Call {
public:
    explicit Call(const char *name)
        : guard_(g_lock), name_(name), script_(read_script()), number_(++g.calls[name_])
    {
        if (const Delay *d = rule_for(script_.delays, name_, number_))
            wait(*d);
        // A test in the process that loaded the module may look at the
        // program while the call is under way (the program itself has no
        // such function).
        using During = void (*)(const char *);
        if (auto during = reinterpret_cast<During>(dlsym(RTLD_DEFAULT, "mockp11_during_call")))
            during(name_.c_str());
    }

    const Script &script() const { return script_; }

    Call &arg(const char *key, const std::string &value)
    {
        args_ += ' ';
        args_ += key;
        args_ += '=';
        args_ += value;
        return *this;
    }
    Call &arg(const char *key, unsigned long value) { return arg(key, std::to_string(value)); }
    Call &arg_hex(const char *key, unsigned long value)
    {
        char buf[32];
        std::snprintf(buf, sizeof buf, "0x%lx", value);
        return arg(key, buf);
    }
    Call &arg_set(const char *key, const void *p) { return arg(key, p ? "set" : "null"); }

    // True when the script decides this call's result; rv is then set.
    bool forced(CK_RV &rv) const { return script_.forced(name_, number_, rv); }

    CK_RV finish(CK_RV rv, const std::string &after_rv = "")
    {
        char buf[64];
        const Override *answer = rule_for(script_.answers, name_, number_);
        if (answer)
            std::snprintf(buf, sizeof buf, " rv=0x%lx work=0x%lx", answer->rv, rv);
        else
            std::snprintf(buf, sizeof buf, " rv=0x%lx", rv);
        append_log(name_ + args_ + buf + after_rv);
        return answer ? answer->rv : rv;
    }

private:
    // A gate's file PATH.waiting tells a test that the call has begun.
    static void wait(const Delay &d)
    {
        if (d.gate.empty()) {
            usleep(static_cast<useconds_t>(d.ms) * 1000);
            return;
        }
        if (std::FILE *f = std::fopen((d.gate + ".waiting").c_str(), "w"))
            std::fclose(f);
        for (int i = 0; i < 60 * 100 && access(d.gate.c_str(), F_OK) != 0; ++i)
            usleep(10000);
    }

    std::lock_guard<std::mutex> guard_;
    std::string name_;
    Script script_;
    unsigned long number_;
    std::string args_;
};

// Finds a live session.  A session whose token has left the script (card
// pulled) is closed together with the others of that slot.
CK_RV find_session(const Script &s, CK_SESSION_HANDLE h, Session *&out)
{
    if (!g.initialized)
        return CKR_CRYPTOKI_NOT_INITIALIZED;
    auto it = g.sessions.find(h);
    if (it == g.sessions.end())
        return CKR_SESSION_HANDLE_INVALID;
    if (!token_present(s, it->second.slot)) {
        g.drop_slot(it->second.slot);
        return CKR_DEVICE_REMOVED;
    }
    out = &it->second;
    return CKR_OK;
}

bool same_pin(const std::string &expected, const CK_UTF8CHAR *p, CK_ULONG len)
{
    return len == expected.size() && std::memcmp(expected.data(), p, len) == 0;
}

bool pin_length_ok(CK_ULONG len) { return len >= kMinPinLen && len <= kMaxPinLen; }

// Null PINs are for a token whose reader has a keypad.
bool has_keypad(const Script &s)
{
    return (s.token_flags & CKF_PROTECTED_AUTHENTICATION_PATH) != 0;
}

// The reader asks the holder for `count` entries, in order. The holder's
// cancel, the reader's timeout and nothing left to type all come back as
// CKR_FUNCTION_CANCELED, as OpenSC returns them.
CK_RV take_keypad(Call &call, size_t count, std::vector<std::string> &typed)
{
    const std::vector<std::string> &keypad = call.script().keypad;
    size_t taken = 0;
    CK_RV rv = CKR_OK;
    while (taken < count) {
        if (g.keypad_taken >= keypad.size()) {
            rv = CKR_FUNCTION_CANCELED;
            break;
        }
        const std::string &entry = keypad[g.keypad_taken++];
        ++taken;
        if (entry == "cancel" || entry == "timeout") {
            rv = CKR_FUNCTION_CANCELED;
            break;
        }
        typed.push_back(entry);
    }
    call.arg("keypad", taken);
    return rv;
}

// A new PIN typed twice on the keypad: two that differ are CKR_PIN_INVALID,
// as the reader's "mismatch" comes back from OpenSC.
CK_RV keypad_new_pin(const std::vector<std::string> &typed, size_t at)
{
    if (typed[at] != typed[at + 1])
        return CKR_PIN_INVALID;
    return pin_length_ok(typed[at].size()) ? CKR_OK : CKR_PIN_LEN_RANGE;
}

CK_RV unsupported(const char *name)
{
    Call call(name);
    CK_RV rv = CKR_FUNCTION_NOT_SUPPORTED;
    call.forced(rv);
    return call.finish(rv);
}

CK_FUNCTION_LIST make_function_list();
CK_FUNCTION_LIST g_functions = make_function_list();
// The list handed out when the script nulls entries: a copy, so that the
// whole list stays intact for the next load.
CK_FUNCTION_LIST g_holed;

CK_FUNCTION_LIST_PTR list_for(const Script &s)
{
    if (s.null_list)
        return nullptr;
    if (s.null_entries.empty())
        return &g_functions;
    g_holed = g_functions;
#define CK_PKCS11_FUNCTION_INFO(entry)   \
    if (s.null_entries.count(#entry) != 0) \
        g_holed.entry = nullptr;
#include "pkcs11f.h"
#undef CK_PKCS11_FUNCTION_INFO
    return &g_holed;
}

}  // namespace

// ---- implemented entry points ----------------------------------------------

CK_DEFINE_FUNCTION(CK_RV, C_GetFunctionList)(CK_FUNCTION_LIST_PTR_PTR ppFunctionList)
{
    Call call("C_GetFunctionList");
    CK_RV rv;
    if (!call.forced(rv)) {
        rv = CKR_ARGUMENTS_BAD;
        if (ppFunctionList) {
            *ppFunctionList = list_for(call.script());
            rv = CKR_OK;
        }
    }
    if (rv == CKR_OK && ppFunctionList && !*ppFunctionList)
        call.arg("list", "null");
    else if (rv == CKR_OK && ppFunctionList && *ppFunctionList == &g_holed)
        for (const auto &name : call.script().null_entries)
            call.arg("null", name);
    return call.finish(rv);
}

CK_DEFINE_FUNCTION(CK_RV, C_Initialize)(CK_VOID_PTR pInitArgs)
{
    Call call("C_Initialize");
    call.arg_set("args", pInitArgs);
    CK_RV rv;
    if (call.forced(rv))
        return call.finish(rv);
    if (g.initialized)
        return call.finish(CKR_CRYPTOKI_ALREADY_INITIALIZED);
    if (pInitArgs) {
        const auto *a = static_cast<const CK_C_INITIALIZE_ARGS *>(pInitArgs);
        const int given = !!a->CreateMutex + !!a->DestroyMutex + !!a->LockMutex + !!a->UnlockMutex;
        if (a->pReserved || (given != 0 && given != 4))
            return call.finish(CKR_ARGUMENTS_BAD);
    }
    g.initialized = true;
    g.sessions.clear();
    g.login.clear();
    g.next_handle = 1;
    g.keypad_taken = 0;
    g.pin = call.script().pin;
    g.sopin = call.script().sopin;
    return call.finish(CKR_OK);
}

CK_DEFINE_FUNCTION(CK_RV, C_Finalize)(CK_VOID_PTR pReserved)
{
    Call call("C_Finalize");
    CK_RV rv;
    if (call.forced(rv))
        return call.finish(rv);
    if (!g.initialized)
        return call.finish(CKR_CRYPTOKI_NOT_INITIALIZED);
    if (pReserved)
        return call.finish(CKR_ARGUMENTS_BAD);
    g.initialized = false;
    g.sessions.clear();
    g.login.clear();
    return call.finish(CKR_OK);
}

CK_DEFINE_FUNCTION(CK_RV, C_GetSlotList)(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR pSlotList,
                                         CK_ULONG_PTR pulCount)
{
    Call call("C_GetSlotList");
    call.arg("present", tokenPresent ? 1UL : 0UL).arg_set("list", pSlotList);
    if (pulCount)
        call.arg("count", *pulCount);
    else
        call.arg("count", "null");
    CK_RV rv;
    if (call.forced(rv))
        return call.finish(rv);
    if (!g.initialized)
        return call.finish(CKR_CRYPTOKI_NOT_INITIALIZED);
    if (!pulCount)
        return call.finish(CKR_ARGUMENTS_BAD);

    const Script &s = call.script();
    std::vector<CK_SLOT_ID> ids;
    for (unsigned long i = 0; i < s.slots; ++i)
        if (!tokenPresent || token_present(s, i))
            ids.push_back(kFirstSlotId + i);

    rv = CKR_OK;
    if (pSlotList && *pulCount < ids.size())
        rv = CKR_BUFFER_TOO_SMALL;
    else if (pSlotList)
        std::copy(ids.begin(), ids.end(), pSlotList);
    *pulCount = ids.size();
    call.arg("out", *pulCount);
    return call.finish(rv);
}

namespace {

CK_RV open_session(Call &call, CK_SLOT_ID slotID, CK_FLAGS flags, CK_SESSION_HANDLE_PTR phSession)
{
    CK_RV rv;
    if (call.forced(rv))
        return rv;
    if (!g.initialized)
        return CKR_CRYPTOKI_NOT_INITIALIZED;

    const Script &s = call.script();
    if (slotID < kFirstSlotId || slotID - kFirstSlotId >= s.slots)
        return CKR_SLOT_ID_INVALID;
    const unsigned long slot = slotID - kFirstSlotId;
    if (!token_present(s, slot))
        return CKR_TOKEN_NOT_PRESENT;
    if (!(flags & CKF_SERIAL_SESSION))
        return CKR_SESSION_PARALLEL_NOT_SUPPORTED;
    if (!phSession)
        return CKR_ARGUMENTS_BAD;
    if (g.sessions.size() >= s.maxsessions)
        return CKR_SESSION_COUNT;
    const bool rw = (flags & CKF_RW_SESSION) != 0;
    if (!rw && g.who(slot) == CKU_SO)
        return CKR_SESSION_READ_WRITE_SO_EXISTS;

    const CK_SESSION_HANDLE h = g.next_handle++;
    g.sessions[h] = Session{slot, rw};
    *phSession = h;
    return CKR_OK;
}

}  // namespace

CK_DEFINE_FUNCTION(CK_RV, C_OpenSession)(CK_SLOT_ID slotID, CK_FLAGS flags,
                                         CK_VOID_PTR pApplication, CK_NOTIFY Notify,
                                         CK_SESSION_HANDLE_PTR phSession)
{
    Call call("C_OpenSession");
    call.arg("slot", slotID)
        .arg_hex("flags", flags)
        .arg_set("app", pApplication)
        .arg_set("notify", reinterpret_cast<const void *>(Notify));
    const CK_RV rv = open_session(call, slotID, flags, phSession);
    if (rv == CKR_OK)
        return call.finish(rv, " handle=" + std::to_string(*phSession));
    // A careless module may leave garbage in the output on failure.
    if (call.script().fail_writes_handle && phSession) {
        *phSession = call.script().fail_handle;
        return call.finish(rv, " wrote=" + std::to_string(*phSession));
    }
    return call.finish(rv);
}

// Tells the flags and PIN lengths the script gives, whatever the token
// enforces.
CK_DEFINE_FUNCTION(CK_RV, C_GetTokenInfo)(CK_SLOT_ID slotID, CK_TOKEN_INFO_PTR pInfo)
{
    Call call("C_GetTokenInfo");
    call.arg("slot", slotID);
    CK_RV rv;
    if (call.forced(rv))
        return call.finish(rv);
    if (!g.initialized)
        return call.finish(CKR_CRYPTOKI_NOT_INITIALIZED);
    const Script &s = call.script();
    if (slotID < kFirstSlotId || slotID - kFirstSlotId >= s.slots)
        return call.finish(CKR_SLOT_ID_INVALID);
    if (!token_present(s, slotID - kFirstSlotId))
        return call.finish(CKR_TOKEN_NOT_PRESENT);
    if (!pInfo)
        return call.finish(CKR_ARGUMENTS_BAD);
    std::memset(pInfo->label, ' ', sizeof pInfo->label);
    std::memset(pInfo->manufacturerID, ' ', sizeof pInfo->manufacturerID);
    std::memset(pInfo->model, ' ', sizeof pInfo->model);
    std::memset(pInfo->serialNumber, ' ', sizeof pInfo->serialNumber);
    std::memcpy(pInfo->label, "mockp11", 7);
    pInfo->flags = CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED | CKF_TOKEN_INITIALIZED | s.token_flags;
    pInfo->ulMaxSessionCount = s.maxsessions;
    pInfo->ulSessionCount = g.sessions.size();
    pInfo->ulMaxRwSessionCount = s.maxsessions;
    pInfo->ulRwSessionCount = g.sessions.size();
    pInfo->ulMinPinLen = s.min_pin_len;
    pInfo->ulMaxPinLen = s.max_pin_len;
    pInfo->ulTotalPublicMemory = pInfo->ulFreePublicMemory = CK_UNAVAILABLE_INFORMATION;
    pInfo->ulTotalPrivateMemory = pInfo->ulFreePrivateMemory = CK_UNAVAILABLE_INFORMATION;
    pInfo->hardwareVersion = {1, 0};
    pInfo->firmwareVersion = {1, 0};
    std::memset(pInfo->utcTime, ' ', sizeof pInfo->utcTime);
    char tail[96];
    std::snprintf(tail, sizeof tail, " flags=0x%lx min=%lu max=%lu", pInfo->flags, pInfo->ulMinPinLen,
                  pInfo->ulMaxPinLen);
    return call.finish(CKR_OK, tail);
}

CK_DEFINE_FUNCTION(CK_RV, C_CloseSession)(CK_SESSION_HANDLE hSession)
{
    Call call("C_CloseSession");
    call.arg("session", hSession);
    CK_RV rv;
    if (call.forced(rv))
        return call.finish(rv);
    Session *session = nullptr;
    if ((rv = find_session(call.script(), hSession, session)) != CKR_OK)
        return call.finish(rv);
    const unsigned long slot = session->slot;
    g.sessions.erase(hSession);
    bool last = true;
    for (const auto &kv : g.sessions)
        last = last && kv.second.slot != slot;
    if (last)
        g.login.erase(slot);
    return call.finish(CKR_OK);
}

CK_DEFINE_FUNCTION(CK_RV, C_Login)(CK_SESSION_HANDLE hSession, CK_USER_TYPE userType,
                                   CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen)
{
    Call call("C_Login");
    call.arg("session", hSession)
        .arg("user", userType)
        .arg("pin", hex_bytes(pPin, ulPinLen))
        .arg("len", ulPinLen);
    CK_RV rv;
    if (call.forced(rv))
        return call.finish(rv);
    Session *session = nullptr;
    if ((rv = find_session(call.script(), hSession, session)) != CKR_OK)
        return call.finish(rv);
    if (userType != CKU_SO && userType != CKU_USER && userType != CKU_CONTEXT_SPECIFIC)
        return call.finish(CKR_USER_TYPE_INVALID);
    if (userType == CKU_CONTEXT_SPECIFIC)  // there is never an operation to authorise
        return call.finish(CKR_OPERATION_NOT_INITIALIZED);
    const bool keypad = !pPin && has_keypad(call.script());
    if (!pPin && !keypad)
        return call.finish(CKR_ARGUMENTS_BAD);

    const unsigned long slot = session->slot;
    const CK_USER_TYPE now = g.who(slot);
    if (now == userType)
        return call.finish(CKR_USER_ALREADY_LOGGED_IN);
    if (now != kNobody)
        return call.finish(CKR_USER_ANOTHER_ALREADY_LOGGED_IN);
    if (userType == CKU_SO) {
        for (const auto &kv : g.sessions)
            if (kv.second.slot == slot && !kv.second.rw)
                return call.finish(CKR_SESSION_READ_ONLY_EXISTS);
    }
    const std::string &expected = userType == CKU_SO ? g.sopin : g.pin;
    if (keypad) {
        std::vector<std::string> typed;
        if ((rv = take_keypad(call, 1, typed)) != CKR_OK)
            return call.finish(rv);
        if (typed[0] != expected)
            return call.finish(CKR_PIN_INCORRECT);
    } else if (!same_pin(expected, pPin, ulPinLen)) {
        return call.finish(CKR_PIN_INCORRECT);
    }
    g.login[slot] = userType;
    return call.finish(CKR_OK);
}

CK_DEFINE_FUNCTION(CK_RV, C_Logout)(CK_SESSION_HANDLE hSession)
{
    Call call("C_Logout");
    call.arg("session", hSession);
    CK_RV rv;
    if (call.forced(rv))
        return call.finish(rv);
    Session *session = nullptr;
    if ((rv = find_session(call.script(), hSession, session)) != CKR_OK)
        return call.finish(rv);
    if (g.who(session->slot) == kNobody)
        return call.finish(CKR_USER_NOT_LOGGED_IN);
    g.login.erase(session->slot);
    return call.finish(CKR_OK);
}

// Changes the PIN of whoever is logged in: the user's, or the SO's own.
CK_DEFINE_FUNCTION(CK_RV, C_SetPIN)(CK_SESSION_HANDLE hSession, CK_UTF8CHAR_PTR pOldPin,
                                    CK_ULONG ulOldLen, CK_UTF8CHAR_PTR pNewPin,
                                    CK_ULONG ulNewLen)
{
    Call call("C_SetPIN");
    call.arg("session", hSession)
        .arg("old", hex_bytes(pOldPin, ulOldLen))
        .arg("oldlen", ulOldLen)
        .arg("new", hex_bytes(pNewPin, ulNewLen))
        .arg("newlen", ulNewLen);
    CK_RV rv;
    if (call.forced(rv))
        return call.finish(rv);
    Session *session = nullptr;
    if ((rv = find_session(call.script(), hSession, session)) != CKR_OK)
        return call.finish(rv);
    const bool keypad = !pOldPin && !pNewPin && has_keypad(call.script());
    if ((!pOldPin || !pNewPin) && !keypad)
        return call.finish(CKR_ARGUMENTS_BAD);
    if (!session->rw)
        return call.finish(CKR_SESSION_READ_ONLY);
    const CK_USER_TYPE who = g.who(session->slot);
    // On the keypad the reader asks for the current PIN: nobody need be
    // logged in, and then it is the user's PIN that changes.
    if (who == kNobody && !keypad)
        return call.finish(CKR_USER_NOT_LOGGED_IN);
    std::string &target = who == CKU_SO ? g.sopin : g.pin;
    if (keypad) {
        std::vector<std::string> typed;
        if ((rv = take_keypad(call, 3, typed)) != CKR_OK)
            return call.finish(rv);
        if (typed[1] != typed[2])
            return call.finish(CKR_PIN_INVALID);
        if (typed[0] != target)
            return call.finish(CKR_PIN_INCORRECT);
        if ((rv = keypad_new_pin(typed, 1)) != CKR_OK)
            return call.finish(rv);
        target = typed[1];
        return call.finish(CKR_OK);
    }
    if (!same_pin(target, pOldPin, ulOldLen))
        return call.finish(CKR_PIN_INCORRECT);
    if (!pin_length_ok(ulNewLen))
        return call.finish(CKR_PIN_LEN_RANGE);
    target.assign(reinterpret_cast<const char *>(pNewPin), ulNewLen);
    return call.finish(CKR_OK);
}

CK_DEFINE_FUNCTION(CK_RV, C_InitPIN)(CK_SESSION_HANDLE hSession, CK_UTF8CHAR_PTR pPin,
                                     CK_ULONG ulPinLen)
{
    Call call("C_InitPIN");
    call.arg("session", hSession).arg("pin", hex_bytes(pPin, ulPinLen)).arg("len", ulPinLen);
    CK_RV rv;
    if (call.forced(rv))
        return call.finish(rv);
    Session *session = nullptr;
    if ((rv = find_session(call.script(), hSession, session)) != CKR_OK)
        return call.finish(rv);
    const bool keypad = !pPin && has_keypad(call.script());
    if (!pPin && !keypad)
        return call.finish(CKR_ARGUMENTS_BAD);
    if (g.who(session->slot) != CKU_SO)
        return call.finish(CKR_USER_NOT_LOGGED_IN);
    if (keypad) {
        std::vector<std::string> typed;
        if ((rv = take_keypad(call, 2, typed)) != CKR_OK || (rv = keypad_new_pin(typed, 0)) != CKR_OK)
            return call.finish(rv);
        g.pin = typed[0];
        return call.finish(CKR_OK);
    }
    if (!pin_length_ok(ulPinLen))
        return call.finish(CKR_PIN_LEN_RANGE);
    g.pin.assign(reinterpret_cast<const char *>(pPin), ulPinLen);
    return call.finish(CKR_OK);
}

namespace {

CK_FUNCTION_LIST make_function_list()
{
    CK_FUNCTION_LIST list;
    list.version.major = 2;
    list.version.minor = 20;
    // Every slot first gets a logging "not supported"; a capture-less
    // generic lambda converts to whatever pointer type the slot has.
#define CK_PKCS11_FUNCTION_INFO(name) \
    list.name = [](auto...) -> CK_RV { return unsupported(#name); };
#include "pkcs11f.h"
#undef CK_PKCS11_FUNCTION_INFO
    list.C_Initialize = C_Initialize;
    list.C_Finalize = C_Finalize;
    list.C_GetFunctionList = C_GetFunctionList;
    list.C_GetSlotList = C_GetSlotList;
    list.C_OpenSession = C_OpenSession;
    list.C_CloseSession = C_CloseSession;
    list.C_GetTokenInfo = C_GetTokenInfo;
    list.C_Login = C_Login;
    list.C_Logout = C_Logout;
    list.C_SetPIN = C_SetPIN;
    list.C_InitPIN = C_InitPIN;
    return list;
}

}  // namespace
