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
// With BOXWATCH_GEOMETRY set, the main window's geometry is written there
// once it has settled after being shown and after every page switch:
//   page N
//   screen W H
//   NAME X Y W H REQW REQH MAPPED   (root coordinates; for "dialog1" the
//                                    frame, from the window manager)
// for the window, the tabs, the six fields and the two buttons.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <utility>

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

// Only an X11 window has an XID: under Wayland the line is left out.
void RecordXid(const char *kind, GtkWidget *widget)
{
    GdkWindow *window = gtk_widget_get_window(widget);
#if GTK_CHECK_VERSION(3, 0, 0)
    if (!GDK_IS_X11_WINDOW(window))
        return;
#endif
    Record(std::string(kind) + " " + std::to_string(GDK_WINDOW_XID(window)), "BOXWATCH_XIDS");
}

// What the widget asks for, as its parent reads it.
GtkRequisition Requested(GtkWidget *widget)
{
    GtkRequisition req;
#if GTK_CHECK_VERSION(3, 0, 0)
    gtk_widget_get_preferred_size(widget, &req, nullptr);
#else
    gtk_widget_get_child_requisition(widget, &req);
#endif
    return req;
}

const char *const kGeometryWidgets[] = {"tabChange", "tabUnblock", "entryOld", "entryNew", "entryConfirm",
                                        "entry1",    "entry2",     "entry3",   "BtnOk",    "BtnCancel"};

std::string Rect(const char *name, int x, int y, int w, int h, int reqW, int reqH, bool mapped)
{
    return std::string(name) + " " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
           std::to_string(h) + " " + std::to_string(reqW) + " " + std::to_string(reqH) + " " + (mapped ? "1" : "0");
}

// By name, internal children and a notebook's tabs included.
void FindInTree(GtkWidget *widget, gpointer data)
{
    auto *wanted = static_cast<std::pair<const char *, GtkWidget *> *>(data);
    if (wanted->second != nullptr)
        return;
    if (strcmp(gtk_widget_get_name(widget), wanted->first) == 0)
        wanted->second = widget;
    else if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(GTK_CONTAINER(widget), FindInTree, data);
}

GtkWidget *FindAnyByName(GtkWidget *top, const char *name)
{
    std::pair<const char *, GtkWidget *> wanted(name, nullptr);
    FindInTree(top, &wanted);
    return wanted.second;
}

gboolean RecordGeometry(gpointer data)
{
    GtkWidget *window = GTK_WIDGET(data);
    GdkWindow *gdkWindow = gtk_widget_get_window(window);
    if (gdkWindow != nullptr) {
        GtkWidget *notebook = FindByName(window, "notebook1");
        Record("page " + std::to_string(notebook ? gtk_notebook_get_current_page(GTK_NOTEBOOK(notebook)) : -1),
               "BOXWATCH_GEOMETRY");
        GdkScreen *screen = gtk_widget_get_screen(window);
        Record("screen " + std::to_string(gdk_screen_get_width(screen)) + " " +
                   std::to_string(gdk_screen_get_height(screen)),
               "BOXWATCH_GEOMETRY");
        GdkRectangle frame;
        gdk_window_get_frame_extents(gdkWindow, &frame);
        const GtkRequisition windowReq = Requested(window);
        Record(Rect("dialog1", frame.x, frame.y, frame.width, frame.height, windowReq.width, windowReq.height,
                    gtk_widget_get_mapped(window)),
               "BOXWATCH_GEOMETRY");
        int originX = 0, originY = 0;
        gdk_window_get_origin(gdkWindow, &originX, &originY);
        GtkAllocation client;
        gtk_widget_get_allocation(window, &client);
        Record(Rect("client", originX, originY, client.width, client.height, windowReq.width, windowReq.height,
                    true),
               "BOXWATCH_GEOMETRY");
        for (const char *name : kGeometryWidgets) {
            GtkWidget *widget = FindAnyByName(window, name);
            int x = 0, y = 0;
            if (widget == nullptr || !gtk_widget_translate_coordinates(widget, window, 0, 0, &x, &y)) {
                Record(Rect(name, 0, 0, 0, 0, 0, 0, false), "BOXWATCH_GEOMETRY");
                continue;
            }
            const GtkRequisition req = Requested(widget);
            GtkAllocation allocation;
            gtk_widget_get_allocation(widget, &allocation);
            Record(Rect(name, originX + x, originY + y, allocation.width, allocation.height, req.width, req.height,
                        gtk_widget_get_mapped(widget)),
                   "BOXWATCH_GEOMETRY");
        }
    }
    g_object_unref(window);
    return FALSE;
}

// Time for the window manager's answer and the new page's drawing.
void RecordGeometryLater(GtkWidget *window)
{
    if (getenv("BOXWATCH_GEOMETRY"))
        g_timeout_add(400, RecordGeometry, g_object_ref(window));
}

void OnSwitchPage(GtkNotebook *, gpointer, guint, gpointer window)
{
    RecordGeometryLater(GTK_WIDGET(window));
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
        // Below idle priority, so that what the program itself queues once
        // its window is up (the icon, the first paint) has run before.
        g_timeout_add_full(G_PRIORITY_DEFAULT_IDLE + 10, 100, ActOnWindow, window, NULL);
        GtkWidget *notebook = FindByName(GTK_WIDGET(window), "notebook1");
        if (notebook && getenv("BOXWATCH_GEOMETRY"))
            g_signal_connect_after(notebook, "switch-page", G_CALLBACK(OnSwitchPage), window);
        RecordGeometryLater(GTK_WIDGET(window));
    };
}
