// What differs between GTK+ 2 and GTK 3 in the program's own calls, in one
// place: each name here is the GTK+ 2 call in a GTK+ 2 build and its GTK 3
// form in a GTK 3 build (-DCHANGEPIN_TOOLKIT=gtk3).
#ifndef TOOLKIT_H
#define TOOLKIT_H

#include <gtk/gtk.h>

#if GTK_CHECK_VERSION(3, 0, 0)
#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

// "destroy" is a widget's signal, and "switch-page" passes the page itself.
typedef GtkWidget ToolkitObject;
typedef GtkWidget ToolkitNotebookPage;
typedef GCallback ToolkitSignalFunc;
#define TOOLKIT_SIGNAL_FUNC(f) G_CALLBACK(f)

// An ordinary connection: not swapped, not after, no destroy notify.
inline void ToolkitConnect(GtkWidget *widget, const char *signal, ToolkitSignalFunc handler, gpointer data)
{
    g_signal_connect_data(widget, signal, handler, data, NULL, static_cast<GConnectFlags>(0));
}

// The time a request to bring a window in front carries. On X11 the
// server's current time, which window managers of the GNOME family accept
// where an older one would be refused; elsewhere (Wayland) no time is
// asked of the display, and the compositor decides.
inline guint32 ToolkitPresentTime(GtkWidget *widget)
{
#ifdef GDK_WINDOWING_X11
    GdkWindow *window = gtk_widget_get_window(widget);
    if (window != NULL && GDK_IS_X11_DISPLAY(gdk_window_get_display(window)))
        return gdk_x11_get_server_time(window);
#endif
    (void)widget;
    return GDK_CURRENT_TIME;
}

// Deprecated since GTK 3.12 and 3.24, and still what the toolkit does
// itself: a dialog's button row, and the order Tab follows in a container.
inline GtkWidget *ToolkitDialogActionArea(GtkDialog *dialog)
{
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    return gtk_dialog_get_action_area(dialog);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

inline void ToolkitSetFocusChain(GtkContainer *container, GList *chain)
{
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_container_set_focus_chain(container, chain);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

#else
#include <gdk/gdkx.h>

typedef GtkObject ToolkitObject;
typedef GtkNotebookPage ToolkitNotebookPage;
typedef GtkSignalFunc ToolkitSignalFunc;
#define TOOLKIT_SIGNAL_FUNC(f) GTK_SIGNAL_FUNC(f)

inline void ToolkitConnect(GtkWidget *widget, const char *signal, ToolkitSignalFunc handler, gpointer data)
{
    gtk_signal_connect_full(GTK_OBJECT(widget), signal, handler, NULL, data, NULL, FALSE, FALSE);
}

inline guint32 ToolkitPresentTime(GtkWidget *widget)
{
    return gdk_x11_get_server_time(widget->window);
}

inline GtkWidget *ToolkitDialogActionArea(GtkDialog *dialog)
{
    return gtk_dialog_get_action_area(dialog);
}

inline void ToolkitSetFocusChain(GtkContainer *container, GList *chain)
{
    gtk_container_set_focus_chain(container, chain);
}

#endif

#endif
