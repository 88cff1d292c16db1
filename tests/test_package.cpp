// The Debian package, built from a copy of the tree with the standard tools
// (dpkg-buildpackage writes next to the tree it builds): what it holds, what
// it declares, what lintian says, and the unpacked program started through
// its launcher with a configuration of the test.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "process.h"
#include "program_run.h"
#include "texts.h"

namespace {

using Lines = std::vector<std::string>;

const std::string kHostConf = "/etc/changePin.conf";

bool HostConfExists()
{
    struct stat st;
    return lstat(kHostConf.c_str(), &st) == 0;
}

// debian/rules takes the toolkit from the build profile alone: GTK 3 by
// default, GTK+ 2 with libglade under pkg.changepin.gtk2, whatever
// pkg-config finds. A dry run, against a pkg-config directory of the test's
// own that has libglade and GTK 3 both.
TEST(PackageRules, ToolkitFollowsTheBuildProfile)
{
    struct Case {
        const char *profiles;
        std::vector<std::string> wanted, unwanted;
        const char *said;
    } cases[] = {
        {"",
         {"-DCHANGEPIN_TOOLKIT=gtk3", "-DCHANGEPIN_DIALOG_LOADER=gtkbuilder"},
         {"-DCHANGEPIN_TOOLKIT=gtk2", "-DCHANGEPIN_DIALOG_LOADER=libglade"},
         "GTK 3 (the default"},
        {"nocheck",
         {"-DCHANGEPIN_TOOLKIT=gtk3", "-DCHANGEPIN_DIALOG_LOADER=gtkbuilder"},
         {"-DCHANGEPIN_TOOLKIT=gtk2", "-DCHANGEPIN_DIALOG_LOADER=libglade"},
         "GTK 3 (the default"},
        {"nocheck pkg.changepin.gtk2",
         {"-DCHANGEPIN_TOOLKIT=gtk2", "-DCHANGEPIN_DIALOG_LOADER=libglade"},
         {"-DCHANGEPIN_TOOLKIT=gtk3", "gtkbuilder"},
         "GTK+ 2 with libglade (build profile pkg.changepin.gtk2)"},
    };
    const std::string pc = MakeTempDir("pkgconfig");
    for (const char *module : {"libglade-2.0", "gtk+-2.0", "gtk+-3.0"})
        WriteFile(pc + "/" + module + ".pc", std::string("Name: ") + module + "\nDescription: test\nVersion: 9\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("profiles: ") + c.profiles);
        ProcessResult r = RunProcess({"/usr/bin/make", "-s", "-n", "-f", "debian/rules", "override_dh_auto_configure"},
                                     {{"PKG_CONFIG_LIBDIR", pc}, {"PKG_CONFIG_PATH", ""}, {"DEB_BUILD_PROFILES", c.profiles}},
                                     SOURCE_DIR);
        ASSERT_EQ(r.status, 0) << r.err;
        for (const auto &arg : c.wanted)
            EXPECT_NE(r.out.find(arg), std::string::npos) << arg << " in " << r.out;
        for (const auto &arg : c.unwanted)
            EXPECT_EQ(r.out.find(arg), std::string::npos) << arg << " in " << r.out;
        EXPECT_NE(r.out.find(std::string("changePin toolkit: ") + c.said), std::string::npos) << r.out;
    }
}

// debian/control's build dependencies as Debian's build servers read them:
// sbuild keeps only the first alternative of each group. Reduced so, they
// must still be met here for the default profiles (what the test set
// installs on every release), and the GTK+ 2 profile exactly where libglade
// is installed. dpkg-checkbuilddeps is dpkg's own reading of the profiles.
TEST(PackageRules, BuildDependsResolveOnTheirFirstAlternatives)
{
    const std::string control = ReadFile(SOURCE_DIR "/debian/control");
    ASSERT_NE(control.find("\nBuild-Depends:"), std::string::npos);
    const std::string dir = MakeTempDir("first-alternatives");
    ProcessResult reduce = RunProcess({"/bin/bash", SOURCE_DIR "/scripts/first-alternatives.sh", SOURCE_DIR "/debian/control"}, {}, "");
    ASSERT_EQ(reduce.status, 0) << reduce.err;
    WriteFile(dir + "/control", reduce.out);
    // The reduction keeps every group and drops each "| ...": a control file
    // that had an alternative would differ from it.
    EXPECT_EQ(reduce.out.find('|'), std::string::npos) << reduce.out;

    const bool libglade = RunProcess({"/usr/bin/pkg-config", "--exists", "libglade-2.0"}, {}, "").status == 0;
    struct Case {
        const char *profiles;
        bool met;
    } cases[] = {{"", true}, {"nocheck", true}, {"pkg.changepin.gtk2", libglade}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("profiles: ") + c.profiles);
        ProcessResult r = RunProcess({"/usr/bin/dpkg-checkbuilddeps", "-P", c.profiles, dir + "/control"}, {}, "");
        EXPECT_EQ(r.status == 0, c.met) << r.out << r.err;
        if (!c.met) {
            EXPECT_NE(r.err.find("libglade2-dev"), std::string::npos) << r.err;
        }
    }
}

class Package : public testing::Test {
protected:
    // One package build: the documented command on a copy of the tree as a
    // clone has it, in a fresh directory of its own under the test's.
    struct Build {
        ProcessResult result; // out: the build log; err: what the script said
        std::string tree;     // the copy the package was built from
        std::string deb;
        std::string toolkit;  // as its configure printed it: gtk2 or gtk3
        std::string changes;  // naming the source package too, where built
    };

    static Build BuildPackage(const std::string &name, const std::string &profiles, bool source)
    {
        Build b;
        const std::string out = top_ + "/" + name;
        mkdir(out.c_str(), 0755);
        std::vector<std::string> argv = {"/bin/bash", SOURCE_DIR "/scripts/package.sh", "--keep-tree"};
        if (source)
            argv.push_back("--source");
        argv.push_back(out);
        ProcessResult script = RunProcess(argv,
                                          {{"TMPDIR", top_},
                                           {"DEB_BUILD_PROFILES", profiles},
                                           {"DEB_BUILD_OPTIONS", "parallel=" + std::to_string(sysconf(_SC_NPROCESSORS_ONLN))}},
                                          "", 600);
        b.result = script;
        b.result.out = ReadFile(out + "/changepin-build.log");
        b.result.err = script.out + script.err;
        for (const auto &line : SplitLines(script.out))
            if (line.compare(0, 6, "tree: ") == 0)
                b.tree = line.substr(6);
        ProcessResult arch = RunProcess({"/usr/bin/dpkg", "--print-architecture"}, {}, "");
        b.deb = out + "/changepin_1.0_" + SplitLines(arch.out).at(0) + ".deb";
        b.changes = out + "/changepin_1.0_" + SplitLines(arch.out).at(0) + ".changes";
        const std::string mark = "-- Toolkit: ";
        const size_t at = b.result.out.find(mark);
        b.toolkit = at == std::string::npos ? "" : b.result.out.substr(at + mark.size(), 4);
        return b;
    }

    static void SetUpTestSuite()
    {
        hostHadConf_ = HostConfExists();
        top_ = MakeTempDir("package");
        // What Debian's build servers build: the default profiles.
        // With the source package, as an upload has it.
        default_ = BuildPackage("default", "", true);
        // The unpacked program is run with the box recorder, a module of this
        // tree's toolkit: where the default package is of the other one and
        // this machine can build this one (GTK+ 2 with libglade, Debian 12),
        // the profile's package is built too.
        runnable_ = default_;
        if (default_.toolkit != CHANGEPIN_TREE_TOOLKIT && std::string(CHANGEPIN_TREE_TOOLKIT) == "gtk2" &&
            RunProcess({"/usr/bin/pkg-config", "--exists", "libglade-2.0"}, {}, "").status == 0)
            runnable_ = BuildPackage("gtk2", "pkg.changepin.gtk2", false);
        build_ = default_.result;
        tree_ = default_.tree;
        deb_ = default_.deb;
    }

    // The copies, their build trees and the packages: a few megabytes a run.
    static void TearDownTestSuite()
    {
        if (!top_.empty())
            RunProcess({"/bin/rm", "-rf", "--", top_}, {}, "");
    }

    // The toolkit the default package's build chose.
    static std::string BuiltToolkit() { return default_.toolkit; }

    void SetUp() override
    {
        ASSERT_EQ(build_.status, 0) << build_.out << build_.err;
        ASSERT_FALSE(tree_.empty()) << build_.err;
        ASSERT_EQ(access(deb_.c_str(), R_OK), 0) << deb_;
    }

    // The package to unpack and run here, or a reason to skip.
    static std::string RunnableSkip()
    {
        if (runnable_.toolkit != CHANGEPIN_TREE_TOOLKIT)
            return "the package is built on " + runnable_.toolkit + ", this tree on " CHANGEPIN_TREE_TOOLKIT
                   " (and this machine builds no package of this tree's toolkit)";
        return "";
    }

    static std::string DpkgDeb(const std::vector<std::string> &args)
    {
        std::vector<std::string> argv = {"/usr/bin/dpkg-deb"};
        argv.insert(argv.end(), args.begin(), args.end());
        ProcessResult r = RunProcess(argv, {}, "");
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }

    static bool hostHadConf_;
    static std::string top_;
    static Build default_, runnable_;
    static std::string tree_; // the default package's copy of the tree
    static std::string deb_;  // the default package
    static ProcessResult build_;
};

bool Package::hostHadConf_ = false;
std::string Package::top_;
Package::Build Package::default_;
Package::Build Package::runnable_;
std::string Package::tree_;
std::string Package::deb_;
ProcessResult Package::build_;

// "type path" for each entry of the archive, links with their target.
std::set<std::string> Entries(const std::string &listing)
{
    std::set<std::string> entries;
    for (const auto &line : SplitLines(listing)) {
        // drwxr-xr-x root/root 0 2026-01-01 12:00 ./usr/ [-> target]
        size_t at = line.find(" ./");
        if (at == std::string::npos)
            continue;
        entries.insert(line.substr(0, 1) + " " + line.substr(at + 1));
    }
    return entries;
}

TEST_F(Package, HoldsTheInstalledLayout)
{
    std::set<std::string> entries = Entries(DpkgDeb({"-c", deb_}));
    for (const char *want : {
             "- ./etc/changePin.conf",
             "- ./usr/libexec/changePin/changePin",
             "- ./usr/libexec/changePin/changePin.glade",
             "l ./usr/libexec/changePin/changePin.conf -> /etc/changePin.conf",
             "l ./usr/bin/changePin -> ../libexec/changePin/changePin",
             "- ./usr/share/applications/changePin.desktop",
             "- ./usr/share/metainfo/org.example.changepin.metainfo.xml",
             "- ./usr/share/icons/hicolor/scalable/apps/changePin.svg",
             "- ./usr/share/icons/hicolor/16x16/apps/changePin.png",
             "- ./usr/share/icons/hicolor/22x22/apps/changePin.png",
             "- ./usr/share/icons/hicolor/24x24/apps/changePin.png",
             "- ./usr/share/icons/hicolor/32x32/apps/changePin.png",
             "- ./usr/share/icons/hicolor/48x48/apps/changePin.png",
             "- ./usr/share/icons/hicolor/64x64/apps/changePin.png",
             "- ./usr/share/icons/hicolor/128x128/apps/changePin.png",
             "- ./usr/share/icons/hicolor/256x256/apps/changePin.png",
             "- ./usr/share/man/man1/changePin.1.gz",
             "- ./usr/share/man/it/man1/changePin.1.gz",
             "- ./usr/share/doc/changepin/copyright",
             "- ./usr/share/doc/changepin/examples/opensc-unblock.conf",
         })
        EXPECT_EQ(entries.count(want), 1u) << want;
    for (const auto &e : entries)
        EXPECT_TRUE(e.compare(2, 6, "./usr/") == 0 || e.compare(2, 6, "./etc/") == 0 || e == "d ./") << e;
}

TEST_F(Package, DeclaresItsDependenciesAndConffile)
{
    const std::string depends = DpkgDeb({"-f", deb_, "Depends"});
    // Found from the libraries the executable links, not written by hand
    // (Debian 13's are the t64 names: libgtk2.0-0t64). libglade only where
    // the build chose it: Debian 13 has none, so a package that named it
    // could not be installed there.
    const std::string toolkit = BuiltToolkit();
    ASSERT_TRUE(toolkit == "gtk2" || toolkit == "gtk3") << "the build names no toolkit";
    // The default profiles build GTK 3 on every release: the one toolkit
    // all of them can build.
    EXPECT_EQ(toolkit, "gtk3");
    for (const char *lib : {toolkit == "gtk3" ? "libgtk-3-0" : "libgtk2.0-0", "libglib2.0-0", "libc6"})
        EXPECT_NE(depends.find(lib), std::string::npos) << lib << " in " << depends;
    EXPECT_EQ(depends.find(toolkit == "gtk3" ? "libgtk2.0-0" : "libgtk-3-0"), std::string::npos) << depends;
    const bool libglade = build_.out.find("-- Dialog loader: libglade") != std::string::npos;
    ASSERT_TRUE(libglade || build_.out.find("-- Dialog loader: gtkbuilder") != std::string::npos)
        << "the build names no dialog loader";
    EXPECT_EQ(depends.find("libglade2-0") != std::string::npos, libglade) << depends;
    EXPECT_EQ(DpkgDeb({"-f", deb_, "Recommends"}), "pcscd, opensc-pkcs11\n");
    EXPECT_EQ(DpkgDeb({"--info", deb_, "conffiles"}), "/etc/changePin.conf\n");
}

// Every tag lintian has, the pedantic, experimental and info ones included:
// the source package and the binaries of an upload, and the GTK+ 2 profile's
// package where it was built. The package is made for Debian 12 and 13, so
// what a lintian of another release says about that is taken, and only
// there: Debian 12's does not know Debian 13's Standards-Version
// (newer-standards-version); a lintian that knows a newer policy than
// Debian 13's (Debian 14's) calls that one out of date and finds debhelper
// compat 13, Priority and Rules-Requires-Root, which Debian 12 and 13 need,
// old or redundant.
TEST_F(Package, LintianFindsNothing)
{
    std::string standards;
    for (const auto &line : SplitLines(ReadFile(SOURCE_DIR "/debian/control")))
        if (line.compare(0, 18, "Standards-Version:") == 0)
            standards = line.substr(line.find_first_not_of(' ', 18));
    ASSERT_FALSE(standards.empty());
    // The policy releases this lintian knows, as its data lists them.
    const std::string releases = ReadFile("/usr/share/lintian/data/debian-policy/releases.json");
    const std::string mark = "debian-policy (";
    bool known = false, newer = false;
    for (size_t at = releases.find(mark); at != std::string::npos; at = releases.find(mark, at + 1)) {
        const size_t from = at + mark.size();
        std::string version = releases.substr(from, releases.find(')', from) - from);
        // 4.7.2.0 is Standards-Version 4.7.2.
        if (std::count(version.begin(), version.end(), '.') == 3)
            version.erase(version.rfind('.'));
        known = known || version == standards;
        newer = newer || RunProcess({"/usr/bin/dpkg", "--compare-versions", version, "gt", standards}, {}, "").status == 0;
    }
    std::vector<std::string> taken;
    if (!known)
        taken.push_back("W: changepin source: newer-standards-version " + standards + " ");
    if (newer)
        taken.insert(taken.end(), {"I: changepin source: out-of-date-standards-version " + standards + " ",
                                   "P: changepin source: package-uses-old-debhelper-compat-version 13",
                                   "P: changepin source: redundant-priority-optional-field ",
                                   "P: changepin source: redundant-rules-requires-root-no-field "});

    std::vector<std::string> uploads = {default_.changes};
    if (runnable_.deb != deb_ && runnable_.result.status == 0)
        uploads.push_back(runnable_.deb);
    for (const auto &upload : uploads) {
        SCOPED_TRACE(upload);
        ASSERT_EQ(access(upload.c_str(), R_OK), 0);
        // lintian leaves a database file (mldbm-elf-*) in its TMPDIR: give it
        // one of ours, which goes when the tests do.
        ProcessResult r = RunProcess({LINTIAN, "--pedantic", "-E", "-I", upload}, {{"TMPDIR", MakeTempDir("lintian")}},
                                     "", 300);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        Lines found;
        for (const auto &line : SplitLines(r.out)) {
            bool take = false;
            for (const auto &t : taken)
                take = take || line.compare(0, t.size(), t) == 0;
            if (!take)
                found.push_back(line);
        }
        EXPECT_EQ(found, Lines{}) << r.out;
    }
}

// Built from a copy without the repository or any build tree (this test's
// own lies in the source tree), and configured without a warning: every
// setting debhelper passes is taken, and the toolkit chosen is said.
TEST_F(Package, BuildsACleanCopyWithoutWarnings)
{
    struct stat st;
    for (const char *absent : {"/.git", "/build-test", "/build"})
        EXPECT_NE(lstat((tree_ + absent).c_str(), &st), 0) << absent << " was copied";
    EXPECT_EQ(lstat((tree_ + "/CMakeLists.txt").c_str(), &st), 0);
    EXPECT_EQ(build_.out.find("CMake Warning"), std::string::npos) << build_.out.substr(0, 4000);
    const bool libglade = build_.out.find("-- Dialog loader: libglade") != std::string::npos;
    EXPECT_NE(build_.out.find(libglade ? "changePin toolkit: GTK+ 2 with libglade" : "changePin toolkit: GTK 3"),
              std::string::npos);
    // The protections are named in full, whether dpkg's flags brought them
    // or this project added them.
    bool hardeningLine = false;
    for (const auto &line : SplitLines(build_.out)) {
        if (line.compare(0, 30, "-- Hardening (dpkg-buildflags)") != 0)
            continue;
        hardeningLine = true;
        for (const char *want : {"-D_FORTIFY_SOURCE=2", "-fstack-protector-strong", "-fcf-protection", "-Wl,-z,relro",
                                 "-Wl,-z,now"})
            EXPECT_NE(line.find(want), std::string::npos) << want << " in: " << line;
    }
    EXPECT_TRUE(hardeningLine);
}

// The package's program is the hardened build, not only the test tree's:
// every one of our sources compiled at dpkg's -O2 (the level
// _FORTIFY_SOURCE=2 is made for) with the protections, and the packaged
// executable passes the same ELF checks as the test tree's.
TEST_F(Package, ProgramIsBuiltHardened)
{
    ProcessResult sources =
        RunProcess({"/usr/bin/find", std::string(SOURCE_DIR) + "/src", "-maxdepth", "1", "-name", "*.cpp"}, {}, "");
    // The GtkBuilder loader is compiled only where the package's build
    // chose it (configure says which).
    const bool gtkbuilder = build_.out.find("-- Dialog loader: gtkbuilder") != std::string::npos;
    ASSERT_TRUE(gtkbuilder || build_.out.find("-- Dialog loader: libglade") != std::string::npos)
        << "the build names no dialog loader";
    size_t ours = 0;
    for (const auto &source : SplitLines(sources.out))
        ours += gtkbuilder || source.find("/gladeloader.cpp") == std::string::npos ? 1 : 0;
    ASSERT_GT(ours, 0u);
    size_t compiled = 0;
    for (const auto &line : SplitLines(build_.out)) {
        // The file compiled follows -c; the tests' lines name src/ too, as an
        // include directory.
        const size_t c = line.find(" -c ");
        if (c == std::string::npos)
            continue;
        const size_t from = c + 4;
        const std::string compiledFile = line.substr(from, line.find(' ', from) - from);
        if (compiledFile.find("/src/src/") == std::string::npos)
            continue;
        ++compiled;
        std::set<std::string> words;
        for (size_t at = 0; at < line.size();) {
            size_t end = line.find(' ', at);
            if (end == std::string::npos)
                end = line.size();
            words.insert(line.substr(at, end - at));
            at = end + 1;
        }
        for (const char *want : {"-O2", "-D_FORTIFY_SOURCE=2", "-fstack-protector-strong", "-fcf-protection"})
            EXPECT_EQ(words.count(want), 1u) << want << " missing in: " << line;
        for (const char *unwanted : {"-O3", "-O0", "-Os"})
            EXPECT_EQ(words.count(unwanted), 0u) << unwanted << " in: " << line;
    }
    EXPECT_EQ(compiled, ours) << "a compile line for each of our sources in the build log";

    const std::string root = MakeTempDir("hardened");
    DpkgDeb({"-x", deb_, root});
    ProcessResult objects = RunProcess(
        {"/usr/bin/find", tree_, "-name", "*.o", "-path", "*/src/*.o", "(", "-path",
         "*changepin_core.dir*", "-o", "-path", "*changePin.dir*", ")"},
        {}, "");
    std::vector<std::string> argv = {"/bin/bash", CHECK_ELF, root + "/usr/libexec/changePin/changePin"};
    for (const auto &o : SplitLines(objects.out))
        argv.push_back(o);
    EXPECT_EQ(argv.size(), 3u + ours) << objects.out;
    ProcessResult check = RunProcess(argv, {}, "");
    EXPECT_EQ(check.status, 0) << check.out << check.err;
}

// Unpacked into a temporary root, the program runs through its launcher; its
// configuration link names /etc/changePin.conf, so a private mount namespace
// shows the test's file there over the host's /etc, read-only.
TEST_F(Package, UnpackedProgramRunsThroughItsLauncher)
{
    // The box recorder is a module of this tree's toolkit, and GTK loads
    // no module of the other.
    if (!RunnableSkip().empty())
        GTEST_SKIP() << RunnableSkip();
    ASSERT_EQ(runnable_.result.status, 0) << runnable_.result.out << runnable_.result.err;
    const std::string root = MakeTempDir("unpacked");
    DpkgDeb({"-x", runnable_.deb, root});
    Lines shipped = SplitLines(ReadFile(root + "/etc/changePin.conf"));
    ASSERT_FALSE(shipped.empty());
    EXPECT_EQ(shipped[0], "pkcs11=/usr/lib/" MULTIARCH "/onepin-opensc-pkcs11.so") << "OpenSC's one-slot-per-card module by default";
    const std::string etc = MakeTempDir("etc");
    WriteFile(etc + "/changePin.conf", std::string("pkcs11=") + MOCKP11 + "\n");

    const std::string work = MakeTempDir("package-run");
    std::map<std::string, std::string> env = RecorderEnv(work);
    env["BOXWATCH_WINDOW"] = "cancel";
    env["MOCKP11_LOG"] = work + "/calls";
    ProcessResult r = RunProcess({UNSHARE, "-m", "--propagation", "private", "/bin/sh", "-c",
                                  "mount -t overlay -o lowerdir=\"$1\":/etc overlay /etc && exec \"$2\"", "sh", etc,
                                  root + "/usr/bin/changePin"},
                                 env, MakeTempDir("elsewhere"), 60);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(SplitLines(r.out), (Lines{"Conf: " + root + "/usr/libexec/changePin/changePin.conf",
                                        std::string("PKCS11: ") + MOCKP11, std::string("PKCS11-2: ") + MOCKP11}));
    EXPECT_EQ(SplitLines(ReadFile(work + "/boxes")), Lines{kWindowShown});
    EXPECT_FALSE(SplitLines(ReadFile(work + "/calls")).empty()) << "the test's module was loaded";
    EXPECT_EQ(HostConfExists(), hostHadConf_) << "the host's /etc was written";
}

// The start-up box of the installed program names the file the holder can
// edit, /etc/changePin.conf, not the link in the package's private
// directory that the trace line keeps.
TEST_F(Package, StartupBoxNamesTheConfigurationInEtc)
{
    // The box recorder is a module of this tree's toolkit (as above).
    if (!RunnableSkip().empty())
        GTEST_SKIP() << RunnableSkip();
    ASSERT_EQ(runnable_.result.status, 0) << runnable_.result.out << runnable_.result.err;
    const std::string root = MakeTempDir("unpacked");
    DpkgDeb({"-x", runnable_.deb, root});
    const std::string etc = MakeTempDir("etc");
    WriteFile(etc + "/changePin.conf", "pkcs11=/nonexistent/module.so\n");
    // The program's own directory, whatever it is called: where the
    // launcher leads.
    char *exe = realpath((root + "/usr/bin/changePin").c_str(), nullptr);
    ASSERT_NE(exe, nullptr);
    const std::string privateConf = std::string(exe) + ".conf";
    free(exe);
    struct stat st;
    ASSERT_EQ(lstat(privateConf.c_str(), &st), 0);
    ASSERT_TRUE(S_ISLNK(st.st_mode)) << privateConf;

    const std::string work = MakeTempDir("package-run");
    ProcessResult r = RunProcess({UNSHARE, "-m", "--propagation", "private", "/bin/sh", "-c",
                                  "mount -t overlay -o lowerdir=\"$1\":/etc overlay /etc && exec \"$2\"", "sh", etc,
                                  root + "/usr/bin/changePin"},
                                 RecorderEnv(work), MakeTempDir("elsewhere"), 60);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(SplitLines(r.out), (Lines{"Conf: " + privateConf, "PKCS11: /nonexistent/module.so",
                                        "PKCS11-2: /nonexistent/module.so"}));
    EXPECT_EQ(SplitLines(ReadFile(work + "/boxes")),
              Lines{StartupBox(kBoxLoadLibrary, DetailNamed(kHostConf, "/nonexistent/module.so"))});
    EXPECT_EQ(HostConfExists(), hostHadConf_) << "the host's /etc was written";
}

} // namespace
