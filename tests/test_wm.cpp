// A message box under the window managers card holders use: whatever the
// holder does to the dialog while a box is open, the box comes back in front
// of it with the keyboard focus, and Return closes it. The dialog takes no
// input meanwhile; a box lost behind it leaves a program that looks frozen.
//
// Each window manager runs on the test binary's own X server; ctest runs one
// binary per window manager (--gtest_filter='*/<wm>_*'), side by side.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "live_program.h"
#include "process.h"
#include "program_run.h"
#include "texts.h"
#include "xevents.h"

// Last: Xlib's macros (None, Bool, ...) would break gtest's templates.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include "wmwindows.h"

namespace {

struct WindowManager {
    const char *name;
    std::vector<std::string> command;
};

// Each runs on a session bus and a home of its own (SpawnSession): the
// GNOME family wants the bus, xfwm4 reads its settings over it (Xfconf).
const WindowManager kWindowManagers[] = {
    {"mutter", {MUTTER, "--x11", "--replace", "--sm-disable"}},
    {"metacity", {METACITY, "--replace"}},
    {"xfwm4", {XFWM4, "--replace", "--compositor=off"}},
    // The tests' configuration, where Alt+Tab is bound.
    {"openbox", {OPENBOX, "--sm-disable", "--config-file", OPENBOX_RC}},
};

enum class Action { Activate, TitleBarClick, BodyClick, AltTab, Raise };

struct ActionCase {
    Action action;
    const char *name;
};

const ActionCase kActions[] = {
    {Action::Activate, "activate"}, // a taskbar click: _NET_ACTIVE_WINDOW
    {Action::TitleBarClick, "titlebar"},
    {Action::BodyClick, "body"},
    {Action::AltTab, "alttab"},
    {Action::Raise, "raise"}, // a raise without the focus
};

Display *X()
{
    return GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
}

Window Xid(const std::string &decimal)
{
    return strtoul(decimal.c_str(), nullptr, 10);
}

std::vector<unsigned long> CardinalsOf(Window window, const char *property, Atom type)
{
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(X(), window, XInternAtom(X(), property, False), 0, 1024, False, type, &actual, &format,
                           &count, &after, &data) == Success &&
        data != nullptr && format == 32) {
        const unsigned long *items = reinterpret_cast<const unsigned long *>(data);
        values.assign(items, items + count);
    }
    if (data)
        XFree(data);
    return values;
}

// Bottom to top.
std::vector<unsigned long> Stacking()
{
    return CardinalsOf(DefaultRootWindow(X()), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
}

long Position(Window window)
{
    std::vector<unsigned long> stacking = Stacking();
    auto it = std::find(stacking.begin(), stacking.end(), window);
    return it == stacking.end() ? -1 : it - stacking.begin();
}

// The window manager manages `window` (xfwm4 lists the stacking only from
// the first restack on, so the client list says it).
bool Listed(Window window)
{
    std::vector<unsigned long> clients = CardinalsOf(DefaultRootWindow(X()), "_NET_CLIENT_LIST", XA_WINDOW);
    return std::find(clients.begin(), clients.end(), window) != clients.end();
}

// The X input focus is in `window` or in one of its own windows (GDK's
// focus window).
bool HoldsFocus(Window window)
{
    Window focus = None;
    int revert = 0;
    XGetInputFocus(X(), &focus, &revert);
    Window root = DefaultRootWindow(X());
    while (focus != None && focus != PointerRoot && focus != root) {
        if (focus == window)
            return true;
        Window parent = None, rootReturn = None, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(X(), focus, &rootReturn, &parent, &children, &n))
            return false;
        if (children)
            XFree(children);
        focus = parent;
    }
    return false;
}

int IgnoreXErrors(Display *, XErrorEvent *)
{
    return 0;
}

bool Exists(Window window)
{
    XWindowAttributes attributes;
    XSync(X(), False);
    return XGetWindowAttributes(X(), window, &attributes) != 0;
}

bool WaitUntil(const std::function<bool()> &done, double seconds)
{
    for (int i = 0; i < seconds * 50; ++i) {
        if (done())
            return true;
        usleep(20000);
    }
    return done();
}

void Xdotool(const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {XDOTOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessResult r = RunProcess(argv, {}, "", 10);
    EXPECT_EQ(r.status, 0) << "xdotool " << args[0] << ": " << r.err;
}

class BoxInFront : public testing::TestWithParam<std::tuple<WindowManager, ActionCase>> {
protected:
    static void TearDownTestSuite() { StopWm(); }

    // One window manager at a time on the binary's server; the next case
    // with another one replaces it.
    static void StartWm(const WindowManager &wm)
    {
        if (running_ == wm.name)
            return;
        StopWm();
        const std::string dir = MakeTempDir(wm.name);
        wm_ = SpawnSession(wm.command, {}, dir);
        ASSERT_TRUE(WaitUntil(
            [] { return !CardinalsOf(DefaultRootWindow(X()), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty(); }, 20))
            << wm.name << " did not start: " << ReadFile(dir + "/err");
        // Ready once a window of the test's own is taken. Seen here: a window
        // mapped just after the check window appears may never be managed,
        // so a fresh one is tried.
        for (int attempt = 0; attempt < 10 && running_.empty(); ++attempt) {
            GtkWidget *probe = gtk_window_new(GTK_WINDOW_TOPLEVEL);
            gtk_widget_show(probe);
            const Window xid = GDK_WINDOW_XID(gtk_widget_get_window(probe));
            const bool managed = WaitUntil(
                [&] {
                    while (gtk_events_pending())
                        gtk_main_iteration();
                    return Listed(xid);
                },
                2);
            gtk_widget_destroy(probe);
            if (managed)
                running_ = wm.name;
        }
        ASSERT_EQ(running_, wm.name) << wm.name << " never took a window: " << ReadFile(dir + "/err");
        ExpectNoWindowOfTheWm(X(), wm.name);
    }
    // The bus and the window manager are one process group.
    static void StopWm()
    {
        if (wm_ <= 0)
            return;
        StopSession(wm_);
        wm_ = -1;
        running_.clear();
        // The next one must not see the last one's check window.
        WaitUntil([] { return CardinalsOf(DefaultRootWindow(X()), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty(); },
                  5);
    }

    void SetUp() override
    {
        XSetErrorHandler(IgnoreXErrors); // the box's window goes away under us
        StartWm(std::get<0>(GetParam()));
        install_.WriteConf(std::string("pkcs11=") + MOCKP11 + "\n");
        work_ = MakeTempDir("wm");
        env_["MOCKP11_SCRIPT"] = work_ + "/script";
    }

    static int wm_;
    static std::string running_;
    Install install_;
    std::string work_;
    std::map<std::string, std::string> env_;
};

int BoxInFront::wm_ = -1;
std::string BoxInFront::running_;

// Where the dialog's client area is on the screen, and its title bar's height.
struct Place {
    int x = 0, y = 0, width = 0, height = 0, titleBar = 0;
};

Place PlaceOf(Window window)
{
    Place place;
    Window child = None;
    XTranslateCoordinates(X(), window, DefaultRootWindow(X()), 0, 0, &place.x, &place.y, &child);
    XWindowAttributes attributes;
    XGetWindowAttributes(X(), window, &attributes);
    place.width = attributes.width;
    place.height = attributes.height;
    std::vector<unsigned long> extents = CardinalsOf(window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    place.titleBar = extents.size() == 4 ? static_cast<int>(extents[2]) : 0;
    return place;
}

TEST_P(BoxInFront, AfterAnActionOnTheDialog)
{
    const ActionCase &action = std::get<1>(GetParam());
    LiveProgram program(install_, env_);
    const Window dialog = Xid(program.windowXid());
    ASSERT_TRUE(WaitUntil([&] { return Listed(dialog); }, 10)) << "the window manager never took the dialog";
    // At the top left, clear of the box, which opens in the middle.
    Xdotool({"windowmove", "--sync", program.windowXid(), "0", "0"});
    program.Keys({"Return"}); // every field empty: an error box
    const Window box = Xid(program.BoxXid(0));
    ASSERT_TRUE(WaitUntil([&] { return Position(box) > Position(dialog) && HoldsFocus(box); }, 10))
        << "the box never came up in front";
    FocusEvents events(dialog, box);
    // The window manager is done with the new box before the action.
    ASSERT_TRUE(events.Barrier(10)) << "the window manager does not answer";
    events.Clear();

    const Place place = PlaceOf(dialog);
    ASSERT_GT(place.titleBar, 0) << "no frame around the dialog";
    switch (action.action) {
    case Action::Activate:
        events.Activate(dialog);
        break;
    case Action::TitleBarClick:
        events.Click(place.x + place.width / 3, place.y - place.titleBar / 2);
        break;
    case Action::BodyClick:
        events.Click(place.x + place.width / 3, place.y + place.height - 8);
        break;
    case Action::AltTab:
        ASSERT_TRUE(events.AltTab(10)) << "the window manager never took the keyboard for Alt+Tab:\n"
                                        << events.Timeline();
        break;
    case Action::Raise:
        events.Raise(dialog);
        break;
    }
    // Sent after the action on the same connection: once it is answered, the
    // window manager has handled the action, whatever it made of it.
    ASSERT_TRUE(events.Barrier(20)) << "the window manager does not answer:\n" << events.Timeline();
    // Then where it settles: the box in front with the focus, taken back if
    // the dialog or the window manager took it meanwhile. A window manager
    // that made the dialog active may give it the focus only through the
    // program (WM_TAKE_FOCUS), later: that must have happened too.
    const auto settled = [&] {
        return events.focusBackInBox() && (!events.dialogMadeActive() || events.dialogFocused() > 0) &&
               Position(box) > Position(dialog) && HoldsFocus(box);
    };
    events.WaitFor(settled, 10);
    EXPECT_GT(Position(box), Position(dialog)) << "the box is behind the dialog:\n" << events.Timeline();
    EXPECT_TRUE(HoldsFocus(box) && events.focusBackInBox()) << "the box lost the focus:\n" << events.Timeline();
    if (events.dialogFocused() > 0) {
        EXPECT_GT(events.boxRequested(), 0) << "the box came back without the program asking:\n" << events.Timeline();
        RecordProperty("focus_gap_ms", static_cast<int>(events.GapMs()));
    }

    // Return to whichever window has the focus now, as the holder would press it.
    Xdotool({"key", "Return"});
    EXPECT_TRUE(WaitUntil([&] { return !Exists(box); }, 5)) << "Return did not close the box";
    EXPECT_EQ(program.Cancel(), 0);
}

// Keys typed while the dialog holds the focus, in the moment before the box
// takes it back, reach the box (it holds the program's grab), never a field
// of the dialog, where a PIN typed on would go out with the next confirm.
// The program is held still while the window manager gives the dialog the
// focus and the keys are typed, so that they surely land in that moment;
// it then finds them after the focus change, as it would have anyway. Only
// under the window managers that give the dialog the focus at all: the
// others hand an activation of the dialog to the modal box.
class KeysInTheGap : public BoxInFront {};

TEST_P(KeysInTheGap, ReachTheBoxNotAField)
{
    const std::string kPin = "1234", kNewPin = "5678"; // the scripted module's PIN, and a new one
    env_["MOCKP11_LOG"] = work_ + "/calls";
    LiveProgram program(install_, env_);
    const Window dialog = Xid(program.windowXid());
    ASSERT_TRUE(WaitUntil([&] { return Listed(dialog); }, 10)) << "the window manager never took the dialog";
    program.Keys({"Return"}); // every field empty: an error box
    const Window box = Xid(program.BoxXid(0));
    ASSERT_TRUE(WaitUntil([&] { return Position(box) > Position(dialog) && HoldsFocus(box); }, 10))
        << "the box never came up in front";
    FocusEvents events(dialog, box);
    ASSERT_TRUE(events.Barrier(10)) << "the window manager does not answer";
    events.Clear();

    ASSERT_EQ(kill(program.pid(), SIGSTOP), 0);
    events.Activate(dialog);
    const bool focused = events.WaitFor([&] { return events.dialogFocused() > 0; }, 10);
    if (focused)
        events.Type({"9", "9", "Return"});
    // Asked after the keys on the same connection: they went to the dialog.
    const bool inDialog = focused && events.HoldsFocus(dialog);
    ASSERT_EQ(kill(program.pid(), SIGCONT), 0);
    ASSERT_TRUE(focused) << "the window manager did not give the dialog the focus:\n" << events.Timeline();
    ASSERT_TRUE(inDialog) << "the keys were not typed into the dialog:\n" << events.Timeline();

    EXPECT_TRUE(WaitUntil([&] { return !Exists(box); }, 10)) << "the Return typed into the dialog did not reach the box";
    // The digits reached no field: the next confirm sends just what is typed now.
    program.Fill(kPin, kNewPin, kNewPin);
    // The first box closed by the Return typed into the dialog, the second
    // answered now.
    EXPECT_EQ(program.SettleBoxes(), std::vector<std::string>({kBoxEmptyField, kBoxSuccess}));
    std::vector<std::string> logins = Starting(SplitLines(ReadFile(work_ + "/calls")), "C_Login ");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_NE(logins[0].find(" pin=" + Hex(kPin) + " "), std::string::npos) << logins[0];
    EXPECT_EQ(program.Cancel(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    WindowManagers, KeysInTheGap,
    testing::Combine(testing::Values(kWindowManagers[0], kWindowManagers[1]),
                     testing::Values(ActionCase{Action::Activate, "gap"})),
    [](const testing::TestParamInfo<std::tuple<WindowManager, ActionCase>> &info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

INSTANTIATE_TEST_SUITE_P(
    WindowManagers, BoxInFront, testing::Combine(testing::ValuesIn(kWindowManagers), testing::ValuesIn(kActions)),
    [](const testing::TestParamInfo<std::tuple<WindowManager, ActionCase>> &info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

} // namespace
