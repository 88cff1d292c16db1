// The in-process box watcher of boxes.h: every message box the program opens
// is recorded (kind, text) and answered as a user would answer it.
#include "boxes.h"

#include <string.h>

namespace {

// Carries one close from OnMap to CloseLater as the timeout's data. OnMap takes a reference on the
// box and CloseLater drops it, so the pointer stays valid even if the box is destroyed in between.
// The way to close is copied when the box is mapped, so a later change of `close` does not reach a
// box already queued.
struct PendingClose {
    GtkWidget *box;
    BoxClose how;
};

} // namespace

BoxWatcher::BoxWatcher()
{
    // A class's signals exist once the class has been initialised.
    g_type_class_unref(g_type_class_ref(GTK_TYPE_WIDGET));
    guint map = g_signal_lookup("map", GTK_TYPE_WIDGET);
    // An emission hook sees the signal on widgets of every instance, so no box has to be connected
    // by hand. The hook keeps `this`, so the destructor must remove it.
    hook_ = g_signal_add_emission_hook(map, 0, &BoxWatcher::OnMap, this, nullptr);
}

BoxWatcher::~BoxWatcher()
{
    g_signal_remove_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), hook_);
}

gboolean BoxWatcher::OnMap(GSignalInvocationHint *, guint n, const GValue *values, gpointer data)
{
    BoxWatcher *self = static_cast<BoxWatcher *>(data);
    if (n < 1)
        return TRUE;
    GObject *object = static_cast<GObject *>(g_value_get_object(&values[0]));
    if (GTK_IS_MESSAGE_DIALOG(object)) {
        gchar *text = nullptr;
        gchar *secondary = nullptr;
        GtkMessageType type = GTK_MESSAGE_OTHER;
        // g_object_get hands out copies of the two strings, freed below. The title and the
        // accessible name belong to their objects and must not be freed.
        g_object_get(object, "text", &text, "secondary-text", &secondary, "message-type", &type, NULL);
        const gchar *title = gtk_window_get_title(GTK_WINDOW(object));
        const gchar *name = atk_object_get_name(gtk_widget_get_accessible(GTK_WIDGET(object)));
        ShownBox box{type, text ? text : "", secondary ? secondary : "", GTK_WIDGET(object), title ? title : "",
                     name ? name : ""};
        g_free(text);
        g_free(secondary);
        self->boxes.push_back(box);
        if (self->onShown)
            self->onShown(box);
        // Read after onShown has run, so that callback can still choose how this very box is
        // closed.
        if (self->close != BoxClose::Leave) {
            // Not from inside the map emission: once the box's own loop runs.
            g_object_ref(object);
            g_timeout_add(20, &BoxWatcher::CloseLater, new PendingClose{GTK_WIDGET(object), self->close});
        }
    } else if (GTK_IS_WINDOW(object) && gtk_window_get_window_type(GTK_WINDOW(object)) == GTK_WINDOW_TOPLEVEL && self->onWindow) {
        self->onWindow(GTK_WINDOW(object));
    }
    // TRUE keeps the hook installed; FALSE would remove it after this one emission.
    return TRUE;
}

gboolean BoxWatcher::CloseLater(gpointer data)
{
    PendingClose *pending = static_cast<PendingClose *>(data);
    // OnMap queues nothing for Leave, so the other branch can only mean WindowManager.
    if (pending->how == BoxClose::Ok)
        ClickBoxButton(pending->box);
    else
        SendDeleteEvent(pending->box);
    g_object_unref(pending->box);
    delete pending;
    return FALSE;
}

void SendDeleteEvent(GtkWidget *window)
{
    GdkEvent *event = gdk_event_new(GDK_DELETE);
    // gdk_event_free drops a reference on the event's window, so the event needs one of its own.
    // The widget must be realized to have a window at all.
    event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    event->any.send_event = TRUE;
    gtk_main_do_event(event);
    gdk_event_free(event);
}

void ClickBoxButton(GtkWidget *box)
{
    GList *buttons = gtk_container_get_children(GTK_CONTAINER(gtk_dialog_get_action_area(GTK_DIALOG(box))));
    for (GList *b = buttons; b; b = b->next) {
        if (GTK_IS_BUTTON(b->data)) {
            gtk_button_clicked(GTK_BUTTON(b->data));
            // Stopping here also matters because the click may destroy the box, and the list holds
            // no references on its children.
            break;
        }
    }
    g_list_free(buttons);
}

// Searches depth first, testing a widget before its children, so the first match in that order
// wins when a name occurs twice.
GtkWidget *FindByName(GtkWidget *widget, const char *name)
{
    if (strcmp(gtk_widget_get_name(widget), name) == 0)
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
