// A GTK module for tests of the real executable (loaded through GTK_MODULES):
// it writes every message box the program shows, and the main window when it
// appears, to $BOXWATCH_LOG, one line each:
//   error<TAB>text     info<TAB>text     window<TAB>title<TAB>focus-widget-name
// (line breaks in texts written as \n); a box with a secondary text gets it
// after one more tab: error<TAB>text<TAB>secondary. Boxes are closed with their OK button
// unless BOXWATCH_BOXES=leave; the main window is then left alone
// (BOXWATCH_WINDOW=keep, the default), closed with Cancel (cancel), or sent
// a delete event as from the window manager (close). With BOXWATCH_XIDS set,
// the X window of each box and of the main window is written there
// ("box XID", "window XID"), for xdotool to give them the focus.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <gdk/gdkx.h>

#include "boxes.h"

namespace {

BoxWatcher *g_watcher = nullptr;

std::string Escape(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

void Record(const std::string &line, const char *file = "BOXWATCH_LOG")
{
    const char *path = getenv(file);
    if (!path)
        return;
    FILE *f = fopen(path, "a");
    if (!f)
        return;
    fprintf(f, "%s\n", line.c_str());
    fclose(f);
}

void RecordXid(const char *kind, GtkWidget *widget)
{
    Record(std::string(kind) + " " + std::to_string(GDK_WINDOW_XID(widget->window)), "BOXWATCH_XIDS");
}

gboolean ActOnWindow(gpointer data)
{
    GtkWidget *window = GTK_WIDGET(data);
    const char *action = getenv("BOXWATCH_WINDOW");
    if (action && strcmp(action, "cancel") == 0) {
        GtkWidget *cancel = FindByName(window, "BtnCancel");
        if (cancel)
            gtk_button_clicked(GTK_BUTTON(cancel));
    } else if (action && strcmp(action, "close") == 0) {
        SendDeleteEvent(window);
    }
    g_object_unref(window);
    return FALSE;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void gtk_module_init(gint *, gchar ***)
{
    g_watcher = new BoxWatcher;
    const char *boxes = getenv("BOXWATCH_BOXES");
    if (boxes && strcmp(boxes, "leave") == 0)
        g_watcher->close = BoxClose::Leave;
    // The X window first: a test that sees the line may go for the window.
    g_watcher->onShown = [](const ShownBox &box) {
        RecordXid("box", box.widget);
        Record(std::string(box.type == GTK_MESSAGE_ERROR ? "error" : box.type == GTK_MESSAGE_INFO ? "info" : "other") +
               "\t" + Escape(box.text) + (box.secondary.empty() ? "" : "\t" + Escape(box.secondary)));
    };
    g_watcher->onWindow = [](GtkWindow *window) {
        RecordXid("window", GTK_WIDGET(window));
        GtkWidget *focus = gtk_window_get_focus(window);
        Record(std::string("window\t") + Escape(gtk_window_get_title(window) ? gtk_window_get_title(window) : "") +
               "\t" + (focus ? gtk_widget_get_name(focus) : ""));
        g_object_ref(window);
        g_timeout_add(100, ActOnWindow, window);
    };
}
