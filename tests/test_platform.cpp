// Library loading and own-path lookup, against real mappings of this process
// and, for what a live process map cannot show, small map files of our own.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cDynlib.h"
#include "cModules.h"
#include "process.h"

namespace {

// Asks the kernel for the executable's path, so the tests have an answer that does not come from
// the code under test. readlink writes no terminator, hence the explicit length; a failed call
// gives an empty string, which the callers' later checks catch.
std::string OwnExe()
{
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    return std::string(buf, n > 0 ? n : 0);
}

// Turns the C interface into a string that is empty for "no path". The returned length can exceed
// the limit passed in, as BufferLimitIsExact shows, so a path that did not fit also comes back
// empty here instead of cut.
std::string Lookup(const void *address)
{
    char buf[1024];
    size_t len = GetModulePathFromAddress(address, buf, sizeof(buf) - 1);
    return len > 0 && len < sizeof(buf) ? std::string(buf) : std::string();
}

// A file mapped into this process, followed by one inaccessible anonymous
// page, so that the address just past the mapping is known to hold no file.
struct MappedFile {
    MappedFile(const std::string &path, int prot, int flags)
    {
        const long page = sysconf(_SC_PAGESIZE);
        size = 2 * page;
        WriteFile(path, std::string(size, 'x'));
        FILE *f = fopen(path.c_str(), "r");
        // Reserves the file's two pages plus one more in a single step, so that nothing else can
        // already occupy the page behind the file.
        base = static_cast<char *>(mmap(nullptr, size + page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        // MAP_FIXED replaces just the first two reserved pages. The third stays anonymous and
        // PROT_NONE.
        void *m = mmap(base, size, prot, flags | MAP_FIXED, fileno(f), 0);
        // The mapping outlives the descriptor, so the file can be closed at once.
        fclose(f);
        EXPECT_EQ(m, base);
        total = size + page;
    }
    ~MappedFile() { munmap(base, total); }
    char *base = nullptr;
    size_t size = 0;
    // Includes the extra page, so one munmap releases both parts.
    size_t total = 0;
};

TEST(OwnPath, CurrentModuleIsThisExecutable)
{
    const std::string exe = OwnExe();
    ASSERT_FALSE(exe.empty());
    char buf[1024];
    // The limit counts characters without the terminator, which is why one byte is held back.
    EXPECT_EQ(GetCurrentModulePath(buf, sizeof(buf) - 1), exe.size());
    EXPECT_EQ(std::string(buf), exe);
    EXPECT_EQ(GetCurrentModulePath(nullptr, 0), exe.size()) << "a null buffer only measures";
}

TEST(OwnPath, BufferLimitIsExact)
{
    const std::string exe = OwnExe();
    const size_t len = exe.size();

    // Room for exactly the path and its terminator: on success the terminator goes to index len,
    // one past the limit given.
    std::vector<char> fits(len + 1, '#');
    EXPECT_EQ(GetCurrentModulePath(fits.data(), len), len);
    EXPECT_EQ(std::string(fits.data()), exe);

    std::vector<char> tooSmall(len + 8, '#');
    // One character short: the return value is still the full length, so a caller recognises a
    // path that did not fit by a result greater than its limit.
    EXPECT_EQ(GetCurrentModulePath(tooSmall.data(), len - 1), len);
    for (size_t i = 0; i < len - 1; ++i)
        ASSERT_EQ(tooSmall[i], '\0') << "byte " << i << " not cleared";
    EXPECT_EQ(tooSmall[len - 1], '#') << "nothing beyond maxChars may be touched";

    char untouched[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(GetCurrentModulePath(untouched, 0), len);
    EXPECT_EQ(std::string(untouched, 4), "####");
}

TEST(OwnPath, NullAddressIsReportedOnceAndClearsTheBuffer)
{
    char buf[16];
    // The filler makes cleared bytes tell apart from bytes never written.
    memset(buf, '#', sizeof(buf));
    testing::internal::CaptureStderr();
    size_t len = GetModulePathFromAddress(nullptr, buf, 15);
    // Comparing the whole captured output also proves that the message appears once and nothing
    // else is printed.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "** BinReloc (br_locate): assertion symbol != NULL failed\n");
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(std::string(buf, 15), std::string(15, '\0'));
    EXPECT_EQ(buf[15], '#');
}

TEST(OwnPath, RangeBoundsAndPathWithBlanks)
{
    const std::string dir = MakeTempDir("dir with blanks");
    const std::string path = dir + "/a mapped file.bin";
    MappedFile m(path, PROT_READ | PROT_EXEC, MAP_PRIVATE);

    EXPECT_EQ(Lookup(m.base), path) << "the start belongs to the mapping";
    // The range is half open: with 4096-byte pages, offset 8191 is the last one inside and 8192 is
    // already outside.
    EXPECT_EQ(Lookup(m.base + m.size - 1), path);
    EXPECT_EQ(Lookup(m.base + m.size), "") << "the end does not";

    char buf[8];
    memset(buf, '#', sizeof(buf));
    EXPECT_EQ(GetModulePathFromAddress(m.base + m.size, buf, 7), 0u);
    EXPECT_EQ(std::string(buf, 7), std::string(7, '\0')) << "a failed lookup clears the buffer";
}

TEST(OwnPath, OnlyPrivateReadExecuteMappingsCount)
{
    const std::string dir = MakeTempDir();
    struct Case {
        const char *what;
        int prot;
        int flags;
    } cases[] = {
        {"read-only", PROT_READ, MAP_PRIVATE},
        {"writable", PROT_READ | PROT_WRITE, MAP_PRIVATE},
        {"shared", PROT_READ | PROT_EXEC, MAP_SHARED},
    };
    for (const Case &c : cases) {
        MappedFile m(dir + "/" + c.what, c.prot, c.flags);
        EXPECT_EQ(Lookup(m.base), "") << c.what;
    }

    // Private and read-execute like a match, so only the missing file name can rule it out.
    void *anon = mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_EQ(Lookup(anon), "") << "anonymous memory has no path";
    munmap(anon, 4096);
}

TEST(OwnPath, DeletedFileComesBackWithoutTheSuffix)
{
    const std::string path = MakeTempDir() + "/gone.so";
    MappedFile m(path, PROT_READ | PROT_EXEC, MAP_PRIVATE);
    // The file must go while it is mapped: Linux then adds " (deleted)" to the path in the process
    // map, and the lookup has to take that off again.
    ASSERT_EQ(unlink(path.c_str()), 0);
    EXPECT_EQ(Lookup(m.base), path);
}

// Map lines that a live process map does not produce on demand.
TEST(OwnPath, MapFileEdgeCases)
{
    const std::string dir = MakeTempDir();
    // Lies inside 4000-6000, which the map lines give in hexadecimal, and outside 1000-2000. The
    // address is only compared, never read.
    const void *address = reinterpret_cast<const void *>(0x5000);
    const std::string longPath = "/" + std::string(6000, 'p');
    const std::string prefix = "4000-6000 r-xp 00000000 08:01 12 ";
    struct Case {
        const char *what;
        std::string maps;
        const char *expected; // null: no path
    } cases[] = {
        {"last line without newline", "1000-2000 r-xp 0 0 1 /lib/other.so\n4000-6000 r-xp 0 0 1 /opt/x/prog", "/opt/x/prog"},
        {"first matching line wins", "4000-6000 r-xp 0 0 1 /first\n4000-6000 r-xp 0 0 1 /second\n", "/first"},
        {"short deleted path", "4000-6000 r-xp 0 0 1 / (deleted)\n", "/"},
        {"suffix only at the end", "4000-6000 r-xp 0 0 1 /a (deleted) b\n", "/a (deleted) b"},
        {"range that does not parse", "zz-6000 r-xp 0 0 1 /bad\n", nullptr},
        {"end missing", "4000 r-xp 0 0 1 /bad\n", nullptr},
        {"r-xp only as a word", "4000-6000 xr-xp 0 0 1 /bad\n", nullptr},
        {"no file", "4000-6000 r-xp 0 0 1 [vdso]\n", nullptr},
        {"line longer than the buffer: path cut at the piece", prefix + longPath + "\n",
         nullptr /* checked below */},
    };
    for (const Case &c : cases) {
        const std::string maps = dir + "/maps";
        WriteFile(maps, c.maps);
        char *found = br_locate_in(maps.c_str(), address);
        // This case is picked out by its name, because its null expectation would otherwise mean
        // that no path is found.
        if (std::string(c.what).rfind("line longer", 0) == 0) {
            ASSERT_NE(found, nullptr);
            // The line is read in pieces of at most 4999 characters. The prefix takes 33 of them,
            // so 4966 characters of the path remain.
            EXPECT_EQ(std::string(found), longPath.substr(0, 4999 - prefix.size())) << c.what;
        } else if (c.expected == nullptr) {
            EXPECT_EQ(found, nullptr) << c.what;
        } else {
            ASSERT_NE(found, nullptr) << c.what;
            EXPECT_EQ(std::string(found), c.expected) << c.what;
        }
        // The caller owns the returned string; free accepts the null of the cases without a path.
        free(found);
    }
    EXPECT_EQ(br_locate_in((dir + "/no such map").c_str(), address), nullptr);
}

// RTLD_NOLOAD loads nothing and gives a handle only if the library is already in the process. That
// handle counts as a reference, so it must be closed again, or the check itself would keep the
// library loaded.
bool IsLoaded(const char *path)
{
    void *h = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (h)
        dlclose(h);
    return h != nullptr;
}

TEST(Dynlib, LoadLookUpAndUnload)
{
    // Without this, the check after unloading could fail because of some earlier reference.
    ASSERT_FALSE(IsLoaded(MOCKP11_RELOADABLE));
    DYN_HANDLE h = dyn_LoadLibrary(MOCKP11_RELOADABLE);
    ASSERT_NE(h, nullptr);
    EXPECT_NE(dyn_GetProcAddress(h, "C_GetFunctionList"), nullptr);
    EXPECT_EQ(dyn_GetProcAddress(h, "C_Login"), nullptr) << "only the function list is exported";
    EXPECT_EQ(dyn_FreeLibrary(h), 1);
    EXPECT_FALSE(IsLoaded(MOCKP11_RELOADABLE));
}

TEST(Dynlib, RefusedLibraries)
{
    EXPECT_EQ(dyn_LoadLibrary(MOCKP11_UNDEFSYM), nullptr) << "an unbound symbol fails at load, not at first call";
    EXPECT_EQ(dyn_LoadLibrary("/nonexistent/libnothing.so"), nullptr);
    const std::string notElf = MakeTempDir() + "/text.so";
    WriteFile(notElf, "not a shared library\n");
    EXPECT_EQ(dyn_LoadLibrary(notElf.c_str()), nullptr);

    // Loading succeeds even without the entry point, so a caller has to check the lookup as well
    // as the handle.
    DYN_HANDLE h = dyn_LoadLibrary(MOCKP11_NOFUNCLIST);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(dyn_GetProcAddress(h, "C_GetFunctionList"), nullptr);
    dyn_FreeLibrary(h);
}

TEST(Dynlib, BareNameIsNotLookedForInTheWorkingDirectory)
{
    const std::string dir = MakeTempDir();
    // A copy of a working module, so a refusal of the bare name is due to the search and not to
    // the file.
    WriteFile(dir + "/libmockcwd.so", ReadFile(MOCKP11));
    char old[PATH_MAX];
    ASSERT_NE(getcwd(old, sizeof(old)), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // dlopen treats a name without a slash as one to search for in the library paths; with a slash
    // it is a path relative to the working directory.
    DYN_HANDLE bare = dyn_LoadLibrary("libmockcwd.so");
    DYN_HANDLE relative = dyn_LoadLibrary("./libmockcwd.so");
    // The directory is restored before the results are checked, so a failed expectation cannot
    // leave later tests in the temporary one.
    ASSERT_EQ(chdir(old), 0);
    EXPECT_EQ(bare, nullptr);
    EXPECT_NE(relative, nullptr);
    if (relative)
        dyn_FreeLibrary(relative);
}

} // namespace
