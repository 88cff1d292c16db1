// A GTK module for the benchmark (loaded through GTK_MODULES), the same in
// the program and in the floors, so all are measured alike. It writes one
// line per measurement to the file descriptor BENCH_FD.
//
// Built against GTK+ 2 and against GTK 3 alike (libbenchmod.so and
// libbenchmod3.so): a toolkit refuses a module of the other one.
//
// BENCH_MODE=map: when the first top-level window is mapped on the X server,
// writes "mapped <CLOCK_MONOTONIC ns> <VmHWM kB>" and ends the process; with
// BENCH_SETTLE_MS, it waits that long first (the program sets its icon after
// the map) and then writes "settled <VmHWM kB> <VmRSS kB> <icon sizes>
// <renderers>" as well: the sizes of the window's icon list, and the SVG
// renderer's libraries mapped into the process, comma-separated, or "-".
//
// BENCH_MODE=confirm (the program only): once the dialog is mapped, reads
// commands from BENCH_CMD_FD, one a line: "go 0" fills the change page with
// the first PIN as the current one and the second as the new one, "go 1" the
// other way round, and presses Enter in the last field; when the success box
// is mapped it writes "confirmed <ns from Enter to box> <VmRSS kB>" and
// closes the box. "quit" presses Cancel. The PINs are the benchmark's
// throwaway card PINs.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include <gtk/gtk.h>

namespace {

const char *const kPins[2] = {"1234", "5678"};

int g_out = -1;
bool g_confirm = false;
bool g_started = false;
GtkWidget *g_window = nullptr;
long long g_enter_ns = 0;

long long NowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// A field of /proc/self/status, in kB.
long StatusKb(const char *field)
{
    FILE *f = fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long value = -1;
    const size_t n = strlen(field);
    while (fgets(line, sizeof(line), f))
        if (strncmp(line, field, n) == 0 && line[n] == ':')
            value = strtol(line + n + 1, nullptr, 10);
    fclose(f);
    return value;
}

// The SVG renderer and what it alone brings in: none of them is needed to
// draw the dialog or a PNG icon.
std::string RendererLibraries()
{
    static const char *const kNames[] = {"librsvg", "libpixbufloader-svg", "libxml2", "libicu", "libcairo-gobject"};
    std::string found;
    FILE *f = fopen("/proc/self/maps", "r");
    if (!f)
        return "?";
    char line[4096];
    bool seen[sizeof(kNames) / sizeof(kNames[0])] = {};
    while (fgets(line, sizeof(line), f)) {
        const char *slash = strrchr(line, '/');
        for (size_t i = 0; slash && i < sizeof(kNames) / sizeof(kNames[0]); ++i)
            if (!seen[i] && strncmp(slash + 1, kNames[i], strlen(kNames[i])) == 0)
                seen[i] = true;
    }
    fclose(f);
    for (size_t i = 0; i < sizeof(kNames) / sizeof(kNames[0]); ++i)
        if (seen[i])
            found += std::string(found.empty() ? "" : ",") + kNames[i];
    return found.empty() ? "-" : found;
}

// By the name libglade gives a widget, or the id GtkBuilder keeps for it
// (GTK 3 keeps the two apart).
GtkWidget *FindByName(GtkWidget *widget, const char *name)
{
    const char *id = GTK_IS_BUILDABLE(widget) ? gtk_buildable_get_name(GTK_BUILDABLE(widget)) : nullptr;
    if (strcmp(gtk_widget_get_name(widget), name) == 0 || (id && strcmp(id, name) == 0))
        return widget;
    if (!GTK_IS_CONTAINER(widget))
        return nullptr;
    GtkWidget *found = nullptr;
    GList *children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList *c = children; c && !found; c = c->next)
        found = FindByName(GTK_WIDGET(c->data), name);
    g_list_free(children);
    return found;
}

void Write(const std::string &line)
{
    std::string l = line + "\n";
    if (write(g_out, l.data(), l.size()) < 0)
        _exit(3);
}

void SetField(const char *name, const char *text)
{
    gtk_entry_set_text(GTK_ENTRY(FindByName(g_window, name)), text);
}

gboolean ClickOk(gpointer data)
{
    GtkWidget *box = GTK_WIDGET(data);
    gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    g_object_unref(box);
    return FALSE;
}

gboolean OnCommand(GIOChannel *channel, GIOCondition, gpointer)
{
    gchar *line = nullptr;
    if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
        _exit(4);
    }
    if (strncmp(line, "go ", 3) == 0) {
        const int way = line[3] == '1';
        SetField("entryOld", kPins[way]);
        SetField("entryNew", kPins[1 - way]);
        SetField("entryConfirm", kPins[1 - way]);
        g_enter_ns = NowNs();
        gtk_widget_activate(FindByName(g_window, "entryConfirm"));
    } else if (strncmp(line, "quit", 4) == 0) {
        gtk_button_clicked(GTK_BUTTON(FindByName(g_window, "BtnCancel")));
    }
    g_free(line);
    return TRUE;
}

gboolean Settled(gpointer data)
{
    // A themed icon is not kept in the window: its sizes are read back from
    // the X property (one long per value: width, height, the pixels).
    std::string sizes;
    GdkAtom type;
    gint format = 0, bytes = 0;
    guchar *value = nullptr;
    if (gdk_property_get(gtk_widget_get_window(GTK_WIDGET(data)), gdk_atom_intern("_NET_WM_ICON", FALSE),
                         gdk_atom_intern("CARDINAL", FALSE), 0, G_MAXLONG, FALSE, &type, &format, &bytes, &value) &&
        format == 32) {
        const long *icon = reinterpret_cast<const long *>(value);
        const size_t n = static_cast<size_t>(bytes) / sizeof(long);
        for (size_t i = 0; i + 2 <= n; i += 2 + static_cast<size_t>(icon[i] * icon[i + 1]))
            sizes += std::string(sizes.empty() ? "" : ",") + std::to_string(icon[i]);
    }
    g_free(value);
    Write("settled " + std::to_string(StatusKb("VmHWM")) + " " + std::to_string(StatusKb("VmRSS")) + " " +
          (sizes.empty() ? "-" : sizes) + " " + RendererLibraries());
    _exit(0);
}

gboolean OnMapEvent(GSignalInvocationHint *, guint n, const GValue *values, gpointer)
{
    if (n < 1)
        return TRUE;
    GObject *object = static_cast<GObject *>(g_value_get_object(&values[0]));
    if (GTK_IS_MESSAGE_DIALOG(object)) {
        if (g_confirm) {
            GtkMessageType type = GTK_MESSAGE_OTHER;
            g_object_get(object, "message-type", &type, NULL);
            if (type == GTK_MESSAGE_INFO)
                Write("confirmed " + std::to_string(NowNs() - g_enter_ns) + " " + std::to_string(StatusKb("VmRSS")));
            else
                Write("refused");
            g_idle_add(ClickOk, g_object_ref(object));
        }
        return TRUE;
    }
    if (!GTK_IS_WINDOW(object) || gtk_window_get_window_type(GTK_WINDOW(object)) != GTK_WINDOW_TOPLEVEL ||
        g_started)
        return TRUE;
    g_started = true;
    if (!g_confirm) {
        Write("mapped " + std::to_string(NowNs()) + " " + std::to_string(StatusKb("VmHWM")));
        const char *settle = getenv("BENCH_SETTLE_MS");
        if (!settle || atoi(settle) <= 0)
            _exit(0);
        g_timeout_add(static_cast<guint>(atoi(settle)), Settled, object);
        return TRUE;
    }
    g_window = GTK_WIDGET(object);
    const char *cmd = getenv("BENCH_CMD_FD");
    GIOChannel *channel = g_io_channel_unix_new(cmd ? atoi(cmd) : 0);
    g_io_add_watch(channel, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), OnCommand, nullptr);
    Write("ready");
    return TRUE;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void gtk_module_init(gint *, gchar ***)
{
    const char *fd = getenv("BENCH_FD");
    g_out = fd ? atoi(fd) : 1;
    const char *mode = getenv("BENCH_MODE");
    g_confirm = mode && strcmp(mode, "confirm") == 0;
    g_type_class_unref(g_type_class_ref(GTK_TYPE_WIDGET));
    g_signal_add_emission_hook(g_signal_lookup("map-event", GTK_TYPE_WIDGET), 0, OnMapEvent, nullptr, nullptr);
}
