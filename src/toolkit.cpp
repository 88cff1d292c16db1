// The calls that differ between GTK+ 2 and GTK 3, each written once per
// toolkit, so the rest of the program reads the same for both.
#include "toolkit.h"

#include <stddef.h>

#include <atk/atk.h>
#if GTK_CHECK_VERSION(3, 0, 0)
#include <gtk/gtk-a11y.h>
#endif

#include <gdk/gdk.h>
#if !GTK_CHECK_VERSION(3, 0, 0) || defined(GDK_WINDOWING_X11)
#include <gdk/gdkx.h>
#endif

#if GTK_CHECK_VERSION(3, 0, 0)

void ToolkitConnect(GtkWidget *widget, const char *signal, ToolkitSignalFunc handler, gpointer data)
{
    // With flags 0 the handler gets the widget first and data last.
    g_signal_connect_data(widget, signal, handler, data, NULL, static_cast<GConnectFlags>(0));
}

guint32 ToolkitPresentTime(GtkWidget *widget)
{
#ifdef GDK_WINDOWING_X11
    GdkWindow *window = gtk_widget_get_window(widget);
    // A widget has no window until it is realized, and a build with X11 support can still run
    // under Wayland; either case falls through to GDK_CURRENT_TIME.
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
    // The NULL before data is the marshaller.
    gtk_signal_connect_full(GTK_OBJECT(widget), signal, handler, NULL, data, NULL, FALSE, FALSE);
}

guint32 ToolkitPresentTime(GtkWidget *widget)
{
    // Needs a realized widget: its window is NULL before that.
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
    // With this, IsHolderInput's default case keeps the event in the queue.
    return false;
}

#endif

namespace {

// The accessible's own copy and cut, for the one kind of accessible each
// toolkit gives an entry (GAIL's, GTK 3's), kept by the interface table
// they came from.
struct EditableCalls {
    const AtkEditableTextIface *iface;
    void (*copyText)(AtkEditableText *text, gint start, gint end);
    void (*cutText)(AtkEditableText *text, gint start, gint end);
};

EditableCalls g_editableCalls[4];
size_t g_editableCount = 0;

const EditableCalls *OwnCalls(AtkEditableText *text)
{
    // A subclass's table is copied from its parent's: look up the chain.
    for (GType type = G_TYPE_FROM_INSTANCE(text); type != 0; type = g_type_parent(type)) {
        gpointer klass = g_type_class_peek(type);
        const void *iface = klass != NULL ? g_type_interface_peek(klass, ATK_TYPE_EDITABLE_TEXT) : NULL;
        for (size_t i = 0; i < g_editableCount; ++i) {
            if (g_editableCalls[i].iface == iface)
                return &g_editableCalls[i];
        }
    }
    return NULL;
}

bool IsMasked(AtkEditableText *text)
{
    GtkWidget *widget = GTK_IS_ACCESSIBLE(text) ? gtk_accessible_get_widget(GTK_ACCESSIBLE(text)) : NULL;
    return widget == NULL || !GTK_IS_ENTRY(widget) || !gtk_entry_get_visibility(GTK_ENTRY(widget));
}

void CopyUnlessMasked(AtkEditableText *text, gint start, gint end)
{
    const EditableCalls *own = OwnCalls(text);
    if (!IsMasked(text) && own != NULL && own->copyText != NULL)
        own->copyText(text, start, end);
}

void CutUnlessMasked(AtkEditableText *text, gint start, gint end)
{
    const EditableCalls *own = OwnCalls(text);
    if (!IsMasked(text) && own != NULL && own->cutText != NULL)
        own->cutText(text, start, end);
}

} // namespace

namespace {

// The kind of accessible the toolkit gives an entry: GTK 3's own; on
// GTK+ 2 the one of the accessibility module (GAIL) once it is loaded,
// none before (the placeholder has nothing to copy).
GType EntryAccessibleType()
{
#if GTK_CHECK_VERSION(3, 0, 0)
    return GTK_TYPE_ENTRY_ACCESSIBLE;
#else
    AtkObjectFactory *factory = atk_registry_get_factory(atk_get_default_registry(), GTK_TYPE_ENTRY);
    const GType type = factory != NULL ? atk_object_factory_get_accessible_type(factory) : G_TYPE_INVALID;
    return type != G_TYPE_INVALID && g_type_is_a(type, GTK_TYPE_ACCESSIBLE) ? type : G_TYPE_INVALID;
#endif
}

// Takes the place of copy and cut in the entries' accessible class, once,
// without making an accessible for it.
void RefuseAccessibleCopy()
{
    const GType type = EntryAccessibleType();
    if (type == G_TYPE_INVALID || !g_type_is_a(type, ATK_TYPE_EDITABLE_TEXT))
        return;
    // Held for the process's life: the table must outlive every entry.
    gpointer klass = g_type_class_ref(type);
    AtkEditableTextIface *iface =
        static_cast<AtkEditableTextIface *>(g_type_interface_peek(klass, ATK_TYPE_EDITABLE_TEXT));
    if (iface == NULL || iface->copy_text == CopyUnlessMasked || g_editableCount == G_N_ELEMENTS(g_editableCalls)) {
        g_type_class_unref(klass);
        return;
    }
    g_editableCalls[g_editableCount++] = {iface, iface->copy_text, iface->cut_text};
    // Every entry's accessible of this kind: the others are unmasked, and
    // keep their own copy and cut.
    iface->copy_text = CopyUnlessMasked;
    iface->cut_text = CutUnlessMasked;
}

} // namespace

void ToolkitSealMaskedField(GtkEntry *entry)
{
    g_object_set(entry, "im-module", "gtk-im-context-simple", NULL);
    RefuseAccessibleCopy();
}

void ToolkitSnoopKeys(GtkKeySnoopFunc snooper)
{
    // Deprecated in GTK 3 and still called for every key event; a handler
    // of its own would have to take the place of the toolkit's.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_key_snooper_install(snooper, NULL);
    G_GNUC_END_IGNORE_DEPRECATIONS
}
