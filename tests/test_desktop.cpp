// The real executable on a desktop: under a window manager (openbox on the
// test binary's X server) and driven by the keyboard alone, as a card holder
// drives it.
#include "gladeloader.h"
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "dialog.h"
#include "dialog_fixture.h"
#include "live_program.h"
#include "process.h"
#include "program_run.h"
#include "texts.h"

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

// Tests of this binary share one openbox on the binary's X server.
class Desktop : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const std::string dir = MakeTempDir("openbox");
        wm_ = SpawnProcess({OPENBOX, "--sm-disable", "--config-file", "/dev/null"}, {}, dir, dir + "/out", dir + "/err");
        for (int i = 0; i < 250 && !running(); ++i)
            usleep(20000);
        ASSERT_TRUE(running()) << "openbox did not start: " << ReadFile(dir + "/err");
    }
    static void TearDownTestSuite()
    {
        if (wm_ > 0)
            WaitProcess(wm_, 0);
        wm_ = -1;
    }
    static bool running()
    {
        ProcessResult r = RunProcess({XPROP, "-root", "_NET_SUPPORTING_WM_CHECK"}, {}, "", 5);
        return r.status == 0 && r.out.find("window id") != std::string::npos;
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

    RunProcess({XDOTOOL, "windowactivate", program.windowXid()}, {}, "", 10);
    // Once the activation has been handled one of the two is active; the
    // stacking was settled in the same request.
    const std::vector<unsigned long> wanted = {strtoul(program.windowXid().c_str(), nullptr, 10),
                                               strtoul(box.c_str(), nullptr, 10)};
    bool handled = false;
    for (int i = 0; i < 250 && !handled; ++i) {
        std::vector<unsigned long> active = RootWindows("_NET_ACTIVE_WINDOW");
        handled = !active.empty() && std::find(wanted.begin(), wanted.end(), active[0]) != wanted.end();
        if (!handled)
            usleep(20000);
    }
    EXPECT_TRUE(handled) << "openbox did not answer the activation";
    std::vector<unsigned long> stacking = RootWindows("_NET_CLIENT_LIST_STACKING"); // bottom to top
    const long dialogAt = Position(stacking, program.windowXid()), boxAt = Position(stacking, box);
    ASSERT_GE(dialogAt, 0);
    EXPECT_GT(boxAt, dialogAt) << "the box went behind the dialog";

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

// The real program, up to its window and out through Cancel, never opens the
// icon theme: every theme falls back to hicolor, so any lookup touches it.
TEST(NoStockItems, TheProgramNeverLoadsTheIconTheme)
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
    bool sawDescription = false;
    std::vector<std::string> theme;
    for (const std::string &line : SplitLines(ReadFile(trace))) {
        sawDescription = sawDescription || line.find("changePin.glade") != std::string::npos;
        if (line.find("hicolor") != std::string::npos)
            theme.push_back(line);
    }
    EXPECT_TRUE(sawDescription) << "the trace must show the program's own file opens";
    EXPECT_TRUE(theme.empty()) << theme.size() << " icon theme lookups, the first: " << theme[0];
}

} // namespace
