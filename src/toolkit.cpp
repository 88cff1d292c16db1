// The calls that differ between GTK+ 2 and GTK 3, each written once per
// toolkit, so the rest of the program reads the same for both.
#include "toolkit.h"

#include <stddef.h>

#include <gdk/gdk.h>
#if !GTK_CHECK_VERSION(3, 0, 0) || defined(GDK_WINDOWING_X11)
#include <gdk/gdkx.h>
#endif

#if GTK_CHECK_VERSION(3, 0, 0)

void ToolkitConnect(GtkWidget *widget, const char *signal, ToolkitSignalFunc handler, gpointer data)
{
    g_signal_connect_data(widget, signal, handler, data, NULL, static_cast<GConnectFlags>(0));
}

guint32 ToolkitPresentTime(GtkWidget *widget)
{
#ifdef GDK_WINDOWING_X11
    GdkWindow *window = gtk_widget_get_window(widget);
    if (window != NULL && GDK_IS_X11_DISPLAY(gdk_window_get_display(window)))
        return gdk_x11_get_server_time(window);
#else
    (void)widget;
#endif
    return GDK_CURRENT_TIME;
}

// Deprecated in GTK 3 (3.12 and 3.24), and still what the toolkit itself
// uses: there is no other way to the same widgets.
GtkWidget *ToolkitDialogActionArea(GtkDialog *dialog)
{
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    return gtk_dialog_get_action_area(dialog);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

void ToolkitSetFocusChain(GtkContainer *container, GList *chain)
{
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_container_set_focus_chain(container, chain);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

bool ToolkitIsTouchEvent(const GdkEvent *event)
{
    switch (event->type) {
    case GDK_TOUCH_BEGIN:
    case GDK_TOUCH_UPDATE:
    case GDK_TOUCH_END:
    case GDK_TOUCH_CANCEL:
        return true;
    default:
        return false;
    }
}

#else

void ToolkitConnect(GtkWidget *widget, const char *signal, ToolkitSignalFunc handler, gpointer data)
{
    gtk_signal_connect_full(GTK_OBJECT(widget), signal, handler, NULL, data, NULL, FALSE, FALSE);
}

guint32 ToolkitPresentTime(GtkWidget *widget)
{
    return gdk_x11_get_server_time(widget->window);
}

GtkWidget *ToolkitDialogActionArea(GtkDialog *dialog)
{
    return gtk_dialog_get_action_area(dialog);
}

void ToolkitSetFocusChain(GtkContainer *container, GList *chain)
{
    gtk_container_set_focus_chain(container, chain);
}

bool ToolkitIsTouchEvent(const GdkEvent * /* event */)
{
    return false;
}

#endif
