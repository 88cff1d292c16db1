// `cmake --install` of the built tree: the layout a prefix gets, that
// nothing lands outside the prefix (or DESTDIR), and the installed program
// started through its launcher link.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "process.h"
#include "program_run.h"
#include "texts.h"

namespace {

using Lines = std::vector<std::string>;


struct Installed {
    std::string prefix;
    ProcessResult result;
    Lines manifest; // what cmake says it installed
};

Installed CmakeInstall(const std::string &prefix, const std::string &destdir = "")
{
    std::map<std::string, std::string> env;
    if (!destdir.empty())
        env["DESTDIR"] = destdir;
    Installed in;
    in.prefix = prefix;
    in.result = RunProcess({CMAKE_COMMAND, "--install", BUILD_DIR, "--prefix", prefix}, env, "", 120);
    in.manifest = SplitLines(ReadFile(std::string(BUILD_DIR) + "/install_manifest.txt"));
    return in;
}

bool IsLink(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string LinkTarget(const std::string &path)
{
    char buf[PATH_MAX];
    ssize_t n = readlink(path.c_str(), buf, sizeof(buf));
    return n < 0 ? "" : std::string(buf, n);
}

// Links followed: Debian 13 ships onepin-opensc-pkcs11.so as a link.
bool IsRegularFile(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Every entry below `root`, as paths relative to it, links not followed.
std::set<std::string> Tree(const std::string &root)
{
    ProcessResult r = RunProcess({"/usr/bin/find", root, "-mindepth", "1", "-printf", "%P\\n"}, {}, "");
    Lines lines = SplitLines(r.out);
    return std::set<std::string>(lines.begin(), lines.end());
}

std::string FirstLine(const std::string &path)
{
    Lines lines = SplitLines(ReadFile(path));
    return lines.empty() ? "" : lines[0];
}

std::string DesktopKey(const std::string &path, const std::string &key)
{
    for (const auto &line : SplitLines(ReadFile(path)))
        if (line.compare(0, key.size() + 1, key + "=") == 0)
            return line.substr(key.size() + 1);
    return "";
}

// "changepin (1.0) unstable; urgency=medium": the package's version.
std::string PackageVersion()
{
    const std::string first = FirstLine(CHANGELOG);
    const size_t open = first.find('('), close = first.find(')');
    EXPECT_NE(close, std::string::npos) << first;
    return close == std::string::npos ? "" : first.substr(open + 1, close - open - 1);
}

// A blank in the prefix, since the program and the link must cope with one.
TEST(Install, LayoutOfAPrefix)
{
    const std::string p = MakeTempDir("install prefix");
    Installed in = CmakeInstall(p);
    ASSERT_EQ(in.result.status, 0) << in.result.out << in.result.err;

    const std::string lib = p + "/libexec/changePin";
    EXPECT_EQ(Tree(p), (std::set<std::string>{
                           "bin", "bin/changePin", "etc", "etc/changePin.conf", "libexec", "libexec/changePin",
                           "libexec/changePin/changePin", "libexec/changePin/changePin.glade",
                           "libexec/changePin/changePin.conf",
                           "share", "share/applications", "share/applications/changePin.desktop",
                           "share/metainfo", "share/metainfo/org.example.changepin.metainfo.xml", "share/icons",
                           "share/icons/hicolor", "share/icons/hicolor/scalable", "share/icons/hicolor/scalable/apps",
                           "share/icons/hicolor/scalable/apps/changePin.svg", "share/man", "share/man/man1",
                           "share/icons/hicolor/16x16", "share/icons/hicolor/16x16/apps",
                           "share/icons/hicolor/16x16/apps/changePin.png", "share/icons/hicolor/22x22",
                           "share/icons/hicolor/22x22/apps", "share/icons/hicolor/22x22/apps/changePin.png",
                           "share/icons/hicolor/24x24", "share/icons/hicolor/24x24/apps",
                           "share/icons/hicolor/24x24/apps/changePin.png", "share/icons/hicolor/32x32",
                           "share/icons/hicolor/32x32/apps", "share/icons/hicolor/32x32/apps/changePin.png",
                           "share/icons/hicolor/48x48", "share/icons/hicolor/48x48/apps",
                           "share/icons/hicolor/48x48/apps/changePin.png", "share/icons/hicolor/64x64",
                           "share/icons/hicolor/64x64/apps", "share/icons/hicolor/64x64/apps/changePin.png",
                           "share/icons/hicolor/128x128", "share/icons/hicolor/128x128/apps",
                           "share/icons/hicolor/128x128/apps/changePin.png", "share/icons/hicolor/256x256",
                           "share/icons/hicolor/256x256/apps", "share/icons/hicolor/256x256/apps/changePin.png",
                           "share/man/man1/changePin.1", "share/man/it", "share/man/it/man1",
                           "share/man/it/man1/changePin.1", "share/doc", "share/doc/changepin",
                           "share/doc/changepin/examples", "share/doc/changepin/examples/opensc-unblock.conf"}));
    for (const auto &file : in.manifest)
        EXPECT_EQ(file.compare(0, p.size() + 1, p + "/"), 0) << file << " lies outside the prefix";

    // The launcher: a relative link, so the tree can be moved or unpacked
    // anywhere.
    ASSERT_TRUE(IsLink(p + "/bin/changePin"));
    EXPECT_EQ(LinkTarget(p + "/bin/changePin"), "../libexec/changePin/changePin");
    EXPECT_FALSE(IsLink(lib + "/changePin"));
    EXPECT_EQ(access((lib + "/changePin").c_str(), X_OK), 0);
    EXPECT_EQ(ReadFile(lib + "/changePin.glade"), ReadFile(CHANGEPIN_GLADE));

    // The configuration: an absolute link to the file in etc.
    ASSERT_TRUE(IsLink(lib + "/changePin.conf"));
    EXPECT_EQ(LinkTarget(lib + "/changePin.conf"), p + "/etc/changePin.conf");
    EXPECT_FALSE(IsLink(p + "/etc/changePin.conf"));
    const std::string first = FirstLine(p + "/etc/changePin.conf");
    ASSERT_EQ(first.compare(0, 7, "pkcs11="), 0) << first;
    const std::string module = first.substr(7);
    EXPECT_EQ(module, "/usr/lib/" MULTIARCH "/onepin-opensc-pkcs11.so");
    EXPECT_TRUE(IsRegularFile(module)) << "OpenSC's module where Debian ships it";

    // The desktop entry: valid, and naming the launcher and our icon.
    const std::string desktop = p + "/share/applications/changePin.desktop";
    ProcessResult v = RunProcess({DESKTOP_FILE_VALIDATE, desktop}, {}, "");
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out + v.err, "") << "not even a hint";
    EXPECT_EQ(DesktopKey(desktop, "Exec"), "changePin");
    EXPECT_EQ(DesktopKey(desktop, "Icon"), "changePin");
    // OpenSC's unblock setting, as docs/opensc.md gives it to holders.
    const std::string unblock = ReadFile(p + "/share/doc/changepin/examples/opensc-unblock.conf");
    EXPECT_NE(unblock.find("app onepin-opensc-pkcs11 {\n    pkcs11 {\n        user_pin_unblock_style = "
                           "init_pin_in_so_session;\n    }\n}\n"),
              std::string::npos)
        << unblock;
    EXPECT_NE(ReadFile(std::string(SOURCE_DIR) + "/docs/opensc.md")
                  .find("    app onepin-opensc-pkcs11 {\n        pkcs11 {\n            user_pin_unblock_style = "
                        "init_pin_in_so_session;\n        }\n    }\n"),
              std::string::npos)
        << "the block docs/opensc.md gives";
    EXPECT_NE(ReadFile(p + "/share/icons/hicolor/scalable/apps/changePin.svg").find("<svg xmlns=\"http://www.w3.org/2000/svg\""),
              std::string::npos);
    // Each PNG is the size of the directory it is in: the theme takes it as
    // that size, and a window manager would draw it squeezed or cut.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const std::string dim = std::to_string(size) + "x" + std::to_string(size);
        const std::string png = ReadFile(p + "/share/icons/hicolor/" + dim + "/apps/changePin.png");
        ASSERT_GE(png.size(), 24u) << dim;
        EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n") << dim;
        auto be32 = [&png](size_t at) {
            return static_cast<int>((static_cast<unsigned char>(png[at]) << 24) |
                                    (static_cast<unsigned char>(png[at + 1]) << 16) |
                                    (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]));
        };
        EXPECT_EQ(std::to_string(be32(16)) + "x" + std::to_string(be32(20)), dim) << "the PNG's own header";
    }

    // The manual pages, English and Italian: free of formatting warnings,
    // and each tells every message the holder can meet, line by line, and
    // what its box says below it.
    const char *const messages[] = {
        text::kLoadLibrary, text::kAccessLibrary, text::kReadP11,   text::kNoReader,      text::kDescription,
        text::kNoCard,      text::kManyCards,     text::kOpenSession, text::kEmptyField,  text::kNotConfirmed,
        text::kPinWrong,    text::kPinLocked,     text::kPukWrong,  text::kPukLocked,     text::kPinInvalid,
        text::kCommunication, text::kSuccess,
        // What every box says below its text.
        text::kHintNoReader, text::kHintNoCard, text::kHintManyCards, text::kHintOpenSession, text::kHintEmptyField,
        text::kHintNotConfirmed, text::kHintPinWrong, text::kHintPinLocked, text::kHintPukWrong,
        text::kHintPukLocked, text::kHintPinInvalid, text::kHintCommunication, text::kTriesFinalPin,
        text::kTriesFinalPuk, text::kTriesLow, text::kTriesLockedPin, text::kTriesLockedPuk};
    for (const char *page : {"/share/man/man1/changePin.1", "/share/man/it/man1/changePin.1"}) {
        SCOPED_TRACE(page);
        // One line per paragraph: a message is never broken across lines.
        ProcessResult man = RunProcess({MAN, "--warnings", "-E", "UTF-8", "-l", p + page},
                                       {{"MANWIDTH", "2000"}, {"LC_ALL", "C.UTF-8"}, {"MAN_KEEP_FORMATTING", ""}}, "");
        EXPECT_EQ(man.status, 0);
        EXPECT_EQ(man.err, "") << "formatting warnings";
        for (const char *message : messages) {
            size_t start = 0;
            const std::string all = message;
            while (start < all.size()) {
                size_t end = all.find('\n', start);
                std::string line = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
                start = end == std::string::npos ? all.size() : end + 1;
                line.erase(0, line.find_first_not_of(' '));
                if (!line.empty()) {
                    EXPECT_NE(man.out.find(line), std::string::npos) << "not told: \"" << line << "\"";
                }
            }
        }
        EXPECT_NE(man.out.find("user_pin_unblock_style = init_pin_in_so_session;"), std::string::npos);

        Lines rendered = SplitLines(man.out);
        while (!rendered.empty() && rendered.back().find_first_not_of(' ') == std::string::npos)
            rendered.pop_back();
        ASSERT_FALSE(rendered.empty());
        // "changePin 1.0   December 2026   CHANGEPIN(1)": the version the
        // package and --version give.
        const std::string footer = "changePin " + PackageVersion() + " ";
        EXPECT_EQ(rendered.back().compare(0, footer.size(), footer), 0) << "footer: " << rendered.back();

        // FILES: each entry a tag of its own (a missing .TP runs it into the
        // paragraph before), naming a file the install holds, the package's
        // /usr and /etc standing for the prefix.
        std::set<std::string> tagged;
        bool inFiles = false;
        // A tag stands at the section's indent (7 columns in groff 1.22 and
        // 1.23, 5 in 1.24), its paragraph deeper.
        for (const auto &line : rendered) {
            const size_t indent = line.find_first_not_of(' ');
            if (!line.empty() && line[0] != ' ')
                inFiles = line == "FILES" || line == "FILE";
            else if (inFiles && indent != std::string::npos && indent <= 7 && line[indent] == '/' &&
                     line.find(' ', indent) == std::string::npos)
                tagged.insert(line.substr(indent));
        }
        for (const char *want : {"/etc/changePin.conf", "/usr/libexec/changePin/changePin.glade",
                                 "/usr/share/doc/changepin/examples/opensc-unblock.conf",
                                 "/usr/share/icons/hicolor/scalable/apps/changePin.svg"})
            EXPECT_EQ(tagged.count(want), 1u) << want << " is no entry of FILES";
        for (const auto &path : tagged) {
            const std::string installed = p + (path.compare(0, 5, "/usr/") == 0 ? path.substr(4) : path);
            struct stat st;
            EXPECT_EQ(lstat(installed.c_str(), &st), 0) << path << " is named in FILES but not installed";
        }
    }
}

// The installed program started through the launcher, from elsewhere: it
// finds its own directory through the link and reads the configuration in
// etc through the other link.
TEST(Install, LauncherStartsTheInstalledProgram)
{
    const std::string p = MakeTempDir("install prefix");
    ASSERT_EQ(CmakeInstall(p).result.status, 0);
    WriteFile(p + "/etc/changePin.conf", std::string("pkcs11=") + MOCKP11 + "\n");

    const std::string work = MakeTempDir("install-run");
    std::map<std::string, std::string> env = RecorderEnv(work);
    env["BOXWATCH_WINDOW"] = "cancel";
    env["MOCKP11_LOG"] = work + "/calls";
    ProcessResult r = RunProcess({p + "/bin/changePin"}, env, MakeTempDir("elsewhere"), 60);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(SplitLines(r.out), (Lines{"Conf: " + p + "/libexec/changePin/changePin.conf",
                                        std::string("PKCS11: ") + MOCKP11, std::string("PKCS11-2: ") + MOCKP11}));
    EXPECT_EQ(SplitLines(ReadFile(work + "/boxes")), Lines{kWindowShown});
    EXPECT_FALSE(SplitLines(ReadFile(work + "/calls")).empty()) << "the configured module was loaded";
}

// What software centres read: the metainfo passes AppStream's own checks
// at their strictest, alone and beside the desktop entry and icons it comes
// with, and names what the install holds and the releases debian/changelog
// has.
TEST(Install, SoftwareCentreMetadata)
{
    const std::string d = MakeTempDir("destdir");
    Installed in = CmakeInstall("/usr", d);
    ASSERT_EQ(in.result.status, 0) << in.result.out << in.result.err;
    const std::string usr = d + "/usr";
    const std::string metainfo = usr + "/share/metainfo/org.example.changepin.metainfo.xml";

    // No network: a homepage the machine cannot reach is a warning of the
    // machine's, not of the file's. AppStream 1.0 (Debian 13) replaced
    // developer_name by <developer>, which the file has; Debian 12's 0.16
    // knows no <developer> and says so as an info: that one finding alone is
    // taken there.
    ProcessResult version = RunProcess({APPSTREAMCLI, "--version"}, {}, "");
    const bool before1 = version.out.find("version: 0.") != std::string::npos;
    struct Check {
        const char *what;
        std::vector<std::string> argv;
    } checks[] = {
        {"validate", {APPSTREAMCLI, "validate", "--pedantic", "--no-net", metainfo}},
        {"validate-tree", {APPSTREAMCLI, "validate-tree", "--pedantic", "--no-net", d}},
    };
    for (const Check &c : checks) {
        SCOPED_TRACE(c.what);
        ProcessResult r = RunProcess(c.argv, {{"LC_ALL", "C.UTF-8"}}, "");
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        // Every finding, down to the pedantic ones, is a line "X: id:line: tag".
        for (const auto &line : SplitLines(r.out + r.err)) {
            const size_t at = line.find_first_not_of(' ');
            const bool finding = at != std::string::npos && line.size() > at + 2 && line[at + 1] == ':' &&
                                 line[at + 2] == ' ' && std::string("EWIP").find(line[at]) != std::string::npos;
            const bool taken = before1 && line.compare(at == std::string::npos ? 0 : at, 3, "I: ") == 0 &&
                               line.size() > 23 && line.compare(line.size() - 23, 23, ": unknown-tag developer") == 0;
            EXPECT_FALSE(finding && !taken) << "a finding: " << r.out << r.err;
        }
        EXPECT_NE((r.out + r.err).find("Validation was successful"), std::string::npos) << r.out << r.err;
        EXPECT_EQ((r.out + r.err).find("dir-no-metadata-found"), std::string::npos) << r.out << r.err;
    }

    auto xpath = [&metainfo](const std::string &expr) {
        ProcessResult r = RunProcess({XMLLINT, "--xpath", expr, metainfo}, {}, "");
        EXPECT_EQ(r.status, 0) << expr << ": " << r.err;
        // libxml2 2.14 (Debian 14) ends the string with a newline.
        if (!r.out.empty() && r.out.back() == '\n')
            r.out.pop_back();
        return r.out;
    };
    EXPECT_EQ(xpath("string(/component/id)"), "org.example.changepin");
    EXPECT_EQ(xpath("string(/component/project_license)"), "BSD-3-Clause");
    EXPECT_EQ(xpath("string(/component/name[@xml:lang='it'])"), "Cambio PIN");
    EXPECT_EQ(xpath("string(/component/summary[@xml:lang='it'])"), DesktopKey(usr + "/share/applications/changePin.desktop", "Comment[it]"));
    EXPECT_EQ(xpath("string(/component/content_rating/@type)"), "oars-1.1");
    EXPECT_EQ(xpath("string(/component/name[not(@xml:lang)])"), DesktopKey(usr + "/share/applications/changePin.desktop", "Name"));
    // The launchable and the binary are files the install holds.
    const std::string launchable = xpath("string(/component/launchable[@type='desktop-id'])");
    EXPECT_TRUE(IsRegularFile(usr + "/share/applications/" + launchable)) << launchable;
    const std::string binary = xpath("string(/component/provides/binary)");
    EXPECT_EQ(binary, "changePin");
    EXPECT_EQ(access((usr + "/bin/" + binary).c_str(), X_OK), 0) << binary;

    // Releases, newest first, as the changelog lists its versions.
    ProcessResult versions = RunProcess({"/usr/bin/dpkg-parsechangelog", "-l", CHANGELOG, "--all", "-S", "Version"}, {}, "");
    ProcessResult stamps = RunProcess({"/usr/bin/dpkg-parsechangelog", "-l", CHANGELOG, "--all", "-S", "Timestamp"}, {}, "");
    ASSERT_EQ(versions.status, 0) << versions.err;
    Lines wanted;
    const Lines v = SplitLines(versions.out), t = SplitLines(stamps.out);
    ASSERT_EQ(v.size(), t.size());
    for (size_t i = 0; i < v.size(); ++i) {
        ProcessResult day = RunProcess({"/bin/date", "-u", "-d", "@" + t[i], "+%Y-%m-%d"}, {}, "");
        wanted.push_back(v[i] + " " + SplitLines(day.out).at(0));
    }
    ASSERT_FALSE(wanted.empty());
    Lines listed;
    const int count = std::stoi("0" + xpath("count(/component/releases/release)"));
    for (int i = 1; i <= count; ++i) {
        const std::string at = "/component/releases/release[" + std::to_string(i) + "]";
        listed.push_back(xpath("string(" + at + "/@version)") + " " + xpath("string(" + at + "/@date)"));
    }
    EXPECT_EQ(listed, wanted);
}

// A second install over the first keeps the holder's configuration.
TEST(Install, ReinstallKeepsTheConfiguration)
{
    const std::string p = MakeTempDir("install prefix");
    ASSERT_EQ(CmakeInstall(p).result.status, 0);
    const std::string mine = "pkcs11=/opt/vendor/lib/vendor-pkcs11.so\n";
    WriteFile(p + "/etc/changePin.conf", mine);
    Installed again = CmakeInstall(p);
    ASSERT_EQ(again.result.status, 0) << again.result.err;
    EXPECT_EQ(ReadFile(p + "/etc/changePin.conf"), mine);
    EXPECT_EQ(LinkTarget(p + "/libexec/changePin/changePin.conf"), p + "/etc/changePin.conf");
}

// Undoing an install with its manifest, the command docs/debian.md gives:
// nothing but directories is left, except a configuration the install found
// and kept, which is not in the manifest.
TEST(Install, ManifestRemovesWhatTheInstallWrote)
{
    struct Case {
        const char *name;
        bool holderConf; // a configuration in place before the install
        std::set<std::string> left;
    } cases[] = {
        {"fresh prefix", false, {}},
        {"configuration kept", true, {"etc/changePin.conf"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = MakeTempDir("install prefix");
        if (c.holderConf) {
            ASSERT_EQ(mkdir((p + "/etc").c_str(), 0755), 0);
            WriteFile(p + "/etc/changePin.conf", "pkcs11=/opt/vendor/lib/vendor-pkcs11.so\n");
        }
        ASSERT_EQ(CmakeInstall(p).result.status, 0);
        ProcessResult rm = RunProcess(
            {"/bin/sh", "-c", "xargs -d '\\n' rm -f -- < \"$1\"", "sh", std::string(BUILD_DIR) + "/install_manifest.txt"},
            {}, "");
        ASSERT_EQ(rm.status, 0) << rm.err;
        ProcessResult files = RunProcess({"/usr/bin/find", p, "-mindepth", "1", "!", "-type", "d", "-printf", "%P\\n"}, {}, "");
        Lines left = SplitLines(files.out);
        EXPECT_EQ(std::set<std::string>(left.begin(), left.end()), c.left);
    }
}

// With DESTDIR everything lands inside it, while the link names the final
// place, as a package needs; the host's etc is left alone.
TEST(Install, DestdirTakesEverythingAndTheLinkNamesTheFinalPlace)
{
    struct Case {
        std::string prefix;
        std::string etc;
    } cases[] = {
        {"/usr", "/etc"},
        {"/usr/local", "/usr/local/etc"},
        {"/opt/changepin", "/opt/changepin/etc"},
    };
    for (const Case &c : cases) {
        struct stat before;
        const bool hostHad = stat((c.etc + "/changePin.conf").c_str(), &before) == 0;
        const std::string d = MakeTempDir("destdir");
        Installed in = CmakeInstall(c.prefix, d);
        ASSERT_EQ(in.result.status, 0) << c.prefix << in.result.err;
        const std::string lib = d + c.prefix + "/libexec/changePin";
        EXPECT_EQ(LinkTarget(lib + "/changePin.conf"), c.etc + "/changePin.conf") << c.prefix;
        EXPECT_EQ(FirstLine(d + c.etc + "/changePin.conf").compare(0, 7, "pkcs11="), 0) << c.prefix;
        EXPECT_EQ(LinkTarget(d + c.prefix + "/bin/changePin"), "../libexec/changePin/changePin") << c.prefix;
        EXPECT_EQ(access((lib + "/changePin").c_str(), X_OK), 0) << c.prefix;
        struct stat after;
        const bool hostHas = stat((c.etc + "/changePin.conf").c_str(), &after) == 0;
        EXPECT_EQ(hostHas, hostHad) << c.prefix;
        if (hostHad && hostHas) {
            EXPECT_EQ(after.st_mtime, before.st_mtime) << c.prefix;
        }
        // Nothing outside DESTDIR: every file cmake wrote is found inside it.
        for (const auto &file : in.manifest)
            EXPECT_TRUE(IsLink(d + file) || access((d + file).c_str(), F_OK) == 0) << file;
    }
}

} // namespace
