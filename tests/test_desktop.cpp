// The real executable on a desktop: under a window manager (openbox on the
// test binary's X server) and driven by the keyboard alone, as a card holder
// drives it.
#include "gladeloader.h"
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dialog.h"
#include "dialog_fixture.h"
#include "live_program.h"
#include "process.h"
#include "program_run.h"
#include "texts.h"
#include "xevents.h"
#include "xvfb.h"

namespace {


// The scripted module's defaults: the user PIN and the PUK it accepts.
const std::string kPin = "1234", kPuk = "12345678", kNewPin = "5678";


std::string Output(const std::vector<std::string> &argv)
{
    ProcessResult r = RunProcess(argv, {}, "", 10);
    EXPECT_EQ(r.status, 0) << argv[0] << " failed: " << r.err;
    return r.out;
}

// Window ids listed in a root window property, in the property's order.
std::vector<unsigned long> RootWindows(const std::string &property)
{
    std::string out = Output({XPROP, "-root", property});
    std::vector<unsigned long> ids;
    size_t hash = out.find('#');
    if (hash == std::string::npos)
        return ids;
    std::istringstream list(out.substr(hash + 1));
    std::string item;
    while (std::getline(list, item, ','))
        ids.push_back(strtoul(item.c_str(), nullptr, 16));
    return ids;
}

long Position(const std::vector<unsigned long> &ids, const std::string &xid)
{
    auto it = std::find(ids.begin(), ids.end(), strtoul(xid.c_str(), nullptr, 10));
    return it == ids.end() ? -1 : it - ids.begin();
}

// One widget's line of the box recorder's geometry record.
struct Placed {
    int x = 0, y = 0, w = 0, h = 0, reqW = 0, reqH = 0;
    bool mapped = false;
};

// The geometry blocks recorded so far, one per settled page: for each, the
// page, the screen's size and every widget by name.
struct GeometryBlock {
    int page = -1, screenW = 0, screenH = 0;
    std::map<std::string, Placed> widgets;
};

std::vector<GeometryBlock> ReadGeometry(const std::string &path)
{
    std::vector<GeometryBlock> blocks;
    for (const std::string &line : SplitLines(ReadFile(path))) {
        std::istringstream in(line);
        std::string name;
        in >> name;
        if (name == "page") {
            blocks.emplace_back();
            in >> blocks.back().page;
        } else if (blocks.empty()) {
            continue;
        } else if (name == "screen") {
            in >> blocks.back().screenW >> blocks.back().screenH;
        } else {
            Placed p;
            int mapped = 0;
            in >> p.x >> p.y >> p.w >> p.h >> p.reqW >> p.reqH >> mapped;
            p.mapped = mapped == 1;
            blocks.back().widgets[name] = p;
        }
    }
    // The last block may still be being written.
    if (!blocks.empty() && blocks.back().widgets.size() < 12)
        blocks.pop_back();
    return blocks;
}

// Waits for the geometry of the `count`th settled page.
GeometryBlock WaitForGeometry(const std::string &path, size_t count)
{
    for (int i = 0; i < 500; ++i) {
        std::vector<GeometryBlock> blocks = ReadGeometry(path);
        if (blocks.size() >= count)
            return blocks[count - 1];
        usleep(20000);
    }
    ADD_FAILURE() << "no geometry record " << count << " in " << path << ":\n" << ReadFile(path);
    return GeometryBlock();
}

bool OpenboxRuns(const std::map<std::string, std::string> &env)
{
    ProcessResult r = RunProcess({XPROP, "-root", "_NET_SUPPORTING_WM_CHECK"}, env, "", 5);
    return r.status == 0 && r.out.find("window id") != std::string::npos;
}

int StartOpenbox(const std::map<std::string, std::string> &env)
{
    const std::string dir = MakeTempDir("openbox");
    int pid = SpawnProcess({OPENBOX, "--sm-disable", "--config-file", "/dev/null"}, env, dir, dir + "/out", dir + "/err");
    for (int i = 0; i < 250 && !OpenboxRuns(env); ++i)
        usleep(20000);
    EXPECT_TRUE(OpenboxRuns(env)) << "openbox did not start: " << ReadFile(dir + "/err");
    return pid;
}

// Tests of this binary share one openbox on the binary's X server.
class Desktop : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        wm_ = StartOpenbox({});
    }
    static void TearDownTestSuite()
    {
        if (wm_ > 0)
            WaitProcess(wm_, 0);
        wm_ = -1;
    }

    void SetUp() override
    {
        work_ = MakeTempDir("desktop");
        install_.WriteConf(std::string("pkcs11=") + MOCKP11 + "\n");
        env_["MOCKP11_LOG"] = work_ + "/calls";
        env_["MOCKP11_SCRIPT"] = work_ + "/script";
    }
    std::vector<std::string> Calls(const std::string &prefix) const
    {
        return Starting(SplitLines(ReadFile(work_ + "/calls")), prefix);
    }

    static int wm_;
    std::string work_;
    Install install_;
    std::map<std::string, std::string> env_;
};

int Desktop::wm_ = -1;

// Activating the dialog (a taskbar click, Alt+Tab) while a box is open must
// not bury the box: the dialog takes no input meanwhile and would look dead.
TEST_F(Desktop, BoxStaysAboveTheDialogWhenTheDialogIsActivated)
{
    LiveProgram program(install_, env_);
    program.Keys({"Return"}); // every field empty: an error box
    const std::string box = program.BoxXid(0);
    ASSERT_FALSE(box.empty());
    for (int i = 0; i < 250 && Position(RootWindows("_NET_CLIENT_LIST_STACKING"), box) < 0; ++i)
        usleep(20000);
    ASSERT_GE(Position(RootWindows("_NET_CLIENT_LIST_STACKING"), box), 0) << "the window manager never took the box";

    // The activation returns before openbox has acted on it, with the box
    // still in front from before: the answer to a request sent after it on
    // the same connection says that openbox has handled it.
    const unsigned long dialogId = strtoul(program.windowXid().c_str(), nullptr, 10);
    FocusEvents events(dialogId, strtoul(box.c_str(), nullptr, 10));
    ASSERT_TRUE(events.Barrier(20)) << "openbox does not answer"; // done with the new box
    events.Clear();
    events.Activate(dialogId);
    ASSERT_TRUE(events.Barrier(20)) << "openbox does not answer:\n" << events.Timeline();
    const auto boxAbove = [&] {
        std::vector<unsigned long> stacking = RootWindows("_NET_CLIENT_LIST_STACKING"); // bottom to top
        const long dialogAt = Position(stacking, program.windowXid());
        return dialogAt >= 0 && Position(stacking, box) > dialogAt;
    };
    EXPECT_TRUE(events.WaitFor([&] { return events.focusBackInBox() && boxAbove(); }, 10))
        << "the box went behind the dialog, or lost the focus:\n"
        << events.Timeline();

    EXPECT_EQ(program.AnswerBox(), kBoxEmptyField);
    EXPECT_EQ(program.Cancel(), 0);
}

// One keyboard path to a page and through its fields; "type:" steps type
// text, the others are xdotool key names.
struct KeyPath {
    const char *name;
    std::vector<std::string> steps;
    bool unblock; // the page the confirm must act on
};

const KeyPath kKeyPaths[] = {
    {"TabAndFieldMnemonicsChange",
     {"alt+s", "alt+m", "alt+t", "type:" + kPin, "alt+n", "type:" + kNewPin, "alt+f", "type:" + kNewPin, "Return"},
     false},
    {"FieldMnemonicsUnblock",
     {"alt+s", "alt+p", "type:" + kPuk, "alt+n", "type:" + kNewPin, "alt+f", "type:" + kNewPin, "Return"},
     true},
    {"CtrlPageDownToUnblock",
     {"ctrl+Page_Down", "type:" + kPuk, "Tab", "type:" + kNewPin, "Tab", "type:" + kNewPin, "Return"},
     true},
    {"CtrlPageUpBackToChange",
     {"ctrl+Page_Down", "ctrl+Page_Up", "type:" + kPin, "Tab", "type:" + kNewPin, "Tab", "type:" + kNewPin, "Return"},
     false},
    {"ButtonMnemonicConfirms",
     {"ctrl+Page_Down", "type:" + kPuk, "Tab", "type:" + kNewPin, "Tab", "type:" + kNewPin, "alt+e"},
     true},
    // A tab's mnemonic leaves the focus on the tab; the digits typed next
    // must reach the page's first field all the same.
    {"TabMnemonicThenTypeUnblock",
     {"alt+s", "type:" + kPuk, "Tab", "type:" + kNewPin, "Tab", "type:" + kNewPin, "Return"},
     true},
    {"TabMnemonicThenTypeChange",
     {"alt+s", "alt+m", "type:" + kPin, "Tab", "type:" + kNewPin, "Tab", "type:" + kNewPin, "Return"},
     false},
    // Ctrl+PgUp/PgDn go to the first field, not back to the one last used.
    {"CtrlPageDownAfterSecondField",
     {"ctrl+Page_Down", "Tab", "ctrl+Page_Up", "ctrl+Page_Down", "type:" + kPuk, "Tab", "type:" + kNewPin, "Tab",
      "type:" + kNewPin, "Return"},
     true},
    {"CtrlPageUpAfterSecondField",
     {"Tab", "ctrl+Page_Down", "ctrl+Page_Up", "type:" + kPin, "Tab", "type:" + kNewPin, "Tab", "type:" + kNewPin,
      "Return"},
     false},
    // Tab from the last field reaches "Esegui" before "Chiudi", which would
    // end the program and lose the typed PINs.
    {"TabFromTheLastFieldThenEnterConfirms",
     {"type:" + kPin, "Tab", "type:" + kNewPin, "Tab", "type:" + kNewPin, "Tab", "Return"},
     false},
    {"TabFromTheLastFieldThenEnterConfirmsUnblock",
     {"ctrl+Page_Down", "type:" + kPuk, "Tab", "type:" + kNewPin, "Tab", "type:" + kNewPin, "Tab", "Return"},
     true},
    // Back to the tab, which takes no Enter: "Esegui", the default, does.
    {"EnterOnTheTabRunsTheDefault",
     {"type:" + kPin, "Tab", "type:" + kNewPin, "Tab", "type:" + kNewPin, "shift+Tab", "shift+Tab", "shift+Tab",
      "Return"},
     false},
};

class KeyboardPath : public Desktop, public testing::WithParamInterface<KeyPath> {};

TEST_P(KeyboardPath, ReachesTheFieldsAndConfirmsThePageInView)
{
    const KeyPath &path = GetParam();
    LiveProgram program(install_, env_);
    for (const std::string &step : path.steps) {
        if (step.rfind("type:", 0) == 0)
            program.Type(step.substr(5));
        else
            program.Keys({step});
    }
    EXPECT_EQ(program.AnswerBox(), kBoxSuccess);

    std::vector<std::string> logins = Calls("C_Login ");
    ASSERT_EQ(logins.size(), 1u) << "one confirm, one login";
    if (path.unblock) {
        EXPECT_NE(logins[0].find(" user=0 pin=" + Hex(kPuk) + " "), std::string::npos) << logins[0];
        std::vector<std::string> init = Calls("C_InitPIN ");
        ASSERT_EQ(init.size(), 1u);
        EXPECT_NE(init[0].find(" pin=" + Hex(kNewPin) + " "), std::string::npos) << init[0];
        EXPECT_TRUE(Calls("C_SetPIN ").empty());
    } else {
        EXPECT_NE(logins[0].find(" user=1 pin=" + Hex(kPin) + " "), std::string::npos) << logins[0];
        std::vector<std::string> set = Calls("C_SetPIN ");
        ASSERT_EQ(set.size(), 1u);
        EXPECT_NE(set[0].find(" old=" + Hex(kPin) + " "), std::string::npos) << set[0];
        EXPECT_NE(set[0].find(" new=" + Hex(kNewPin) + " "), std::string::npos) << set[0];
        EXPECT_TRUE(Calls("C_InitPIN ").empty());
    }
    EXPECT_EQ(program.Cancel(), 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyboardPath, testing::ValuesIn(kKeyPaths),
                         [](const testing::TestParamInfo<KeyPath> &info) { return info.param.name; });

// Escape, as the close button of the dialog's frame, and Alt+C, the
// mnemonic of "Chiudi", end the program with status 0 from any field, and
// the card is asked nothing.
TEST_F(Desktop, EndKeysEndTheProgram)
{
    const std::vector<std::vector<std::string>> before = {{}, {"ctrl+Page_Down", "Tab"}};
    for (const std::string key : {"Escape", "alt+c"}) {
        for (const auto &keys : before) {
            SCOPED_TRACE(key + (keys.empty() ? ", first field" : ", second field of the unblock page"));
            LiveProgram program(install_, env_);
            program.Type("12");
            program.Keys(keys);
            program.Keys({key});
            EXPECT_EQ(program.WaitForExit(), 0);
            EXPECT_TRUE(Calls("C_Login ").empty());
        }
    }
}

// A refused secret is not sent again. The holder types something the card
// refuses, then presses Return again and again at whatever has the focus:
// the first press closes the box, the second confirms again, and so on.
struct Refusal {
    const char *name;
    const char *script;
    std::vector<std::string> toFirstField;
    std::string first, newPin;
    std::string box;     // what the first confirm is told
    const char *pinCall; // the PIN call, "" when the login is refused
    int returns = 6, apartMs = 400;
    size_t logins = 1; // 0: refused before any login
};

const Refusal kRefusals[] = {
    {"WrongCurrentPin", "", {}, "9999", kNewPin, kBoxPinWrong, ""},
    // The token gives no lengths: the card refuses it.
    {"NewPinTooShort", "pinlen 0 0\n", {}, kPin, "12", kBoxPinInvalid, "C_SetPIN "},
    // The token's lengths refuse it first.
    {"NewPinOutsideTheTokensLengths", "", {}, kPin, "12", PinInvalidBox(4, 8), "", 6, 400, 0},
    {"WrongPuk", "", {"alt+s", "alt+p"}, "99999999", kNewPin, kBoxPukWrong, ""},
    // OpenSC's way with a card that has no SO PIN: the login takes any PUK.
    {"PukRefusedByInitPin", "rv C_InitPIN 0xA0\n", {"alt+s", "alt+p"}, kPuk, kNewPin, kBoxPukWrong, "C_InitPIN "},
    // As fast as a held key or a stuck keyboard can send them.
    {"WrongCurrentPinFiftyReturnsAtOnce", "", {}, "9999", kNewPin, kBoxPinWrong, "", 50, 0},
};

void PrintTo(const Refusal &r, std::ostream *os)
{
    *os << r.name;
}

class RepeatedReturn : public Desktop, public testing::WithParamInterface<Refusal> {};

TEST_P(RepeatedReturn, AfterARefusalAsksTheModuleNothingMore)
{
    const Refusal &r = GetParam();
    WriteFile(work_ + "/script", r.script);
    LiveProgram program(install_, env_);
    program.Keys(r.toFirstField);
    program.Fill(r.first, r.newPin, r.newPin);
    program.PressRepeatedly("Return", r.returns, r.apartMs);
    // Six presses 0.4 s apart give three boxes after the first, unless a slow
    // machine merged presses; at least one confirm came after the refusal.
    // Presses sent all at once may all reach the first box, which takes
    // Return for its OK button: then no confirm follows at all.
    std::vector<std::string> boxes = program.SettleBoxes();
    ASSERT_GE(boxes.size(), r.apartMs > 0 ? 2u : 1u);
    EXPECT_EQ(boxes[0], r.box);
    boxes.erase(boxes.begin());
    EXPECT_EQ(boxes, std::vector<std::string>(boxes.size(), kBoxEmptyField));
    EXPECT_EQ(program.Cancel(), 0);

    std::string record;
    for (const std::string &call : Calls("C_"))
        record += "\n  " + call;
    EXPECT_EQ(Calls("C_Login ").size(), r.logins) << "the module's record:" << record;
    EXPECT_EQ(Calls("C_SetPIN ").size() + Calls("C_InitPIN ").size(), *r.pinCall ? 1u : 0u) << record;
}

INSTANTIATE_TEST_SUITE_P(Refusals, RepeatedReturn, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<Refusal> &info) { return info.param.name; });

// A click on a tab, as on the keyboard: the next digits go to the page's
// first field, whatever field was used on it before.
TEST_F(Desktop, ClickOnATabFocusesThePagesFirstField)
{
    const std::string geometry = work_ + "/geometry";
    env_["BOXWATCH_GEOMETRY"] = geometry;
    LiveProgram program(install_, env_);
    const GeometryBlock start = WaitForGeometry(geometry, 1);
    auto click = [&](const char *tab) {
        const Placed &p = start.widgets.at(tab);
        ASSERT_GT(p.w, 0) << tab;
        RunProcess({XDOTOOL, "mousemove", "--sync", std::to_string(p.x + p.w / 2), std::to_string(p.y + p.h / 2),
                    "click", "1"},
                   {}, "", 10);
    };
    click("tabUnblock");
    program.Keys({"Tab"}); // the second field: the next click must not come back here
    click("tabChange");
    click("tabUnblock");
    program.Fill(kPuk, kNewPin, kNewPin);
    EXPECT_EQ(program.AnswerBox(), kBoxSuccess);
    program.Keys({"Tab"});
    click("tabChange");
    program.Fill(kNewPin, kPin, kPin); // the unblock has set the new PIN
    EXPECT_EQ(program.AnswerBox(), kBoxSuccess);

    std::vector<std::string> logins = Calls("C_Login ");
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_NE(logins[0].find(" user=0 pin=" + Hex(kPuk) + " "), std::string::npos) << logins[0];
    EXPECT_NE(logins[1].find(" user=1 pin=" + Hex(kNewPin) + " "), std::string::npos) << logins[1];
    EXPECT_EQ(program.Cancel(), 0);
}

// The shared libraries mapped into a running process, by file name.
std::set<std::string> MappedLibraries(int pid)
{
    std::set<std::string> libraries;
    for (const std::string &line : SplitLines(ReadFile("/proc/" + std::to_string(pid) + "/maps"))) {
        size_t slash = line.rfind('/');
        if (slash != std::string::npos && line.find(".so", slash) != std::string::npos)
            libraries.insert(line.substr(slash + 1));
    }
    return libraries;
}

// A data directory with the hicolor theme and, as the package installs
// them, the SVG icon and the PNGs at every size.
std::string IconShare(bool svg, bool pngs)
{
    const std::string share = MakeTempDir("share");
    const std::string theme = share + "/icons/hicolor";
    EXPECT_EQ(g_mkdir_with_parents((theme + "/scalable/apps").c_str(), 0755), 0);
    WriteFile(theme + "/index.theme", ReadFile("/usr/share/icons/hicolor/index.theme"));
    // The image loader tells an SVG by its type in the MIME database,
    // found along the same directories.
    EXPECT_EQ(symlink("/usr/share/mime", (share + "/mime").c_str()), 0);
    // Where gdk-pixbuf hands images to glycin (Debian 14), glycin finds its
    // loaders there too.
    if (access("/usr/share/glycin-loaders", F_OK) == 0) {
        EXPECT_EQ(symlink("/usr/share/glycin-loaders", (share + "/glycin-loaders").c_str()), 0);
    }
    if (svg)
        WriteFile(theme + "/scalable/apps/changePin.svg", ReadFile(ICON_SVG));
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const std::string dim = std::to_string(size) + "x" + std::to_string(size);
        if (!pngs)
            break;
        EXPECT_EQ(g_mkdir_with_parents((theme + "/" + dim + "/apps").c_str(), 0755), 0);
        WriteFile(theme + "/" + dim + "/apps/changePin.png",
                  ReadFile(std::string(ICON_DIR) + "/" + dim + "/changePin.png"));
    }
    return share;
}

// The installed icon, found through the icon theme, is the window's own
// once the window is on screen. Without one the program, whose warnings are
// fatal here, says nothing, and the window shows only what the window
// manager gives a window without an icon (openbox sets one of its own).
// The PNGs cost no library that a window without an icon does not map;
// the SVG alone is still used, through its renderer.
TEST_F(Desktop, WindowTakesTheInstalledIcon)
{
    enum Icons { kNone, kSvgOnly, kPngAndSvg };
    const char *const names[] = {"no icon installed", "the SVG alone", "the PNGs and the SVG"};
    std::map<Icons, std::string> icons;
    std::map<Icons, std::set<std::string>> libraries;
    // Without ours first: openbox's own icon, which the window shows at
    // once in every run, must not be taken for ours.
    for (Icons installed : {kNone, kSvgOnly, kPngAndSvg}) {
        SCOPED_TRACE(names[installed]);
        env_["XDG_DATA_DIRS"] = IconShare(installed != kNone, installed == kPngAndSvg);
        LiveProgram program(install_, env_);
        // After a box the main loop has long been idle: the icon is set.
        program.Keys({"Return"});
        EXPECT_EQ(program.AnswerBox(), kBoxEmptyField);
        std::string icon;
        for (int i = 0; i < 200; ++i) {
            icon = RunProcess({XPROP, "-id", program.windowXid(), "_NET_WM_ICON"}, {}, "", 10).out;
            if (installed == kNone ||
                (icon.find("_NET_WM_ICON(CARDINAL)") != std::string::npos && icon != icons[kNone]))
                break;
            usleep(50000);
        }
        icons[installed] = icon;
        libraries[installed] = MappedLibraries(program.pid());
        EXPECT_EQ(program.Cancel(), 0);
        EXPECT_EQ(program.err(), "");
    }
    for (Icons installed : {kSvgOnly, kPngAndSvg}) {
        SCOPED_TRACE(names[installed]);
        EXPECT_NE(icons[installed].find("_NET_WM_ICON(CARDINAL)"), std::string::npos)
            << icons[installed].substr(0, 200);
        EXPECT_NE(icons[installed], icons[kNone]) << "the window shows the same icon with and without ours";
    }
    auto mapsOne = [](const std::set<std::string> &mapped, const std::string &prefix) {
        return std::any_of(mapped.begin(), mapped.end(),
                           [&](const std::string &l) { return l.compare(0, prefix.size(), prefix) == 0; });
    };
    auto renderer = [&](const std::set<std::string> &mapped) { return mapsOne(mapped, "librsvg"); };
    // Where gdk-pixbuf hands images to glycin (Debian 14), an SVG is drawn in
    // a process of glycin's own, and ours never maps the renderer.
    if (!mapsOne(libraries[kNone], "libglycin")) {
        EXPECT_TRUE(renderer(libraries[kSvgOnly])) << "the SVG drawn without its renderer?";
    }
    std::string added;
    // A user database module (Debian 14's GLib looks the user up to find
    // the home's data directory) is no image library.
    for (const std::string &library : libraries[kPngAndSvg])
        if (libraries[kNone].count(library) == 0 && library.compare(0, 7, "libnss_") != 0)
            added += " " + library;
    EXPECT_EQ(added, "") << "mapped for the PNG icons alone";
    EXPECT_FALSE(renderer(libraries[kPngAndSvg]));
}

// The whole dialog on a small screen: the window inside the screen, and on
// both pages every field, both tabs and both buttons shown in full.
struct ScreenCase {
    const char *name;
    const char *screen;
    const char *font; // empty: the toolkit's default
};

const ScreenCase kScreens[] = {
    {"Sans20On800x600", "800x600x24", "Sans 20"},
    {"DefaultFontOn640x480", "640x480x24", ""},
};

class Fits : public testing::TestWithParam<ScreenCase> {};

TEST_P(Fits, EveryFieldAndButtonIsOnScreen)
{
    const ScreenCase &c = GetParam();
    Xvfb server(c.screen, false);
    const std::map<std::string, std::string> display = {{"DISPLAY", server.display()}};
    int wm = StartOpenbox(display);

    const std::string work = MakeTempDir("fits");
    Install install;
    install.WriteConf(std::string("pkcs11=") + MOCKP11 + "\n");
    std::map<std::string, std::string> env = RecorderEnv(work);
    env["DISPLAY"] = server.display();
    env["BOXWATCH_GEOMETRY"] = work + "/geometry";
    env["MOCKP11_SCRIPT"] = work + "/script";
    env["LC_ALL"] = "C";
    // Each toolkit's own settings: GTK+ 2's rc file, GTK 3's settings.ini
    // (and none of the user's).
    env["XDG_CONFIG_HOME"] = work + "/config";
    if (*c.font) {
        WriteFile(work + "/gtkrc", std::string("gtk-font-name = \"") + c.font + "\"\n");
        env["GTK2_RC_FILES"] = work + "/gtkrc";
        mkdir((work + "/config").c_str(), 0700);
        mkdir((work + "/config/gtk-3.0").c_str(), 0700);
        WriteFile(work + "/config/gtk-3.0/settings.ini", std::string("[Settings]\ngtk-font-name = ") + c.font + "\n");
    }
    int pid = SpawnProcess({install.exe}, env, work, work + "/out", work + "/err");

    std::vector<GeometryBlock> pages = {WaitForGeometry(work + "/geometry", 1)};
    std::string xid;
    for (int i = 0; i < 250 && xid.empty(); ++i) {
        std::vector<std::string> windows = Starting(SplitLines(ReadFile(work + "/xids")), "window ");
        if (!windows.empty())
            xid = windows[0].substr(7);
        else
            usleep(20000);
    }
    ASSERT_FALSE(xid.empty());
    RunProcess({XDOTOOL, "windowfocus", "--sync", xid}, display, "", 10);
    RunProcess({XDOTOOL, "key", "ctrl+Page_Down"}, display, "", 10);
    pages.push_back(WaitForGeometry(work + "/geometry", 2));

    // Of a fixed size, which tiling window managers float: the toolkit
    // gives the window a maximum size equal to its minimum.
    ProcessResult hints = RunProcess({XPROP, "-id", xid, "WM_NORMAL_HINTS"}, display, "", 10);
    auto sizeHint = [&](const std::string &which) {
        const std::string label = "program specified " + which + " size: ";
        const size_t at = hints.out.find(label);
        if (at == std::string::npos)
            return std::string();
        const size_t from = at + label.size();
        return hints.out.substr(from, hints.out.find('\n', from) - from);
    };
    EXPECT_NE(sizeHint("minimum"), "") << hints.out;
    EXPECT_EQ(sizeHint("maximum"), sizeHint("minimum")) << "not of a fixed size:\n" << hints.out;
    WaitProcess(pid, 0);
    WaitProcess(wm, 0);

    const char *const fields[2][3] = {{"entryOld", "entryNew", "entryConfirm"}, {"entry1", "entry2", "entry3"}};
    for (int page = 0; page < 2; ++page) {
        const GeometryBlock &g = pages[page];
        SCOPED_TRACE("page " + std::to_string(page));
        ASSERT_EQ(g.page, page);
        const std::string screen = std::to_string(g.screenW) + "x" + std::to_string(g.screenH) + "x24";
        EXPECT_EQ(screen, c.screen);
        auto inside = [](const Placed &p, int x, int y, int w, int h) {
            return p.x >= x && p.y >= y && p.x + p.w <= x + w && p.y + p.h <= y + h;
        };
        const Placed &frame = g.widgets.at("dialog1");
        const Placed &client = g.widgets.at("client");
        EXPECT_TRUE(inside(frame, 0, 0, g.screenW, g.screenH))
            << "frame " << frame.x << "," << frame.y << " " << frame.w << "x" << frame.h << ", window " << client.x
            << "," << client.y << " " << client.w << "x" << client.h << ", asked " << client.reqW << "x" << client.reqH;
        EXPECT_TRUE(inside(client, frame.x, frame.y, frame.w, frame.h));
        EXPECT_GE(client.w, client.reqW) << "the window is squeezed";
        EXPECT_GE(client.h, client.reqH) << "the window is squeezed";
        std::vector<std::string> shown = {fields[page][0], fields[page][1], fields[page][2], "tabChange",
                                          "tabUnblock",    "BtnOk",         "BtnCancel"};
        for (const std::string &name : shown) {
            const Placed &p = g.widgets.at(name);
            EXPECT_TRUE(p.mapped) << name;
            EXPECT_GE(p.w, p.reqW) << name << " cut";
            EXPECT_GE(p.h, p.reqH) << name << " cut";
            EXPECT_TRUE(inside(p, client.x, client.y, client.w, client.h))
                << name << " at " << p.x << "," << p.y << " " << p.w << "x" << p.h << " outside the window";
        }
        for (const char *hidden : fields[1 - page])
            EXPECT_FALSE(g.widgets.at(hidden).mapped) << hidden << " of the other page";
        // The font was taken: a tab's label asks for a line of 20 points,
        // at the X server's 96 dots an inch 26 pixels or more.
        if (strcmp(c.font, "Sans 20") == 0) {
            EXPECT_GE(g.widgets.at("tabChange").reqH, 26) << "the large font was not applied";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, Fits, testing::ValuesIn(kScreens),
                         [](const testing::TestParamInfo<ScreenCase> &info) { return info.param.name; });

void CollectWidgets(GtkWidget *widget, gpointer data)
{
    static_cast<std::vector<GtkWidget *> *>(data)->push_back(widget);
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(GTK_CONTAINER(widget), CollectWidgets, data);
}

// Stock items follow the locale ("Cancel" beside Italian labels) and load
// the icon theme; the dialog uses none, neither in its description nor in
// the window built from it.
TEST(NoStockItems, NeitherInTheDescriptionNorInTheWindow)
{
    ProcessResult count = RunProcess(
        {XMLLINT, "--xpath",
         "count(//property[@name='use_stock' and normalize-space(.)!='False'] | //property[@name='stock']"
         " | //property[@name='icon_name'] | //property[@name='stock_id'] | //widget[@class='GtkImage']"
         " | //property[@name='label' and starts-with(normalize-space(.), 'gtk-')])",
         CHANGEPIN_GLADE},
        {}, "");
    ASSERT_EQ(count.status, 0) << count.err;
    EXPECT_EQ(count.out, "0\n");

    GladeXML *builder = glade_xml_new(CHANGEPIN_GLADE, nullptr, nullptr);
    ASSERT_NE(builder, nullptr);
    GtkWidget *window = SetupDialog(builder);
    ASSERT_NE(window, nullptr);
    gtk_widget_show(window);
    Drain();
    std::vector<GtkWidget *> widgets;
    CollectWidgets(window, &widgets);
    int buttons = 0;
    for (GtkWidget *widget : widgets) {
        EXPECT_FALSE(GTK_IS_IMAGE(widget)) << "an image in the window";
        if (GTK_IS_BUTTON(widget)) {
            ++buttons;
            EXPECT_FALSE(gtk_button_get_use_stock(GTK_BUTTON(widget))) << gtk_widget_get_name(widget);
            EXPECT_EQ(gtk_button_get_image(GTK_BUTTON(widget)), nullptr) << gtk_widget_get_name(widget);
        }
    }
    EXPECT_GE(buttons, 2) << "the walk must reach the buttons";
    DestroyDialog(window);
    g_object_unref(builder);
    Drain();
}

// The real program reads the icon theme (every theme falls back to hicolor,
// so any lookup touches it) only for the window's icon, once the window is
// mapped: never on the way to the window.
TEST(NoStockItems, TheIconThemeIsReadOnlyAfterTheWindowIsMapped)
{
    Install install;
    install.WriteConf(std::string("pkcs11=") + MOCKP11 + "\n");
    const std::string work = MakeTempDir("icons");
    std::map<std::string, std::string> env = RecorderEnv(work);
    env["BOXWATCH_WINDOW"] = "cancel";
    env["MOCKP11_SCRIPT"] = work + "/script";
    // The leak check cannot run under ptrace; the tree's other settings stay.
    const char *asan = getenv("ASAN_OPTIONS");
    env["ASAN_OPTIONS"] = std::string(asan && *asan ? std::string(asan) + ":" : "") + "detect_leaks=0";
    const std::string trace = work + "/trace";
    ProcessResult r = RunProcess({STRACE, "-f", "-e", "trace=%file", "-o", trace, install.exe}, env, work, 60);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(SplitLines(ReadFile(work + "/boxes")), std::vector<std::string>({kWindowShown}));
    // The box recorder writes its window line when the window is mapped.
    long description = -1, mapped = -1, firstTheme = -1;
    const std::vector<std::string> lines = SplitLines(ReadFile(trace));
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        if (description < 0 && line.find("changePin.glade") != std::string::npos)
            description = static_cast<long>(i);
        if (mapped < 0 && line.find(work + "/boxes") != std::string::npos)
            mapped = static_cast<long>(i);
        if (firstTheme < 0 && line.find("hicolor") != std::string::npos)
            firstTheme = static_cast<long>(i);
    }
    ASSERT_GE(description, 0) << "the trace must show the program's own file opens";
    ASSERT_GT(mapped, description) << "no window record in the trace";
    ASSERT_GE(firstTheme, 0) << "the window's icon was never looked up";
    EXPECT_GT(firstTheme, mapped) << "the icon theme was read before the window was mapped: " << lines[firstTheme];
}

// With the PNGs installed the window's icon is read from them alone: the
// icon theme (its index and caches) and the MIME database, which cost
// several times the icons' memory, are never opened.
TEST(WindowIcon, InstalledPngsAreReadWithoutTheThemeOrTheMimeDatabase)
{
    Install install;
    install.WriteConf(std::string("pkcs11=") + MOCKP11 + "\n");
    const std::string work = MakeTempDir("icons");
    std::map<std::string, std::string> env = RecorderEnv(work);
    env["MOCKP11_SCRIPT"] = work + "/script";
    env["XDG_DATA_DIRS"] = IconShare(true, true);
    // Cancelled once what the program queues after the map, the icon
    // among it, has run.
    env["BOXWATCH_WINDOW"] = "cancel";
    const char *asan = getenv("ASAN_OPTIONS");
    env["ASAN_OPTIONS"] = std::string(asan && *asan ? std::string(asan) + ":" : "") + "detect_leaks=0";
    const std::string trace = work + "/trace";
    ProcessResult r = RunProcess({STRACE, "-f", "-e", "trace=%file", "-o", trace, install.exe}, env, work, 60);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> pngs, theme;
    for (const std::string &line : SplitLines(ReadFile(trace))) {
        if (line.find("/apps/changePin.png") != std::string::npos && line.find("ENOENT") == std::string::npos)
            pngs.push_back(line);
        // The pointer's cursor theme (icons/default, its parents) is the
        // X cursor library's, read for every window: not the icon theme.
        if (line.find("hicolor/index.theme") != std::string::npos ||
            line.find("icon-theme.cache") != std::string::npos || line.find("/mime/") != std::string::npos)
            theme.push_back(line);
    }
    EXPECT_FALSE(pngs.empty()) << "the window's icon was never read";
    EXPECT_EQ(theme, std::vector<std::string>()) << "the theme or the MIME database read";
}

} // namespace
