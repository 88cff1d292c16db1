// The PIN and an input method: with GTK_IM_MODULE=xim and ibus as the XIM
// server (on the test's X server, with its own bus and session bus), the
// masked fields hand no key to the server, and a dead key still composes
// in them. ibus's bus is watched with dbus-monitor: every key a client's
// input method passes on is an InputContext.ProcessKeyEvent call there.
#include <dirent.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "live_program.h"
#include "process.h"
#include "program_run.h"
#include "texts.h"
#include "unchecked_leaks.h"

// Last: Xlib's macros (None, Status) would clash with GoogleTest's names.
#include <gdk/gdkx.h>

namespace {

// ibus-daemon with its XIM server, a session bus for it, and dbus-monitor on
// ibus's own bus: all of it under a runtime directory and HOME of the test's
// own, ended with the test.
class Ibus {
public:
    Ibus()
    {
        // What ibus-daemon starts outlives it for a moment; as their
        // subreaper this process collects them.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        dir_ = MakeTempDir("ibus");
        mkdir((dir_ + "/run").c_str(), 0700);
        mkdir((dir_ + "/home").c_str(), 0700);
        env_ = {{"XDG_RUNTIME_DIR", dir_ + "/run"},
                {"HOME", dir_ + "/home"},
                {"XDG_CONFIG_HOME", dir_ + "/home/.config"},
                {"XDG_CACHE_HOME", dir_ + "/home/.cache"},
                {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir_ + "/bus"}};
        SpawnProcess({DBUS_DAEMON, "--session", "--nofork", "--nopidfile", "--address=" + env_["DBUS_SESSION_BUS_ADDRESS"]},
                     env_, dir_, dir_ + "/bus.out", dir_ + "/bus.err");
        struct stat st;
        for (int i = 0; i < 500 && stat((dir_ + "/bus").c_str(), &st) != 0; ++i)
            usleep(20000);
        SpawnProcess({IBUS_DAEMON, "--xim", "--panel=disable", "--emoji-extension=disable", "--config=disable",
                      "--cache=none"},
                     env_, dir_, dir_ + "/ibus.out", dir_ + "/ibus.err");
        // ibus writes its bus's address where its clients look for it.
        const std::string busDir = dir_ + "/home/.config/ibus/bus";
        for (int i = 0; i < 1500 && address_.empty(); ++i) {
            if (DIR *d = opendir(busDir.c_str())) {
                while (dirent *entry = readdir(d)) {
                    if (entry->d_name[0] == '.')
                        continue;
                    for (const std::string &line : SplitLines(ReadFile(busDir + "/" + entry->d_name)))
                        if (line.rfind("IBUS_ADDRESS=", 0) == 0)
                            address_ = line.substr(strlen("IBUS_ADDRESS="));
                }
                closedir(d);
            }
            if (address_.empty())
                usleep(20000);
        }
        EXPECT_FALSE(address_.empty()) << "ibus-daemon gave no address: " << ReadFile(dir_ + "/ibus.err");
        SpawnProcess({DBUS_MONITOR, "--address", address_, "type='method_call',member='ProcessKeyEvent'"}, env_, dir_,
                     dir_ + "/monitor.out", dir_ + "/monitor.err");
    }
    ~Ibus()
    {
        // Everything started here carries the runtime directory.
        const std::string mark = "XDG_RUNTIME_DIR=" + dir_ + "/run";
        for (int round = 0; round < 2; ++round) {
            if (DIR *proc = opendir("/proc")) {
                while (dirent *entry = readdir(proc)) {
                    const int pid = atoi(entry->d_name);
                    if (pid <= 0 || pid == getpid())
                        continue;
                    const std::string environ = ReadFile("/proc/" + std::string(entry->d_name) + "/environ");
                    if (environ.find(mark + '\0') != std::string::npos || environ.substr(0, mark.size() + 1) == mark + '\0')
                        kill(pid, SIGKILL);
                }
                closedir(proc);
            }
            usleep(100000);
            while (waitpid(-1, nullptr, WNOHANG) > 0) {
            }
        }
    }

    // The key values ibus was given, in order, as dbus-monitor saw them.
    std::vector<unsigned> Keys() const
    {
        std::vector<unsigned> keys;
        const std::vector<std::string> lines = SplitLines(ReadFile(dir_ + "/monitor.out"));
        for (size_t i = 0; i + 1 < lines.size(); ++i) {
            if (lines[i].find("member=ProcessKeyEvent") == std::string::npos)
                continue;
            unsigned keyval = 0;
            if (sscanf(lines[i + 1].c_str(), " uint32 %u", &keyval) == 1)
                keys.push_back(keyval);
        }
        return keys;
    }

    std::string monitorOut() const { return ReadFile(dir_ + "/monitor.out"); }

private:
    std::string dir_, address_;
    std::map<std::string, std::string> env_;
};

void Pump(gint64 microseconds)
{
    const gint64 end = g_get_monotonic_time() + microseconds;
    while (g_get_monotonic_time() < end) {
        while (gtk_events_pending())
            gtk_main_iteration();
        usleep(10000);
    }
}

// A visible field of this test's own that goes through XIM: what it is
// typed reaches ibus, and shows that the server is up and watched.
class XimField {
public:
    XimField()
    {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        entry_ = gtk_entry_new();
        g_object_set(entry_, "im-module", "xim", NULL);
        gtk_container_add(GTK_CONTAINER(window_), entry_);
        gtk_widget_show_all(window_);
        Pump(200000);
    }
    ~XimField() { gtk_widget_destroy(window_); }

    // Types `key` into it until ibus has been given that key, for up to
    // 30 s: the first tries may come before the server or the monitor is
    // ready.
    bool TypeUntilSeen(const Ibus &ibus, const char *key, unsigned keyval)
    {
        const std::string xid = std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(window_)));
        for (int i = 0; i < 30; ++i) {
            RunProcess({XDOTOOL, "windowfocus", "--sync", xid}, {}, "", 10);
            RunProcess({XDOTOOL, "key", key}, {}, "", 10);
            for (int j = 0; j < 10; ++j) {
                Pump(100000);
                for (unsigned seen : ibus.Keys())
                    if (seen == keyval)
                        return true;
            }
        }
        return false;
    }

private:
    // GTK 3's XIM module (Debian 13) gives the field's window a native X
    // window whose parts it never frees; the fast stack of that leak ends
    // in GLib. Declared first, it spans the field's whole life.
    const UncheckedLeaks toolkit_;
    GtkWidget *window_ = nullptr;
    GtkWidget *entry_ = nullptr;
};

// Key values between the last `after` and the first `before` that follows it.
std::vector<unsigned> Between(const std::vector<unsigned> &keys, unsigned after, unsigned before)
{
    std::vector<unsigned> between;
    size_t start = 0;
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == after)
            start = i + 1;
    for (size_t i = start; i < keys.size() && keys[i] != before; ++i)
        if (keys[i] != after)
            between.push_back(keys[i]);
    return between;
}

TEST(InputMethod, TheMaskedFieldsGiveNoKeyToTheServerAndStillCompose)
{
    Ibus ibus;
    // For this process's own field; the program gets it in its environment.
    g_setenv("XMODIFIERS", "@im=ibus", TRUE);
    const unsigned kKeyX = 0x78, kKeyZ = 0x7a; // keysyms of "x" and "z", typed by no one else
    {
        XimField field;
        ASSERT_TRUE(field.TypeUntilSeen(ibus, "x", kKeyX)) << "ibus never got a key of XIM:\n" << ibus.monitorOut();
    }

    // The dead key in the server's keymap before the program reads it: one
    // that xdotool had to map for the moment could reach the program before
    // the new mapping did. F12 on this server is ours to give away.
    ASSERT_EQ(RunProcess({XMODMAP, "-e", "keysym F12 = dead_acute"}, {}, "").status, 0);

    Install install;
    install.WriteConf(std::string("pkcs11=") + MOCKP11 + "\n");
    const std::string work = MakeTempDir("inputmethod");
    std::map<std::string, std::string> env = {{"GTK_IM_MODULE", "xim"},
                                              {"XMODIFIERS", "@im=ibus"},
                                              {"MOCKP11_LOG", work + "/calls"},
                                              {"MOCKP11_SCRIPT", work + "/script"}};
    {
        LiveProgram program(install, env);
        // An acute accent on "e" (a dead key, composed as GTK's simple input
        // context does), then digits; the new PIN twice; Return.
        program.Keys({"dead_acute", "e"});
        program.Type("123");
        program.Keys({"Tab"});
        program.Type("5678");
        program.Keys({"Tab"});
        program.Type("5678");
        program.Keys({"Return"});
        EXPECT_EQ(program.AnswerBox(), kBoxPinWrong);
        EXPECT_EQ(program.Cancel(), 0);
    }
    // Once ibus has a key typed after the program's, it has all of them.
    {
        XimField field;
        ASSERT_TRUE(field.TypeUntilSeen(ibus, "z", kKeyZ)) << ibus.monitorOut();
    }
    std::string given;
    for (unsigned keyval : Between(ibus.Keys(), kKeyX, kKeyZ))
        given += " " + std::to_string(keyval);
    std::printf("key values ibus was given by the program:%s\n", given.empty() ? " none" : given.c_str());
    EXPECT_EQ(given, "") << "the input method server saw the PIN's keys";

    std::string login;
    for (const std::string &line : SplitLines(ReadFile(work + "/calls")))
        if (line.rfind("C_Login ", 0) == 0)
            login += line + "\n";
    std::printf("%s", login.c_str());
    EXPECT_NE(login.find(" pin=" + Hex("\xc3\xa9" "123") + " "), std::string::npos) << "not composed: " << login;
}

} // namespace
