// The scripted mock module: the behaviours the program's tests lean on.
// If one of these breaks, those tests would pass or fail for the wrong
// reason, so the mock is checked on its own first.
#include "pkcs11.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Owns one dlopen handle for the lifetime of the object. Opening does not throw, so a caller has
// to ask loaded() before it uses anything else, and error() says why when the answer is false.
class Library {
public:
    // RTLD_NOW makes unresolved symbols fail here, at load, instead of at a later call. RTLD_LOCAL
    // keeps the library's symbols out of the lookups of libraries loaded afterwards.
    explicit Library(const char *path, int flags = RTLD_NOW | RTLD_LOCAL)
        : handle_(dlopen(path, flags))
    {
        // The text is copied at once because a later dl call may overwrite or clear what dlerror()
        // reports.
        if (!handle_)
            error_ = dlerror();
    }
    ~Library()
    {
        if (handle_)
            dlclose(handle_);
    }
    // A copy would hold the same handle and close it a second time, so copying is ruled out.
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    bool loaded() const { return handle_ != nullptr; }
    const std::string &error() const { return error_; }
    // Ask loaded() first: with glibc a null handle means RTLD_DEFAULT, so the lookup would search
    // the whole process instead of failing. A null result means that the name was not found.
    void *symbol(const char *name) const { return dlsym(handle_, name); }

private:
    void *handle_;
    std::string error_;
};

// Calls a list entry with every argument zero or null.
template <typename... A> CK_RV call_with_zeros(CK_RV (*fn)(A...))
{
    // The parameter types are deduced from the function pointer, so one template fits entries of
    // different signatures. A{} value-initialises each argument: 0 for a number, nullptr for a
    // pointer.
    return fn(A{}...);
}

// One row per function list entry. Check filled before running call_with_zeros, which goes through
// the list pointer and would jump to null for an empty entry.
struct ListEntry {
    std::string name;
    bool filled;
    std::function<CK_RV()> call_with_zeros;
};

// Builds the rows by including pkcs11f.h with a macro that turns each function name into an
// initialiser, so names and order come from the header. The lambdas keep the list pointer f and
// read the entry when they run, so the rows must not be called after the module is unloaded.
std::vector<ListEntry> list_entries(CK_FUNCTION_LIST_PTR f)
{
    return {
#define CK_PKCS11_FUNCTION_INFO(name) \
    {#name, f->name != nullptr, [f] { return call_with_zeros(f->name); }},
#include "pkcs11f.h"
#undef CK_PKCS11_FUNCTION_INFO
    };
}

// Each test gets a freshly loaded mock and its own script and log files.
class Mock : public ::testing::Test {
protected:
    // The order matters: the two variables have to be set before load(), because load() already
    // calls C_GetFunctionList, and that call shows up in the log. No script file is written here,
    // so a test that writes none runs on the mock's defaults.
    void SetUp() override
    {
        const char *tmp = std::getenv("TMPDIR");
        // An unset and an empty TMPDIR both fall back to /tmp. mkdtemp replaces the six X
        // characters in place, which is why it gets a pointer into a writable string.
        std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/mockp11-XXXXXX";
        ASSERT_NE(mkdtemp(&dir[0]), nullptr);
        dir_ = dir;
        script_ = dir_ + "/script";
        log_ = dir_ + "/log";
        setenv("MOCKP11_SCRIPT", script_.c_str(), 1);
        setenv("MOCKP11_LOG", log_.c_str(), 1);
        load();
    }

    // Unloads before the variables and files go away. rmdir removes just an empty directory, so a
    // test that creates further files in dir() has to delete them itself.
    void TearDown() override
    {
        unload();
        unsetenv("MOCKP11_SCRIPT");
        unsetenv("MOCKP11_LOG");
        std::remove(script_.c_str());
        std::remove(log_.c_str());
        rmdir(dir_.c_str());
    }

    // Opens the module and fetches its function list into f_. Call unload() first when a module is
    // loaded: the new dlopen runs before the assignment releases the old handle, so it would
    // return the same library with its state intact. A failing ASSERT leaves this function but not
    // the test that called it.
    void load()
    {
        lib_ = std::make_unique<Library>(MOCKP11_PATH);
        ASSERT_TRUE(lib_->loaded()) << lib_->error();
        auto get = reinterpret_cast<CK_C_GetFunctionList>(lib_->symbol("C_GetFunctionList"));
        ASSERT_NE(get, nullptr);
        ASSERT_EQ(get(&f_), CKR_OK);
    }

    // Clears f_ first, since the list belongs to the module about to go. Closing the last handle
    // drops the module's state, which tests rely on to restart call numbers and session handles.
    void unload()
    {
        f_ = nullptr;
        lib_.reset();
    }

    // Opening the stream truncates the file, so each call replaces the whole script instead of
    // adding to it. The temporary stream is closed at the end of the statement, so the text is on
    // file before the next call into the mock.
    void script(const std::string &text) { std::ofstream(script_) << text; }
    void clear_log() { std::ofstream(log_, std::ios::trunc); }
    // Reads the file afresh on every call. A missing or empty log gives an empty vector, so use
    // back() or an index only where a line is sure to exist.
    std::vector<std::string> log() const
    {
        std::vector<std::string> lines;
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // By default opens a read/write session (flags 0x4 | 0x2 = 0x6) on slot 100, the first slot of
    // the mock. The handle is passed by reference so that tests can also see what a failing call
    // does to it.
    CK_RV open(CK_SESSION_HANDLE &h, CK_SLOT_ID slot = 100,
               CK_FLAGS flags = CKF_SERIAL_SESSION | CKF_RW_SESSION)
    {
        return f_->C_OpenSession(slot, flags, nullptr, nullptr, &h);
    }
    // The PIN is taken by value because the PKCS#11 call wants a pointer to non-const characters.
    // The length goes separately, so the terminating zero is not part of the PIN.
    CK_RV login(CK_SESSION_HANDLE h, CK_USER_TYPE user, std::string pin)
    {
        return f_->C_Login(h, user, utf8(pin), pin.size());
    }
    CK_RV set_pin(CK_SESSION_HANDLE h, std::string old_pin, std::string new_pin)
    {
        return f_->C_SetPIN(h, utf8(old_pin), old_pin.size(), utf8(new_pin), new_pin.size());
    }
    CK_RV init_pin(CK_SESSION_HANDLE h, std::string pin)
    {
        return f_->C_InitPIN(h, utf8(pin), pin.size());
    }
    // Asks twice, as PKCS#11 intends: a null list yields the count, then a buffer of that size is
    // filled. With no slots data() may be null, which makes the second call another count query
    // with the same answer. The checks are EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    std::vector<CK_SLOT_ID> slot_list(CK_BBOOL present)
    {
        CK_ULONG count = 0;
        EXPECT_EQ(f_->C_GetSlotList(present, nullptr, &count), CKR_OK);
        std::vector<CK_SLOT_ID> ids(count);
        EXPECT_EQ(f_->C_GetSlotList(present, ids.data(), &count), CKR_OK);
        EXPECT_EQ(count, ids.size());
        return ids;
    }

    // The pointer leads into the string and is valid only while that string lives unchanged.
    // Taking a non-const reference keeps temporaries from being passed.
    static CK_UTF8CHAR_PTR utf8(std::string &s) { return reinterpret_cast<CK_UTF8CHAR_PTR>(s.data()); }

    const std::string &dir() const { return dir_; }

    // Null while no module is loaded, and also after a load whose script hands out a null list. It
    // points into the library held by lib_.
    CK_FUNCTION_LIST_PTR f_ = nullptr;

private:
    std::string dir_, script_, log_;
    std::unique_ptr<Library> lib_;
};

// Compares the complete log, so a call added or moved here needs its line in the expected list at
// the same place. PIN bytes are logged in hex: "1234" becomes 31323334, and the two extra bytes of
// the buffer do not appear because the length given is 4.
TEST_F(Mock, LogLinesHaveTheDocumentedFormat)
{
    CK_SLOT_ID ids[16];
    CK_ULONG count = 16;
    CK_SESSION_HANDLE h = 0;
    CK_TOKEN_INFO info;
    CK_INFO ckInfo;
    CK_C_INITIALIZE_ARGS args{};
    // Only len bytes of a PIN buffer count.
    std::string pin_buffer = "1234xx";

    EXPECT_EQ(f_->C_Initialize(nullptr), CKR_OK);
    EXPECT_EQ(f_->C_GetSlotList(CK_TRUE, ids, &count), CKR_OK);
    // A count query with a null list. The log shows the count both as passed in and as returned,
    // here count=0 and out=1, against count=16 and out=1 for the call before.
    count = 0;
    EXPECT_EQ(f_->C_GetSlotList(CK_FALSE, nullptr, &count), CKR_OK);
    EXPECT_EQ(open(h), CKR_OK);
    EXPECT_EQ(f_->C_Login(h, CKU_USER, utf8(pin_buffer), 4), CKR_OK);
    EXPECT_EQ(set_pin(h, "1234", "5678"), CKR_OK);
    EXPECT_EQ(f_->C_Logout(h), CKR_OK);
    EXPECT_EQ(f_->C_Logout(h), CKR_USER_NOT_LOGGED_IN);
    EXPECT_EQ(login(h, CKU_SO, "12345678"), CKR_OK);
    EXPECT_EQ(init_pin(h, "5678"), CKR_OK);
    EXPECT_EQ(f_->C_GetTokenInfo(100, &info), CKR_OK);
    EXPECT_EQ(f_->C_GetInfo(&ckInfo), CKR_FUNCTION_NOT_SUPPORTED);
    EXPECT_EQ(f_->C_CloseSession(h), CKR_OK);
    // A read-only session this time, logged as flags=0x4. It gets handle 2 although session 1 is
    // closed: handles are not reused.
    EXPECT_EQ(open(h, 100, CKF_SERIAL_SESSION), CKR_OK);
    EXPECT_EQ(f_->C_Finalize(nullptr), CKR_OK);
    EXPECT_EQ(f_->C_Initialize(&args), CKR_OK);

    EXPECT_EQ(log(), (std::vector<std::string>{
                         "C_GetFunctionList rv=0x0",
                         "C_Initialize args=null rv=0x0",
                         "C_GetSlotList present=1 list=set count=16 out=1 rv=0x0",
                         "C_GetSlotList present=0 list=null count=0 out=1 rv=0x0",
                         "C_OpenSession slot=100 flags=0x6 app=null notify=null rv=0x0 handle=1",
                         "C_Login session=1 user=1 pin=31323334 len=4 rv=0x0",
                         "C_SetPIN session=1 old=31323334 oldlen=4 new=35363738 newlen=4 rv=0x0",
                         "C_Logout session=1 rv=0x0",
                         "C_Logout session=1 rv=0x101",
                         "C_Login session=1 user=0 pin=3132333435363738 len=8 rv=0x0",
                         "C_InitPIN session=1 pin=35363738 len=4 rv=0x0",
                         "C_GetTokenInfo slot=100 rv=0x0 flags=0x40c min=4 max=8",
                         "C_GetInfo rv=0x54",
                         "C_CloseSession session=1 rv=0x0",
                         "C_OpenSession slot=100 flags=0x4 app=null notify=null rv=0x0 handle=2",
                         "C_Finalize rv=0x0",
                         "C_Initialize args=set rv=0x0",
                     }));
}

// All 68 entries are callable; the ones the mock does not model answer
// "not supported", the modelled ones refuse to work before C_Initialize.
TEST_F(Mock, EveryEntryAnswersAndLogsOneLine)
{
    // Expected answers to a call with zero arguments before C_Initialize. C_GetFunctionList
    // differs from the rest because it needs no initialised module and objects to the null pointer
    // instead. A name missing from this map is expected to be unsupported.
    const std::map<std::string, CK_RV> modelled = {
        {"C_GetFunctionList", CKR_ARGUMENTS_BAD},
        {"C_Finalize", CKR_CRYPTOKI_NOT_INITIALIZED},
        {"C_GetSlotList", CKR_CRYPTOKI_NOT_INITIALIZED},
        {"C_OpenSession", CKR_CRYPTOKI_NOT_INITIALIZED},
        {"C_CloseSession", CKR_CRYPTOKI_NOT_INITIALIZED},
        {"C_Login", CKR_CRYPTOKI_NOT_INITIALIZED},
        {"C_Logout", CKR_CRYPTOKI_NOT_INITIALIZED},
        {"C_SetPIN", CKR_CRYPTOKI_NOT_INITIALIZED},
        {"C_InitPIN", CKR_CRYPTOKI_NOT_INITIALIZED},
        {"C_GetTokenInfo", CKR_CRYPTOKI_NOT_INITIALIZED},
    };
    const auto entries = list_entries(f_);
    ASSERT_EQ(entries.size(), 68u);
    int unsupported = 0;
    for (const auto &entry : entries) {
        SCOPED_TRACE(entry.name);
        // Stops the test here, since the call below would go through a null pointer.
        ASSERT_TRUE(entry.filled);
        if (entry.name == "C_Initialize")  // would change the state under test
            continue;
        // Emptied for each entry, so the size check below proves that this one call wrote exactly
        // one line.
        clear_log();
        const auto it = modelled.find(entry.name);
        const CK_RV expected = it == modelled.end() ? CKR_FUNCTION_NOT_SUPPORTED : it->second;
        EXPECT_EQ(entry.call_with_zeros(), expected);

        const auto lines = log();
        ASSERT_EQ(lines.size(), 1u);
        char rv[32];
        std::snprintf(rv, sizeof rv, "rv=0x%lx", expected);
        // An unsupported entry logs just its name and code, so the whole line can be compared. A
        // modelled one logs its arguments in between, so only the start and the code are checked;
        // rfind with position 0 is a starts-with test.
        if (it == modelled.end()) {
            ++unsupported;
            EXPECT_EQ(lines[0], entry.name + " " + rv);
        } else {
            EXPECT_EQ(lines[0].rfind(entry.name + " ", 0), 0u) << lines[0];
            EXPECT_NE(lines[0].find(rv), std::string::npos) << lines[0];
        }
    }
    // The 11 are the ten names in the map plus C_Initialize, which the loop skips, leaving 57.
    EXPECT_EQ(unsupported, 68 - 11);
}

// Each case runs Login/Logout three times as the user with the right PIN.
TEST_F(Mock, ScriptRvLinesOverrideChosenCalls)
{
    struct Case {
        const char *script;
        // Results in call order: login, logout, login, logout, login, logout.
        std::vector<CK_RV> login_logout;
    };
    // Codes may be hex or decimal: 160 is 0xa0. A numbered line beats the general one, so in the
    // fourth case the third login answers 0, but it is still forced and does no work, hence 0x101
    // from the logout. In the last case the forced first logout leaves the user in, so the second
    // login gets 0x100 and the second logout succeeds.
    const Case cases[] = {
        {"", {0, 0, 0, 0, 0, 0}},
        // A forced code does no work: nobody is logged in afterwards.
        {"rv C_Login#2 0xa4\n", {0, 0, 0xa4, 0x101, 0, 0}},
        {"rv C_Login 160\n", {0xa0, 0x101, 0xa0, 0x101, 0xa0, 0x101}},
        {"rv C_Login 0x30\nrv C_Login#3 0\n", {0x30, 0x101, 0x30, 0x101, 0, 0x101}},
        {"# comment\n\nrv C_Logout#1 0x5\n", {0, 5, 0x100, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        // Numbers such as #2 count calls since the module was loaded, so without a reload the
        // logins of earlier cases would shift them.
        unload();
        script(c.script);
        load();
        CK_SESSION_HANDLE h = 0;
        ASSERT_EQ(f_->C_Initialize(nullptr), CKR_OK);
        ASSERT_EQ(open(h), CKR_OK);
        std::vector<CK_RV> seen;
        for (int i = 0; i < 3; ++i) {
            seen.push_back(login(h, CKU_USER, "1234"));
            seen.push_back(f_->C_Logout(h));
        }
        EXPECT_EQ(seen, c.login_logout);
    }
}

// A card that changes the PIN and then reports a failure (pulled at the
// wrong moment): the work is done, the answer is the script's.
TEST_F(Mock, AnswerLinesReplaceTheResultAfterTheWork)
{
    // Unlike an rv line, an answer line lets the call do its work and changes just the code
    // returned. The #2 refers to the second login after the reload below.
    script("answer C_SetPIN 0x30\nanswer C_Login#2 0x30\n");
    unload();
    load();
    CK_SESSION_HANDLE h = 0;
    ASSERT_EQ(f_->C_Initialize(nullptr), CKR_OK);
    ASSERT_EQ(open(h), CKR_OK);
    // Drops the lines of the setup, so the six calls that follow give six lines and the indexes
    // below hold.
    clear_log();
    EXPECT_EQ(login(h, CKU_USER, "1234"), CKR_OK);
    EXPECT_EQ(set_pin(h, "1234", "5678"), 0x30u);
    EXPECT_EQ(f_->C_Logout(h), CKR_OK);
    // The PIN did change; the second login still logs in.
    EXPECT_EQ(login(h, CKU_USER, "5678"), 0x30u);
    EXPECT_EQ(f_->C_Logout(h), CKR_OK) << "the login was done";
    EXPECT_EQ(login(h, CKU_USER, "1234"), CKR_PIN_INCORRECT);
    const std::vector<std::string> lines = log();
    ASSERT_EQ(lines.size(), 6u);
    // work= carries the result the call really had. It appears where an answer line replaced the
    // code; the last login, which no line touches, has none.
    EXPECT_EQ(lines[1], "C_SetPIN session=1 old=31323334 oldlen=4 new=35363738 newlen=4 rv=0x30 work=0x0");
    EXPECT_EQ(lines.back(), "C_Login session=1 user=1 pin=31323334 len=4 rv=0xa0");
}

// A gated call has begun (PATH.waiting) and does not end before the gate
// opens; a later call finds it open.
TEST_F(Mock, GateHoldsTheCallUntilItsFileExists)
{
    const std::string gate = dir() + "/gate";
    script("gate C_Login " + gate + "\n");
    CK_SESSION_HANDLE h = 0;
    ASSERT_EQ(f_->C_Initialize(nullptr), CKR_OK);
    ASSERT_EQ(open(h), CKR_OK);
    clear_log();
    // A value the mock is not expected to return, so the check after join() fails if the thread
    // did not store a result.
    CK_RV rv = 0xffff;
    // The thread writes rv by reference, so rv must not be read before join().
    std::thread caller([&] { rv = login(h, CKU_USER, "1234"); });
    bool began = false;
    // Polls for up to 3000 * 10 ms = 30 s, so a call that does not reach its gate fails the test
    // instead of hanging it.
    for (int i = 0; i < 3000 && !began; ++i) {
        began = access((gate + ".waiting").c_str(), F_OK) == 0;
        if (!began)
            usleep(10000);
    }
    // EXPECT and not ASSERT: returning here would destroy a thread that is still joinable, which
    // ends the whole program.
    EXPECT_TRUE(began) << "the call never reached its gate";
    // Held: whatever the wait, nothing is logged while the gate is shut.
    usleep(100000);
    EXPECT_TRUE(log().empty());
    // Opening the stream creates the file, and its existence is what opens the gate. This has to
    // come before join(), which would otherwise wait for a call that is still held.
    std::ofstream(gate) << "";
    caller.join();
    EXPECT_EQ(rv, CKR_OK);
    EXPECT_EQ(log(), std::vector<std::string>{"C_Login session=1 user=1 pin=31323334 len=4 rv=0x0"});
    EXPECT_EQ(f_->C_Logout(h), CKR_OK);
    EXPECT_EQ(login(h, CKU_USER, "1234"), CKR_OK) << "an open gate lets the call through";
    // Both files lie in the test's directory, and TearDown can remove that only when it is empty.
    std::remove(gate.c_str());
    std::remove((gate + ".waiting").c_str());
}

// The count goes on across C_Finalize: the second C_Initialize is forced to 0x30 although the
// module was finalised in between. Being forced it does no work, so the third one succeeds and the
// fourth finds the module already initialised.
TEST_F(Mock, CallNumbersCountSinceLoadAndReloadStartsOver)
{
    script("rv C_Initialize#2 0x30\n");
    CK_SESSION_HANDLE h = 0;
    EXPECT_EQ(f_->C_Initialize(nullptr), CKR_OK);
    EXPECT_EQ(f_->C_Finalize(nullptr), CKR_OK);
    EXPECT_EQ(f_->C_Initialize(nullptr), 0x30u);
    EXPECT_EQ(f_->C_Initialize(nullptr), CKR_OK);
    EXPECT_EQ(f_->C_Initialize(nullptr), CKR_CRYPTOKI_ALREADY_INITIALIZED);
    EXPECT_EQ(open(h), CKR_OK);
    EXPECT_EQ(open(h), CKR_OK);
    EXPECT_EQ(h, 2u);
    EXPECT_EQ(login(h, CKU_USER, "1234"), CKR_OK);

    // Nothing survives the reload: handles start at 1 again, the user logged in above is gone, and
    // the second C_Initialize is once more the forced one.
    unload();
    load();
    EXPECT_EQ(f_->C_Initialize(nullptr), CKR_OK);
    EXPECT_EQ(open(h), CKR_OK);
    EXPECT_EQ(h, 1u);
    EXPECT_EQ(f_->C_Logout(h), CKR_USER_NOT_LOGGED_IN);
    EXPECT_EQ(f_->C_Finalize(nullptr), CKR_OK);
    EXPECT_EQ(f_->C_Initialize(nullptr), 0x30u);
}

// Most script lines act from the next call on, but pin and sopin are taken over by C_Initialize.
// That is why 0000 is refused and 1234 still accepted until the module has been finalised and
// initialised again.
TEST_F(Mock, ScriptIsReadAtEachCallPinsAtInitialize)
{
    CK_SESSION_HANDLE h = 0;
    ASSERT_EQ(f_->C_Initialize(nullptr), CKR_OK);
    CK_ULONG count = 0;
    script("rv C_GetSlotList 0x30\n");
    EXPECT_EQ(f_->C_GetSlotList(CK_TRUE, nullptr, &count), 0x30u);
    script("");
    EXPECT_EQ(f_->C_GetSlotList(CK_TRUE, nullptr, &count), CKR_OK);

    script("pin 0000\nsopin 87654321\n");
    ASSERT_EQ(open(h), CKR_OK);
    EXPECT_EQ(login(h, CKU_USER, "0000"), CKR_PIN_INCORRECT);
    EXPECT_EQ(login(h, CKU_USER, "1234"), CKR_OK);
    // Finalising with the user still logged in also ends that login; otherwise the login with 0000
    // below could not succeed.
    EXPECT_EQ(f_->C_Finalize(nullptr), CKR_OK);
    EXPECT_EQ(f_->C_Initialize(nullptr), CKR_OK);
    ASSERT_EQ(open(h), CKR_OK);
    EXPECT_EQ(login(h, CKU_USER, "1234"), CKR_PIN_INCORRECT);
    EXPECT_EQ(login(h, CKU_USER, "0000"), CKR_OK);
    EXPECT_EQ(f_->C_Logout(h), CKR_OK);
    EXPECT_EQ(login(h, CKU_SO, "87654321"), CKR_OK);
}

// What C_GetTokenInfo tells is the script's, read at every call; a slot
// without a token has nothing to tell.
TEST_F(Mock, TokenInfoFollowsTheScript)
{
    ASSERT_EQ(f_->C_Initialize(nullptr), CKR_OK);
    struct Case {
        const char *script;
        CK_RV rv;
        CK_FLAGS flags;
        CK_ULONG min, max;
    } cases[] = {
        {"", CKR_OK, 0x40c, 4, 8},
        {"tokenflags 0x30000\npinlen 6 127\n", CKR_OK, 0x3040c, 6, 127},
        {"pinlen 0 0xFFFFFFFFFFFFFFFF\n", CKR_OK, 0x40c, 0, CK_UNAVAILABLE_INFORMATION},
        {"rv C_GetTokenInfo 0x30\n", CKR_DEVICE_ERROR, 0, 0, 0},
        {"tokens\n", CKR_TOKEN_NOT_PRESENT, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        script(c.script);
        // Zeroed in every round, so the zeros expected for the failing cases show that no values
        // from an earlier case or from the call itself are in it.
        CK_TOKEN_INFO info{};
        EXPECT_EQ(f_->C_GetTokenInfo(100, &info), c.rv);
        EXPECT_EQ(info.flags, c.flags);
        EXPECT_EQ(info.ulMinPinLen, c.min);
        EXPECT_EQ(info.ulMaxPinLen, c.max);
    }
    script("");
    CK_TOKEN_INFO info{};
    // The default layout has the single slot 100, so 101 does not exist. This differs from an
    // existing slot without a token.
    EXPECT_EQ(f_->C_GetTokenInfo(101, &info), CKR_SLOT_ID_INVALID);
}

TEST_F(Mock, SlotLayoutFollowsTheScript)
{
    std::vector<CK_SLOT_ID> twenty;
    for (CK_SLOT_ID id = 100; id < 120; ++id)
        twenty.push_back(id);
    struct Case {
        const char *script;
        std::vector<CK_SLOT_ID> all, with_token;
    };
    // Slot ids start at 100, while the tokens line names slots by index from 0: "tokens 0 2" means
    // 100 and 102. An index beyond the slots is ignored, as the 5 in the two-slot case. The list
    // comes in ascending order whatever the script's order, so "19 5" gives 105, 119. Without a
    // tokens line the first slot holds a token.
    const Case cases[] = {
        {"", {100}, {100}},
        {"slots 3\ntokens 0 2\n", {100, 101, 102}, {100, 102}},
        {"slots 3\ntokens\n", {100, 101, 102}, {}},
        {"slots 0\n", {}, {}},
        {"slots 2\ntokens 1 5\n", {100, 101}, {101}},
        {"slots 20\ntokens 19 5\n", twenty, {105, 119}},
    };
    ASSERT_EQ(f_->C_Initialize(nullptr), CKR_OK);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        script(c.script);
        EXPECT_EQ(slot_list(CK_FALSE), c.all);
        EXPECT_EQ(slot_list(CK_TRUE), c.with_token);
    }

    // A 16-entry buffer, as a program might guess, is too small for 20.
    script("slots 20\n");
    CK_SLOT_ID ids[16];
    CK_ULONG count = 16;
    // The failing call reports the size needed in count, here 20, so a caller can allocate and ask
    // again.
    EXPECT_EQ(f_->C_GetSlotList(CK_FALSE, ids, &count), CKR_BUFFER_TOO_SMALL);
    EXPECT_EQ(count, 20u);
    // The call before left 20 here. Passing that on would promise more room than ids has.
    count = 16;
    EXPECT_EQ(f_->C_GetSlotList(CK_TRUE, ids, &count), CKR_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(ids[0], 100u);
}

TEST_F(Mock, OpenSessionChecksSlotTokenAndFlags)
{
    script("slots 3\ntokens 0 2\nmaxsessions 10\n");
    struct Case {
        CK_SLOT_ID slot;
        CK_FLAGS flags;
        CK_RV expected;
    };
    // Slot 101 exists but is empty, which gives another code than 103, 99 and 0, which lie outside
    // the three slots 100 to 102. In the last case the slot is good and the missing
    // CKF_SERIAL_SESSION is the reason for the refusal.
    const Case cases[] = {
        {100, CKF_SERIAL_SESSION | CKF_RW_SESSION, CKR_OK},
        {102, CKF_SERIAL_SESSION, CKR_OK},
        {101, CKF_SERIAL_SESSION, CKR_TOKEN_NOT_PRESENT},
        {103, CKF_SERIAL_SESSION, CKR_SLOT_ID_INVALID},
        {99, CKF_SERIAL_SESSION, CKR_SLOT_ID_INVALID},
        {0, CKF_SERIAL_SESSION, CKR_SLOT_ID_INVALID},
        {100, CKF_RW_SESSION, CKR_SESSION_PARALLEL_NOT_SUPPORTED},
    };
    ASSERT_EQ(f_->C_Initialize(nullptr), CKR_OK);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.slot);
        CK_SESSION_HANDLE h = 0;
        EXPECT_EQ(open(h, c.slot, c.flags), c.expected);
    }
}

TEST_F(Mock, MaxSessionsLimitsOpenSessions)
{
    struct Case {
        const char *script;
        unsigned limit;
    };
    const Case cases[] = {{"", 4}, {"maxsessions 2\n", 2}, {"maxsessions 0\n", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        // Reloading closes the sessions of the previous case and restarts the handles at 1, which
        // the comparison with i needs.
        unload();
        script(c.script);
        load();
        ASSERT_EQ(f_->C_Initialize(nullptr), CKR_OK);
        CK_SESSION_HANDLE h = 0;
        for (unsigned i = 1; i <= c.limit; ++i) {
            ASSERT_EQ(open(h), CKR_OK);
            EXPECT_EQ(h, i);
        }
        EXPECT_EQ(open(h), CKR_SESSION_COUNT);
        // With a limit of 0 nothing could be opened, so there is no session 1 to close.
        if (c.limit == 0)
            continue;
        EXPECT_EQ(f_->C_CloseSession(1), CKR_OK);
        EXPECT_EQ(f_->C_CloseSession(1), CKR_SESSION_HANDLE_INVALID);
        EXPECT_EQ(open(h), CKR_OK);
        // With the default limit of 4 the new handle is 5: closing session 1 frees a place but not
        // its number, and the refused open used up no number.
        EXPECT_EQ(h, c.limit + 1);
    }
}

// The two careless-module behaviours: a null list with CKR_OK, and a
// handle written by a C_OpenSession that fails (forced or not).
TEST_F(Mock, CarelessModuleLines)
{
    // The list is fetched inside load(), so the funclist line has to be in the script before that.
    // load() itself passes, as it checks the code returned and not the pointer.
    unload();
    script("funclist null\n");
    load(); // answers CKR_OK...
    EXPECT_EQ(f_, nullptr) << "...and hands out a null list";
    EXPECT_EQ(log().back(), "C_GetFunctionList list=null rv=0x0");
    unload();
    script("");
    load();
    ASSERT_NE(f_, nullptr);

    // The limit of 1 makes the second open fail by itself, without an rv line, so the unforced
    // case is covered first.
    script("maxsessions 1\nfailhandle 77\n");
    ASSERT_EQ(f_->C_Initialize(nullptr), CKR_OK);
    CK_SESSION_HANDLE h = 0;
    ASSERT_EQ(open(h), CKR_OK);
    EXPECT_EQ(h, 1u) << "a session that opens gets its own handle";
    EXPECT_EQ(open(h), CKR_SESSION_COUNT);
    EXPECT_EQ(h, 77u);
    EXPECT_EQ(log().back(), "C_OpenSession slot=100 flags=0x6 app=null notify=null rv=0xb1 wrote=77");

    script("failhandle 78\nrv C_OpenSession 0x30\n");
    EXPECT_EQ(open(h), CKR_DEVICE_ERROR);
    EXPECT_EQ(h, 78u) << "a forced failure writes it too";

    script("rv C_OpenSession 0x30\n");
    // A value different from the 78 written before, so that a handle left alone can be told from
    // one written again.
    h = 5;
    EXPECT_EQ(open(h), CKR_DEVICE_ERROR);
    EXPECT_EQ(h, 5u) << "without the line a failure leaves the handle alone";
    EXPECT_EQ(log().back(), "C_OpenSession slot=100 flags=0x6 app=null notify=null rv=0x30");
}

// Holes in the list: only the named entries are null, the rest still work,
// and a list asked for without the line is whole again.
TEST_F(Mock, NullEntryLines)
{
    unload();
    script("nullentry C_Login\nnullentry C_CloseSession\nnullentry C_NoSuchEntry\n");
    load();
    ASSERT_NE(f_, nullptr);
    // The name that matches no entry is ignored and not logged.
    EXPECT_EQ(log().back(), "C_GetFunctionList null=C_CloseSession null=C_Login rv=0x0");
    for (const ListEntry &e : list_entries(f_))
        EXPECT_EQ(e.filled, e.name != "C_Login" && e.name != "C_CloseSession") << e.name;
    EXPECT_EQ(f_->C_Initialize(nullptr), CKR_OK);

    // The holes are decided each time the list is requested, so emptying the script is enough and
    // no reload is needed.
    script("");
    CK_FUNCTION_LIST_PTR again = nullptr;
    ASSERT_EQ(f_->C_GetFunctionList(&again), CKR_OK) << "in the same load";
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again->C_Login, nullptr);
    EXPECT_NE(again->C_CloseSession, nullptr);
}

// One token's login state, shared by its sessions, through a PIN change
// and an unblock.  Steps run in order; each sees the state the last left.
TEST_F(Mock, LoginStateBelongsToTheToken)
{
    script("slots 2\ntokens 0 1\n");
    ASSERT_EQ(f_->C_Initialize(nullptr), CKR_OK);
    CK_SESSION_HANDLE ro = 0, rw = 0, rw2 = 0, other = 0;
    const auto ro_flags = CKF_SERIAL_SESSION;
    struct Step {
        const char *what;
        std::function<CK_RV()> run;
        CK_RV expected;
    };
    // The lambdas capture the handles by reference, so a step sees the value an earlier open
    // stored. Closing one of two sessions keeps the SO logged in, while closing the last logs the
    // token out. PIN lengths are 4 to 8: "123" and "123456789" are refused. The user PIN goes from
    // 1234 to 4321 by InitPIN and then to 56789012 by SetPIN, and each replaced PIN is tried
    // again.
    const Step steps[] = {
        {"open RO", [&] { return open(ro, 100, ro_flags); }, CKR_OK},
        {"open RW", [&] { return open(rw); }, CKR_OK},
        {"open on the other token", [&] { return open(other, 101); }, CKR_OK},
        {"user login on RO", [&] { return login(ro, CKU_USER, "1234"); }, CKR_OK},
        {"user again, other session", [&] { return login(rw, CKU_USER, "1234"); }, CKR_USER_ALREADY_LOGGED_IN},
        {"SO while user is in", [&] { return login(rw, CKU_SO, "12345678"); }, CKR_USER_ANOTHER_ALREADY_LOGGED_IN},
        {"other token is apart", [&] { return login(other, CKU_SO, "12345678"); }, CKR_OK},
        {"SetPIN on RO", [&] { return set_pin(ro, "1234", "5678"); }, CKR_SESSION_READ_ONLY},
        {"logout via other session", [&] { return f_->C_Logout(rw); }, CKR_OK},
        {"logout again", [&] { return f_->C_Logout(ro); }, CKR_USER_NOT_LOGGED_IN},
        {"SetPIN logged out", [&] { return set_pin(rw, "1234", "5678"); }, CKR_USER_NOT_LOGGED_IN},
        {"SO with a RO session open", [&] { return login(rw, CKU_SO, "12345678"); }, CKR_SESSION_READ_ONLY_EXISTS},
        {"close RO", [&] { return f_->C_CloseSession(ro); }, CKR_OK},
        {"SO wrong PUK", [&] { return login(rw, CKU_SO, "00000000"); }, CKR_PIN_INCORRECT},
        {"SO", [&] { return login(rw, CKU_SO, "12345678"); }, CKR_OK},
        {"RO session while SO is in", [&] { return open(ro, 100, ro_flags); }, CKR_SESSION_READ_WRITE_SO_EXISTS},
        {"InitPIN too short", [&] { return init_pin(rw, "123"); }, CKR_PIN_LEN_RANGE},
        {"InitPIN too long", [&] { return init_pin(rw, "123456789"); }, CKR_PIN_LEN_RANGE},
        {"InitPIN", [&] { return init_pin(rw, "4321"); }, CKR_OK},
        {"second RW session", [&] { return open(rw2); }, CKR_OK},
        {"close one of two", [&] { return f_->C_CloseSession(rw); }, CKR_OK},
        {"SO still in", [&] { return login(rw2, CKU_SO, "12345678"); }, CKR_USER_ALREADY_LOGGED_IN},
        {"close the last", [&] { return f_->C_CloseSession(rw2); }, CKR_OK},
        {"reopen", [&] { return open(rw); }, CKR_OK},
        {"nobody in after that", [&] { return f_->C_Logout(rw); }, CKR_USER_NOT_LOGGED_IN},
        {"InitPIN without SO", [&] { return init_pin(rw, "1111"); }, CKR_USER_NOT_LOGGED_IN},
        {"old user PIN gone", [&] { return login(rw, CKU_USER, "1234"); }, CKR_PIN_INCORRECT},
        {"user with the new PIN", [&] { return login(rw, CKU_USER, "4321"); }, CKR_OK},
        {"SetPIN wrong old", [&] { return set_pin(rw, "1234", "5678"); }, CKR_PIN_INCORRECT},
        {"SetPIN too short", [&] { return set_pin(rw, "4321", "567"); }, CKR_PIN_LEN_RANGE},
        {"SetPIN", [&] { return set_pin(rw, "4321", "56789012"); }, CKR_OK},
        {"logout", [&] { return f_->C_Logout(rw); }, CKR_OK},
        {"replaced PIN refused", [&] { return login(rw, CKU_USER, "4321"); }, CKR_PIN_INCORRECT},
        {"changed PIN works", [&] { return login(rw, CKU_USER, "56789012"); }, CKR_OK},
        {"unknown handle", [&] { return f_->C_Logout(999); }, CKR_SESSION_HANDLE_INVALID},
    };
    // A failing step does not stop the loop, but later steps may then fail just because of it, so
    // look at the first failure.
    for (const auto &step : steps)
        EXPECT_EQ(step.run(), step.expected) << step.what;
}

// A token whose reader has a keypad (CKF_PROTECTED_AUTHENTICATION_PATH)
// takes null PINs from what the script types on the keypad, in order across
// calls and lines; a token without it refuses them as before. The reader's
// cancel and timeout, and nothing left to type, are CKR_FUNCTION_CANCELED.
TEST_F(Mock, KeypadTakesNullPinsInOrder)
{
    ASSERT_EQ(f_->C_Initialize(nullptr), CKR_OK);
    CK_SESSION_HANDLE h = 0;
    ASSERT_EQ(open(h), CKR_OK);
    std::string typed = "1234";
    EXPECT_EQ(f_->C_Login(h, CKU_USER, nullptr, 0), CKR_ARGUMENTS_BAD) << "no keypad, no null PIN";
    EXPECT_EQ(f_->C_SetPIN(h, nullptr, 0, nullptr, 0), CKR_ARGUMENTS_BAD);

    // A login takes one entry, a change takes old, new and new again, an unblock takes new twice.
    // So 9999 and 1234 serve the logins, 1234 5678 5679 the change with differing PINs, and 1234
    // 56 56 the short one. cancel ends a change at once; 1234 2468 timeout ends the next at its
    // third entry. The last 1357 lacks its repeat, so that unblock is cancelled.
    script("tokenflags 0x100\n"
           "keypad 9999 1234 1234 5678 5679 1234 56 56\n"
           "keypad cancel 1234 2468 timeout 12345678 1357 1357 12345678 1357\n");
    struct Step {
        const char *what;
        std::function<CK_RV()> run;
        CK_RV expected;
    };
    const Step steps[] = {
        {"one null PIN of two", [&] { return f_->C_SetPIN(h, utf8(typed), 4, nullptr, 0); }, CKR_ARGUMENTS_BAD},
        {"login, wrong PIN", [&] { return f_->C_Login(h, CKU_USER, nullptr, 0); }, CKR_PIN_INCORRECT},
        {"login", [&] { return f_->C_Login(h, CKU_USER, nullptr, 0); }, CKR_OK},
        {"logout", [&] { return f_->C_Logout(h); }, CKR_OK},
        {"change, the new ones differ", [&] { return f_->C_SetPIN(h, nullptr, 0, nullptr, 0); }, CKR_PIN_INVALID},
        {"change, 2 digits", [&] { return f_->C_SetPIN(h, nullptr, 0, nullptr, 0); }, CKR_PIN_LEN_RANGE},
        {"change, cancelled at once", [&] { return f_->C_SetPIN(h, nullptr, 0, nullptr, 0); }, CKR_FUNCTION_CANCELED},
        {"change, timed out", [&] { return f_->C_SetPIN(h, nullptr, 0, nullptr, 0); }, CKR_FUNCTION_CANCELED},
        {"SO login", [&] { return f_->C_Login(h, CKU_SO, nullptr, 0); }, CKR_OK},
        {"unblock", [&] { return f_->C_InitPIN(h, nullptr, 0); }, CKR_OK},
        {"logout", [&] { return f_->C_Logout(h); }, CKR_OK},
        {"SO login again", [&] { return f_->C_Login(h, CKU_SO, nullptr, 0); }, CKR_OK},
        {"unblock, nothing left to type", [&] { return f_->C_InitPIN(h, nullptr, 0); }, CKR_FUNCTION_CANCELED},
        {"logout", [&] { return f_->C_Logout(h); }, CKR_OK},
        {"the PIN set on the keypad", [&] { return login(h, CKU_USER, "1357"); }, CKR_OK},
    };
    for (const auto &step : steps)
        EXPECT_EQ(step.run(), step.expected) << step.what;
    // keypad= counts the entries taken, with cancel and timeout included. The change with one null
    // PIN has no such line: it was refused without using up an entry, so 9999 was still there for
    // the first login.
    std::vector<std::string> keypadLines;
    for (const auto &line : log())
        if (line.find(" keypad=") != std::string::npos)
            keypadLines.push_back(line);
    EXPECT_EQ(keypadLines, (std::vector<std::string>{
                               "C_Login session=1 user=1 pin=null len=0 keypad=1 rv=0xa0",
                               "C_Login session=1 user=1 pin=null len=0 keypad=1 rv=0x0",
                               "C_SetPIN session=1 old=null oldlen=0 new=null newlen=0 keypad=3 rv=0xa1",
                               "C_SetPIN session=1 old=null oldlen=0 new=null newlen=0 keypad=3 rv=0xa2",
                               "C_SetPIN session=1 old=null oldlen=0 new=null newlen=0 keypad=1 rv=0x50",
                               "C_SetPIN session=1 old=null oldlen=0 new=null newlen=0 keypad=3 rv=0x50",
                               "C_Login session=1 user=0 pin=null len=0 keypad=1 rv=0x0",
                               "C_InitPIN session=1 pin=null len=0 keypad=2 rv=0x0",
                               "C_Login session=1 user=0 pin=null len=0 keypad=1 rv=0x0",
                               "C_InitPIN session=1 pin=null len=0 keypad=1 rv=0x50",
                           }));

    // A fresh start types from the first entry again.
    ASSERT_EQ(f_->C_Finalize(nullptr), CKR_OK);
    // The place in the keypad entries goes back to the start here without a reload, unlike the
    // call numbers, which run on until the module is unloaded.
    ASSERT_EQ(f_->C_Initialize(nullptr), CKR_OK);
    ASSERT_EQ(open(h), CKR_OK);
    EXPECT_EQ(f_->C_Login(h, CKU_USER, nullptr, 0), CKR_PIN_INCORRECT) << "9999 again";
}

TEST_F(Mock, PulledCardClosesItsSessions)
{
    script("slots 2\ntokens 0 1\n");
    ASSERT_EQ(f_->C_Initialize(nullptr), CKR_OK);
    CK_SESSION_HANDLE a = 0, b = 0;
    ASSERT_EQ(open(a, 100), CKR_OK);
    ASSERT_EQ(open(b, 101), CKR_OK);
    ASSERT_EQ(login(a, CKU_USER, "1234"), CKR_OK);
    // Takes the token out of slot 100 and leaves the one in 101. The first call on session a
    // reports the removal, and after that its handle is invalid. Session b still answers as a
    // valid session with nobody logged in.
    script("slots 2\ntokens 1\n");
    EXPECT_EQ(set_pin(a, "1234", "5678"), CKR_DEVICE_REMOVED);
    EXPECT_EQ(f_->C_Logout(a), CKR_SESSION_HANDLE_INVALID);
    EXPECT_EQ(f_->C_Logout(b), CKR_USER_NOT_LOGGED_IN);
    // With the token back a new session opens, but the user logged in before the removal does not
    // come back.
    script("slots 2\ntokens 0 1\n");
    EXPECT_EQ(open(a, 100), CKR_OK);
    EXPECT_EQ(f_->C_Logout(a), CKR_USER_NOT_LOGGED_IN);
}

TEST(MockLibraries, ModuleExportsOnlyGetFunctionList)
{
    Library lib(MOCKP11_PATH);
    ASSERT_TRUE(lib.loaded()) << lib.error();
    const char *const names[] = {
#define CK_PKCS11_FUNCTION_INFO(name) #name,
#include "pkcs11f.h"
#undef CK_PKCS11_FUNCTION_INFO
    };
    // Comparing two bools checks both directions: C_GetFunctionList must be found, and the other
    // names must not be, so they can be reached only through the list.
    for (const char *name : names)
        EXPECT_EQ(lib.symbol(name) != nullptr, std::string(name) == "C_GetFunctionList") << name;
}

TEST(MockLibraries, BrokenVariantsFailTheWayTheyShould)
{
    // RTLD_NOW is spelled out because the test depends on it: with lazy binding an undefined
    // function may go unnoticed until it is called. The text looked for below is the wording of
    // glibc's loader.
    Library undefsym(MOCKP11_UNDEFSYM_PATH, RTLD_NOW | RTLD_LOCAL);
    EXPECT_FALSE(undefsym.loaded());
    EXPECT_NE(undefsym.error().find("undefined symbol"), std::string::npos) << undefsym.error();
    EXPECT_NE(undefsym.error().find("mockp11_symbol_nobody_defines"), std::string::npos);

    Library nofunclist(MOCKP11_NOFUNCLIST_PATH);
    ASSERT_TRUE(nofunclist.loaded()) << nofunclist.error();
    EXPECT_EQ(nofunclist.symbol("C_GetFunctionList"), nullptr);
    // Finding this symbol shows that lookups in the library work, so the null above means that the
    // entry point is really absent.
    EXPECT_NE(nofunclist.symbol("mockp11_not_a_module"), nullptr);
}

}  // namespace
