// The real executable as assistive technology sees it: its accessible tree
// read from outside over AT-SPI (tests/a11y/atspi_dump.py), on a private
// session bus whose accessibility bus and registry are the test's alone.
#include <dirent.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#ifdef ORCA
#include <gdk/gdkx.h>
#endif

#include "live_program.h"
#include "process.h"
#include "program_run.h"
#include "texts.h"

namespace {

// PINs unlikely to turn up in a tree by chance.
const std::string kTypedPin = "73915", kTypedPuk = "48260";

std::vector<std::string> SplitOn(const std::string &text, char sep)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(sep, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// A session bus of our own: its socket, XDG_RUNTIME_DIR (0700) and HOME in a
// temporary directory. Without it the accessibility bus would fall back to a
// fixed per-user socket shared with parallel tests and any desktop.
class PrivateBus {
public:
    PrivateBus()
    {
        // What the bus starts is orphaned when it ends; as their subreaper
        // this process, not init, collects them, and none is left a zombie.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        // The accessibility bus's launcher puts the bus's address on the
        // display's root window, and an AT-SPI client reads it there before
        // it asks the session bus. An earlier case's launcher, ended with
        // its bus, may leave its address there, naming a bus that is gone.
        gdk_property_delete(gdk_get_default_root_window(), gdk_atom_intern("AT_SPI_BUS", FALSE));
        gdk_display_sync(gdk_display_get_default());
        dir_ = MakeTempDir("a11y");
        runtime_ = dir_ + "/run";
        mkdir(runtime_.c_str(), 0700);
        mkdir((dir_ + "/home").c_str(), 0700);
        const std::string socket = dir_ + "/bus";
        address_ = "unix:path=" + socket;
        pid_ = SpawnProcess({DBUS_DAEMON, "--session", "--nofork", "--nopidfile", "--address=" + address_}, env(), dir_,
                            dir_ + "/bus.out", dir_ + "/bus.err");
        struct stat st;
        for (int i = 0; i < 250 && stat(socket.c_str(), &st) != 0; ++i)
            usleep(20000);
        EXPECT_EQ(stat(socket.c_str(), &st), 0) << "no session bus: " << ReadFile(dir_ + "/bus.err");
    }
    ~PrivateBus()
    {
        Stop();
        // Whatever is left is ours (it carries our runtime directory): end it.
        for (int pid : Processes())
            kill(pid, SIGKILL);
        Reap();
    }

    // Collects the children and orphans that have ended.
    static void Reap()
    {
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }

    std::map<std::string, std::string> env() const
    {
        return {{"DBUS_SESSION_BUS_ADDRESS", address_}, {"XDG_RUNTIME_DIR", runtime_}, {"HOME", dir_ + "/home"}};
    }

    // Processes that run with this bus's runtime directory: the bus, and what
    // it started (at-spi-bus-launcher, the accessibility bus, the registry).
    std::vector<int> Processes() const
    {
        std::vector<int> found;
        const std::string mark = "XDG_RUNTIME_DIR=" + runtime_;
        DIR *proc = opendir("/proc");
        if (!proc)
            return found;
        while (dirent *entry = readdir(proc)) {
            int pid = atoi(entry->d_name);
            if (pid <= 0 || pid == getpid())
                continue;
            std::string environ = ReadFile("/proc/" + std::string(entry->d_name) + "/environ");
            for (const std::string &variable : SplitOn(environ, '\0'))
                if (variable == mark) {
                    found.push_back(pid);
                    break;
                }
        }
        closedir(proc);
        return found;
    }

    // Ends the session bus; everything it started must end with it.
    void Stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            WaitProcess(pid_, 10);
        }
        pid_ = -1;
    }

private:
    std::string dir_, runtime_, address_;
    int pid_ = -1;
};

std::string Comm(int pid)
{
    std::string comm = ReadFile("/proc/" + std::to_string(pid) + "/comm");
    return comm.empty() ? comm : comm.substr(0, comm.size() - 1);
}

// One accessible object, as the helper prints it.
struct Node {
    int depth = 0;
    std::string role, name, description, text;
    std::map<std::string, std::string> relations; // type -> target names, "|"-separated
    std::set<std::string> states;                 // "focused", "default", ...
    std::string page;                             // the page tab it lies under, if any
};

std::string Unescape(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            char c = text[++i];
            out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string Relation(const Node &node, const std::string &type)
{
    auto it = node.relations.find(type);
    return it == node.relations.end() ? "" : it->second;
}

struct Tree {
    std::vector<Node> nodes;
    std::string raw;
};

Tree ParseTree(const std::string &out)
{
    Tree tree;
    tree.raw = out;
    std::vector<std::string> pages; // the page tab of each depth
    for (const std::string &line : SplitLines(out)) {
        std::vector<std::string> f = SplitOn(line, '\t');
        if (f.size() != 7) {
            ADD_FAILURE() << "bad line: " << line;
            continue;
        }
        Node node;
        node.depth = atoi(f[0].c_str());
        node.role = f[1];
        node.name = Unescape(f[2]);
        node.description = Unescape(f[3]);
        node.text = Unescape(f[4]);
        if (!f[5].empty())
            for (const std::string &relation : SplitOn(f[5], ';')) {
                size_t eq = relation.find('=');
                node.relations[relation.substr(0, eq)] = Unescape(relation.substr(eq + 1));
            }
        if (!f[6].empty())
            for (const std::string &state : SplitOn(f[6], ','))
                node.states.insert(state);
        pages.resize(node.depth + 1);
        pages[node.depth] = node.role == "page tab" ? node.name : node.depth > 0 ? pages[node.depth - 1] : "";
        node.page = pages[node.depth];
        tree.nodes.push_back(node);
    }
    return tree;
}

// The tree once `ready` holds for it: the keys sent before have then been
// handled, and what the bridge tells has reached the bus. The program's
// windows are on the bus long before either, so one read could see the
// tree from before the keys.
Tree ReadTreeWhen(const LiveProgram &program, const std::map<std::string, std::string> &busEnv,
                  const std::function<bool(const Tree &)> &ready, const std::string &what)
{
    std::map<std::string, std::string> env = busEnv;
    env["PYTHONIOENCODING"] = "utf-8";
    const gint64 deadline = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
    Tree tree;
    do {
        ProcessResult r = RunProcess({PYTHON3, ATSPI_DUMP, std::to_string(program.pid()), "20"}, env, "", 60);
        EXPECT_EQ(r.status, 0) << r.err;
        if (r.status != 0)
            return tree;
        tree = ParseTree(r.out);
        if (ready(tree))
            return tree;
    } while (g_get_monotonic_time() < deadline);
    ADD_FAILURE() << "the tree never showed " << what << ":\n" << tree.raw;
    return tree;
}

const Node *Focused(const Tree &tree)
{
    for (const Node &node : tree.nodes)
        if (node.states.count("focused"))
            return &node;
    return nullptr;
}

// The program's environment: the test's bus, the bridge to it, the scripted
// module recording in `work`.
std::map<std::string, std::string> ProgramEnv(const PrivateBus &bus, const std::string &work)
{
    std::map<std::string, std::string> env = bus.env();
#if GTK_CHECK_VERSION(3, 0, 0)
    // GAIL and the bridge are part of GTK 3, which names them as modules no more.
    env["GTK_MODULES"] = BOXWATCH;
#else
    env["GTK_MODULES"] = std::string("gail:atk-bridge:") + BOXWATCH;
#endif
    env["MOCKP11_LOG"] = work + "/calls";
    env["MOCKP11_SCRIPT"] = work + "/script";
    return env;
}

// The test binary's own NO_AT_BRIDGE (GTK 3) is not the program's.
const std::vector<std::string> kWithBridge = {ENV_EXECUTABLE, "-u", "NO_AT_BRIDGE"};

// What a screen reader reads of the dialog: the window is a dialog; the
// tab list has a name; each PIN field is named with its label's text, and
// only the first field of each page is described by the page's guidance (a
// reader says a description at every field it is on); Esegui, the default,
// says so; a message box is an alert with its text; a typed PIN shows only
// as its mask.
TEST(Accessibility, TheDialogAndABoxAsAScreenReaderSeesThem)
{
    PrivateBus bus;
    Install install;
    install.WriteConf(std::string("pkcs11=") + MOCKP11 + "\n");
    const std::string work = MakeTempDir("a11y-run");
    {
        LiveProgram program(install, ProgramEnv(bus, work), kWithBridge);
        program.Type(kTypedPin);                  // the current PIN's field
        program.Keys({"alt+s", "alt+p"});         // the unblock page, its PUK field
        program.Type(kTypedPuk);
        program.Keys({"alt+m", "alt+t"});         // back, to the current PIN

        Tree tree = ReadTreeWhen(
            program, bus.env(),
            [](const Tree &t) {
                const Node *focused = Focused(t);
                bool pukTyped = false;
                for (const Node &node : t.nodes)
                    pukTyped = pukTyped || (node.name == "PUK:" && node.text.size() == kTypedPuk.size());
                return pukTyped && focused != nullptr && focused->name == "PIN attuale:";
            },
            "the PUK typed and the focus back in the current PIN's field");
        ASSERT_FALSE(tree.nodes.empty());
        EXPECT_EQ(tree.nodes[0].role, "dialog");
        EXPECT_EQ(tree.nodes[0].name, text::kWindowTitle);

        // The guidance of each page: the label on it that describes a field.
        std::map<std::string, std::string> guidance;
        for (const Node &node : tree.nodes)
            if (node.role == "label" && node.relations.count("description for"))
                guidance[node.page] = node.name;
        ASSERT_EQ(guidance.size(), 2u) << tree.raw;
        EXPECT_NE(guidance["Cambio PIN"].find("PIN"), std::string::npos);
        EXPECT_NE(guidance["Sblocco PIN"].find("PUK"), std::string::npos);

        std::map<std::string, std::vector<std::string>> names, described; // page -> entry names
        for (const Node &node : tree.nodes) {
            if (node.role != "password text")
                continue;
            SCOPED_TRACE(node.page + ": " + node.name);
            names[node.page].push_back(node.name);
            EXPECT_FALSE(node.name.empty()) << "an entry without a name of its own";
            EXPECT_EQ(Relation(node, "labelled by"), node.name) << "the name is not its label's text";
            const std::string by = Relation(node, "described by");
            if (!by.empty() || !node.description.empty()) {
                described[node.page].push_back(node.name);
                EXPECT_EQ(by, guidance[node.page]);
                EXPECT_EQ(node.description, "") << "a description beside the guidance";
            }
            EXPECT_EQ(node.text.find_first_not_of('*'), std::string::npos) << "the text is not a mask: " << node.text;
        }
        for (auto &page : names)
            std::sort(page.second.begin(), page.second.end());
        EXPECT_EQ(names["Cambio PIN"], std::vector<std::string>({"Conferma nuovo PIN:", "Nuovo PIN:", "PIN attuale:"}));
        EXPECT_EQ(names["Sblocco PIN"], std::vector<std::string>({"Conferma nuovo PIN:", "Nuovo PIN:", "PUK:"}));
        // The guidance once per page: on the field every way into the page
        // reaches first.
        EXPECT_EQ(described["Cambio PIN"], std::vector<std::string>({"PIN attuale:"})) << tree.raw;
        EXPECT_EQ(described["Sblocco PIN"], std::vector<std::string>({"PUK:"})) << tree.raw;

        std::map<std::string, const Node *> byRole; // the one tab list, the two buttons
        for (const Node &node : tree.nodes)
            // AT-SPI 2.5x (Debian 14) names the push button role "button".
            if (node.role == "page tab list" || node.role == "push button" || node.role == "button")
                byRole[node.role == "page tab list" ? node.role : node.name] = &node;
        ASSERT_TRUE(byRole.count("page tab list") && byRole.count("Esegui") && byRole.count("Chiudi")) << tree.raw;
        EXPECT_EQ(byRole["page tab list"]->name, "Operazioni sul PIN");
        EXPECT_TRUE(byRole["Esegui"]->states.count("is default")) << "Esegui does not say it is the default";
        EXPECT_FALSE(byRole["Chiudi"]->states.count("is default"));

        // The typed texts show as masks of their length, and nowhere as text.
        bool pinMask = false, pukMask = false;
        for (const Node &node : tree.nodes) {
            pinMask = pinMask || (node.name == "PIN attuale:" && node.text == std::string(kTypedPin.size(), '*'));
            pukMask = pukMask || (node.name == "PUK:" && node.text == std::string(kTypedPuk.size(), '*'));
        }
        EXPECT_TRUE(pinMask && pukMask) << "the typed fields must show their masks:\n" << tree.raw;
        EXPECT_EQ(tree.raw.find(kTypedPin), std::string::npos) << "a PIN exposed";
        EXPECT_EQ(tree.raw.find(kTypedPuk), std::string::npos) << "a PUK exposed";

        // Enter with the new PIN fields empty: an error box.
        program.Keys({"Return"});
        ASSERT_FALSE(program.BoxXid(0).empty());
        Tree withBox = ReadTreeWhen(
            program, bus.env(),
            [](const Tree &t) {
                for (const Node &node : t.nodes)
                    if (node.role == "alert" && node.depth == 0)
                        return true;
                return false;
            },
            "the box");
        // Titled with the program's name, its next step read with its text.
        int alertDepth = -1;
        bool alertText = false, alertHint = false;
        std::string alertName;
        for (const Node &node : withBox.nodes) {
            if (node.depth <= alertDepth)
                alertDepth = -1;
            if (node.role == "alert" && node.depth == 0) {
                alertDepth = 0;
                alertName = node.name;
            } else if (alertDepth >= 0 && node.role == "label") {
                alertText = alertText || node.name == text::kEmptyField;
                alertHint = alertHint || node.name == text::kHintEmptyField;
            }
        }
        EXPECT_TRUE(alertText) << "no alert with the box's text:\n" << withBox.raw;
        EXPECT_TRUE(alertHint) << "no alert with the box's next step:\n" << withBox.raw;
        EXPECT_EQ(alertName, text::kErrorTitle) << withBox.raw;
        EXPECT_EQ(withBox.raw.find(kTypedPin), std::string::npos) << "a PIN exposed";
        EXPECT_EQ(program.AnswerBox(), kBoxEmptyField);
        EXPECT_EQ(program.Cancel(), 0);
    }

    // The accessibility stack really ran on our bus, and ends with it.
    std::set<std::string> started;
    std::string startedNames;
    for (int pid : bus.Processes()) {
        started.insert(Comm(pid));
        startedNames += " " + Comm(pid);
    }
    EXPECT_TRUE(started.count("at-spi-bus-laun") && started.count("at-spi2-registr"))
        << "the accessibility bus did not run on the private bus; there ran:" << startedNames;
    bus.Stop();
    std::vector<int> left = bus.Processes();
    for (int i = 0; i < 250 && !left.empty(); ++i) {
        usleep(20000);
        PrivateBus::Reap();
        left = bus.Processes();
    }
    std::string names;
    for (int pid : left)
        names += " " + Comm(pid) + "(" + std::to_string(pid) + ")";
    EXPECT_TRUE(left.empty()) << "outlived the test:" << names;
}

// What `which` selection ("clipboard", "primary") holds now, or a note
// that nobody holds it.
std::string Selection(const std::string &which)
{
    ProcessResult r = RunProcess({XCLIP, "-o", "-selection", which}, {}, "", 10);
    return r.status == 0 ? r.out : "(nobody holds it: " + r.err + ")";
}

// xclip holding `text` in a selection, in the foreground, until it ends or
// another client takes the selection.
class SelectionHolder {
public:
    SelectionHolder(const std::string &which, const std::string &text, const std::string &dir)
    {
        const std::string file = dir + "/" + which + ".text";
        WriteFile(file, text);
        pid_ = SpawnProcess({XCLIP, "-quiet", "-selection", which, "-i", file}, {}, dir, dir + "/" + which + ".out",
                            dir + "/" + which + ".err");
        for (int i = 0; i < 250 && Selection(which) != text; ++i)
            usleep(20000);
        EXPECT_EQ(Selection(which), text) << "xclip does not hold the " << which;
    }
    ~SelectionHolder() { WaitProcess(pid_, 0); }

private:
    int pid_ = -1;
};

ProcessResult Act(const LiveProgram &program, const PrivateBus &bus, const std::vector<std::string> &steps)
{
    std::vector<std::string> argv = {PYTHON3, ATSPI_ACT, std::to_string(program.pid())};
    argv.insert(argv.end(), steps.begin(), steps.end());
    std::map<std::string, std::string> env = bus.env();
    env["PYTHONIOENCODING"] = "utf-8";
    ProcessResult r = RunProcess(argv, env, "", 120);
    std::printf("%s", r.out.c_str());
    return r;
}

bool BothTyped(const Tree &t)
{
    bool pin = false, puk = false;
    for (const Node &node : t.nodes) {
        pin = pin || (node.name == "PIN attuale:" && node.text.size() == kTypedPin.size());
        puk = puk || (node.name == "PUK:" && node.text.size() == kTypedPuk.size());
    }
    return pin && puk;
}

// An assistive technology's copy and cut on a masked field, over AT-SPI:
// the CLIPBOARD and PRIMARY keep what they held (here xclip's text), and the
// field keeps its text, shown as its mask. Selecting the whole field puts
// the mask in PRIMARY, as a selection with the mouse does.
TEST(Accessibility, AMaskedFieldCopiesAndCutsNothing)
{
    PrivateBus bus;
    Install install;
    install.WriteConf(std::string("pkcs11=") + MOCKP11 + "\n");
    const std::string work = MakeTempDir("a11y-copy");
    LiveProgram program(install, ProgramEnv(bus, work), kWithBridge);
    program.Type(kTypedPin);
    program.Keys({"alt+s", "alt+p"});
    program.Type(kTypedPuk);
    program.Keys({"alt+m", "alt+t"});
    ReadTreeWhen(program, bus.env(), BothTyped, "the PIN and the PUK typed");
    {
        SelectionHolder clipboard("clipboard", "prima", work), primary("primary", "prima", work);
        ProcessResult r = Act(program, bus,
                              {"copy", "PIN attuale:", "cut", "PIN attuale:", "copy", "PUK:", "cut", "PUK:", "text",
                               "PIN attuale:", "text", "PUK:"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Selection("clipboard"), "prima");
        EXPECT_EQ(Selection("primary"), "prima");
        EXPECT_NE(r.out.find("text\tPIN attuale:\t" + std::string(kTypedPin.size(), '*') + "\n"), std::string::npos)
            << "the field lost its text, or shows it";
        EXPECT_NE(r.out.find("text\tPUK:\t" + std::string(kTypedPuk.size(), '*') + "\n"), std::string::npos);

        r = Act(program, bus, {"select", "PIN attuale:"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string selected = Selection("primary");
        std::printf("PRIMARY after the selection: %s\n", selected.c_str());
        EXPECT_EQ(selected, std::string(kTypedPin.size(), '*'));
        EXPECT_EQ(Selection("clipboard"), "prima");
    }
    EXPECT_EQ(program.Cancel(), 0);
}

// "Esegui" and the fields' "activate" done over AT-SPI while the box of a
// wrong PIN is open: the box stops input events, not accessible actions,
// and each would send the refused PIN again. None starts a confirm; the
// box's own button closes it; after it, the action confirms as a click
// does (the refused PIN's field was emptied: the empty-field box).
TEST(Accessibility, AnActionStartsNoConfirmWhileABoxIsOpen)
{
    PrivateBus bus;
    Install install;
    install.WriteConf(std::string("pkcs11=") + MOCKP11 + "\n");
    const std::string work = MakeTempDir("a11y-confirm");
    WriteFile(work + "/script", "rv C_Login 0xa0\n");
    LiveProgram program(install, ProgramEnv(bus, work), kWithBridge);
    program.Fill(kTypedPin, "5678", "5678");
    program.BoxXid(0);
    ProcessResult r = Act(program, bus,
                          {"do", "Esegui", "do", "Esegui", "do", "Esegui", "do", "PIN attuale:", "do", "Nuovo PIN:",
                           "do", "Conferma nuovo PIN:", "do", "PUK:", "do", "OK"});
    EXPECT_EQ(r.status, 0) << r.err;
    // GTK 3 acts within the call: this one returns once its box is closed.
    const int again = SpawnProcess({PYTHON3, ATSPI_ACT, std::to_string(program.pid()), "do", "Esegui"}, bus.env(), "",
                                   work + "/again.out", work + "/again.err");
    program.BoxXid(1);
    EXPECT_EQ(program.SettleBoxes(), (std::vector<std::string>{kBoxPinWrong, kBoxEmptyField}));
    EXPECT_EQ(WaitProcess(again, 60), 0) << ReadFile(work + "/again.err");
    EXPECT_EQ(program.Cancel(), 0) << program.err();
    size_t logins = 0;
    for (const std::string &line : SplitLines(ReadFile(work + "/calls")))
        logins += line.rfind("C_Login ", 0) == 0;
    EXPECT_EQ(logins, 1u) << ReadFile(work + "/calls");
}


#ifdef ORCA
// Orca's start-up, up to its event loop, walks the active window of every
// application on the bus with calls that let no error through: a program
// that leaves meanwhile ("The application no longer exists") ends Orca.
// Once in its loop, Orca takes such errors in its stride. Just before the
// loop it tells the display that its start-up is complete, for the id it
// was given in DESKTOP_STARTUP_ID: a message to the root window, which this
// process's own connection to the display hears.
const char kOrcaStartupId[] = "orcaready_TIME0";

GdkFilterReturn HearStartupComplete(GdkXEvent *xevent, GdkEvent *, gpointer data)
{
    const XEvent *event = static_cast<const XEvent *>(xevent);
    if (event->type == ClientMessage && event->xclient.format == 8 &&
        event->xclient.message_type == gdk_x11_get_xatom_by_name("_NET_STARTUP_INFO_BEGIN")) {
        // A message's first 20 bytes; the rest follows in further ones.
        const std::string begin(event->xclient.data.b, sizeof(event->xclient.data.b));
        const std::string message = std::string("remove: ID=\"") + kOrcaStartupId + "\"";
        if (begin == message.substr(0, begin.size()))
            *static_cast<bool *>(data) = true;
    }
    return GDK_FILTER_CONTINUE;
}

// Listens from now on for Orca's start-up to be complete.
class OrcaStartup {
public:
    OrcaStartup()
    {
        GdkWindow *root = gdk_get_default_root_window();
        gdk_window_set_events(root, static_cast<GdkEventMask>(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK));
        gdk_window_add_filter(nullptr, HearStartupComplete, &complete_);
        gdk_display_sync(gdk_display_get_default()); // selected before Orca starts
    }
    ~OrcaStartup() { gdk_window_remove_filter(nullptr, HearStartupComplete, &complete_); }
    OrcaStartup(const OrcaStartup &) = delete;
    OrcaStartup &operator=(const OrcaStartup &) = delete;

    // True once Orca has said so; false when it ended first, or after
    // `seconds`.
    bool Wait(int orca, double seconds)
    {
        for (gint64 end = g_get_monotonic_time() + static_cast<gint64>(seconds * G_USEC_PER_SEC);
             !complete_ && g_get_monotonic_time() < end && waitpid(orca, nullptr, WNOHANG) == 0;) {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            if (!complete_)
                usleep(20000);
        }
        return complete_;
    }

private:
    bool complete_ = false;
};
#endif

// Closing the dialog while assistive technology listens: a tool of ours
// (tests/a11y/atspi_watch.py) that registers for events as a screen reader
// does and walks the whole tree, so every accessible exists, the notebook's
// pages included; with Orca itself beside it where Orca is installed.
// Escape destroys the window, as the frame's close button does. GTK 3's
// page accessibles, asked about while their pages leave the notebook,
// printed a critical for each page; nothing may be printed, and the tool
// must have heard the window's objects go.
void CloseUnderListeners(bool withOrca)
{
    PrivateBus bus;
    Install install;
    install.WriteConf(std::string("pkcs11=") + MOCKP11 + "\n");
    const std::string work = MakeTempDir("a11y-close");
    std::map<std::string, std::string> env = bus.env();
#if GTK_CHECK_VERSION(3, 0, 0)
    env["GTK_MODULES"] = BOXWATCH;
#else
    env["GTK_MODULES"] = std::string("gail:atk-bridge:") + BOXWATCH;
#endif
    env["MOCKP11_LOG"] = work + "/calls";
    env["MOCKP11_SCRIPT"] = work + "/script";
    // Under the sanitizers, whole stacks for this run: GTK 3 leaks a key
    // binding each time a screen reader asks for one, and the fast stack of
    // that leak may end at g_malloc, before the frame lsan.supp names.
    const char *asan = getenv("ASAN_OPTIONS");
    if (asan != nullptr && *asan != '\0')
        env["ASAN_OPTIONS"] = std::string(asan) + ":fast_unwind_on_malloc=0";
    std::vector<std::string> watch = {PYTHON3, ATSPI_WATCH};
    int orca = -1;
    if (withOrca) {
#ifdef ORCA
        // No speech or braille: only its listening is wanted, on our display
        // and buses. Orca refuses to start beside any other Orca of the same
        // user on the machine (it asks pgrep), and --replace would kill
        // those: here it is shown none, for it is alone on its buses.
        const std::string bin = work + "/bin";
        mkdir(bin.c_str(), 0700);
        WriteFile(bin + "/pgrep", "#!/bin/sh\nexit 1\n");
        chmod((bin + "/pgrep").c_str(), 0700);
        std::map<std::string, std::string> orcaEnv = bus.env();
        orcaEnv["PATH"] = bin + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
        orcaEnv["DESKTOP_STARTUP_ID"] = kOrcaStartupId;
        OrcaStartup startup;
        orca = SpawnProcess({ORCA, "--disable=speech", "--disable=braille", "--user-prefs=" + work + "/orca",
                             "--debug-file=" + work + "/orca.debug"},
                            orcaEnv, work, work + "/orca.out", work + "/orca.err");
        watch.push_back("--after-another-tool");
        // The program starts once Orca's start-up is over.
        if (orca > 0 && !startup.Wait(orca, 180)) {
            kill(orca, SIGKILL);
            WaitProcess(orca, 10);
            FAIL() << "Orca never completed its start-up: " << ReadFile(work + "/orca.err");
        }
#endif
        ASSERT_GT(orca, 0) << "Orca is not there";
    }
    std::string record, watchErr;
    {
        LiveProgram program(install, env, {ENV_EXECUTABLE, "-u", "NO_AT_BRIDGE"});
        std::map<std::string, std::string> watchEnv = bus.env();
        watchEnv["PYTHONIOENCODING"] = "utf-8";
        const std::string ready = work + "/ready";
        watch.insert(watch.end(), {std::to_string(program.pid()), ready, "60"});
        const int watcher = SpawnProcess(watch, watchEnv, "", work + "/watch.out", work + "/watch.err");
        struct stat st;
        for (int i = 0; i < 2400 && stat(ready.c_str(), &st) != 0 && waitpid(watcher, nullptr, WNOHANG) == 0; ++i)
            usleep(50000);
        ASSERT_EQ(stat(ready.c_str(), &st), 0) << "the tool never walked the tree: " << ReadFile(work + "/watch.err");
        program.Keys({"Escape"});
        EXPECT_EQ(program.WaitForExit(), 0);
        EXPECT_EQ(WaitProcess(watcher, 90), 0) << ReadFile(work + "/watch.err");
        record = ReadFile(work + "/watch.out");
        watchErr = ReadFile(work + "/watch.err");
        EXPECT_EQ(program.err(), "") << "while the tool heard:\n" << record;
    }
    if (orca > 0) {
        EXPECT_EQ(waitpid(orca, nullptr, WNOHANG), 0) << "Orca ended before the program: " << ReadFile(work + "/orca.err");
        kill(orca, SIGKILL);
        WaitProcess(orca, 10);
    }
    EXPECT_EQ(watchErr, "");
    const size_t split = record.find("\n--\n");
    ASSERT_NE(split, std::string::npos) << record;
    Tree tree = ParseTree(record.substr(0, split + 1));
    std::vector<std::string> tabs;
    for (const Node &node : tree.nodes)
        if (node.role == "page tab")
            tabs.push_back(node.name);
    EXPECT_EQ(tabs, std::vector<std::string>({"Cambio PIN", "Sblocco PIN"})) << tree.raw;
    // It heard the window close, and the tab list go; on GTK 3 each page
    // too, named as it was (GAIL's pages on GTK+ 2 say nothing as they go).
    const std::string heard = record.substr(split + 4);
    std::vector<std::string> going = {std::string("window:destroy\t0\tdialog\t") + text::kWindowTitle,
                                      "object:state-changed:defunct\t1\tpage tab list\tOperazioni sul PIN"};
#if GTK_CHECK_VERSION(3, 0, 0)
    for (const std::string &tab : tabs)
        going.push_back("object:state-changed:defunct\t1\tpage tab\t" + tab);
#endif
    for (const std::string &line : going)
        EXPECT_NE(heard.find(line + "\n"), std::string::npos) << "not heard: " << line << "\n" << heard;
}

TEST(Accessibility, ClosingUnderAListeningToolPrintsNothing)
{
    CloseUnderListeners(false);
}

#ifdef ORCA
TEST(Accessibility, ClosingUnderOrcaPrintsNothing)
{
    CloseUnderListeners(true);
}
#endif

} // namespace
