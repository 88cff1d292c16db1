// The libglade names over GtkBuilder (see gladeloader.h): the description
// translated in memory, built, and its widgets and signals kept by id.
#include "gladeloader.h"

#include <stddef.h>

#include "gladetranslate.h"
#include "toolkit.h"

struct GladeXML {
    GObject parent;
    GHashTable *widgets; // id -> widget, each watched by a weak reference
    GPtrArray *signals;  // SignalRecord *, handed over by glade_xml_signal_autoconnect_full
    GPtrArray *held;     // top-level widgets without a parent or window of their own
};

namespace
{

struct GladeXMLClass {
    GObjectClass parent;
};

struct SignalRecord {
    GObject *object; // weak: null once the object is gone
    gchar *signal;
    gchar *handler;
    GConnectFlags flags;
};

GObjectClass *g_parentClass = NULL;

// A widget's weak reference ends when it is destroyed.
// GLib's GWeakNotify fixes the parameter types.
// cppcheck-suppress constParameterCallback
void ForgetWidget(gpointer data, GObject *gone)
{
    GladeXML *self = static_cast<GladeXML *>(data);
    GHashTableIter iter;
    gpointer widget = NULL;
    g_hash_table_iter_init(&iter, self->widgets);
    while (g_hash_table_iter_next(&iter, NULL, &widget)) {
        if (widget == gone)
            g_hash_table_iter_remove(&iter);
    }
}

void FreeSignal(gpointer data)
{
    SignalRecord *record = static_cast<SignalRecord *>(data);
    if (record->object != NULL)
        g_object_remove_weak_pointer(record->object, reinterpret_cast<gpointer *>(&record->object));
    g_free(record->signal);
    g_free(record->handler);
    g_free(record);
}

void Finalize(GObject *object)
{
    GladeXML *self = reinterpret_cast<GladeXML *>(object);
    GHashTableIter iter;
    gpointer widget = NULL;
    g_hash_table_iter_init(&iter, self->widgets);
    while (g_hash_table_iter_next(&iter, NULL, &widget))
        g_object_weak_unref(G_OBJECT(widget), ForgetWidget, self);
    g_hash_table_destroy(self->widgets);
    g_ptr_array_free(self->signals, TRUE);
    g_ptr_array_free(self->held, TRUE);
    g_parentClass->finalize(object);
}

void ClassInit(gpointer klass, gpointer /* data */)
{
    g_parentClass = G_OBJECT_CLASS(g_type_class_peek_parent(klass));
    G_OBJECT_CLASS(klass)->finalize = Finalize;
}

GType GladeXmlType()
{
    static GType type = 0;
    if (type == 0)
        type = g_type_register_static_simple(G_TYPE_OBJECT, "ChangePinGladeXML", sizeof(GladeXMLClass), ClassInit,
                                             sizeof(GladeXML), NULL, static_cast<GTypeFlags>(0));
    return type;
}

// Kept until glade_xml_signal_autoconnect_full, which hands them over in the
// program's order: after the program's own handlers.
void RecordSignal(GtkBuilder * /* builder */, GObject *object, const gchar *signal, const gchar *handler,
                  GObject * /* connect_object: never translated */, GConnectFlags flags, gpointer data)
{
    GladeXML *self = static_cast<GladeXML *>(data);
    SignalRecord *record = g_new0(SignalRecord, 1);
    record->object = object;
    g_object_add_weak_pointer(object, reinterpret_cast<gpointer *>(&record->object));
    record->signal = g_strdup(signal);
    record->handler = g_strdup(handler);
    record->flags = flags;
    g_ptr_array_add(self->signals, record);
}

// The builder's objects are dropped with it; windows are the toolkit's own
// and are destroyed here, so that a refused description leaves nothing.
void DestroyWindows(GtkBuilder *builder)
{
    GSList *objects = gtk_builder_get_objects(builder);
    for (GSList *l = objects; l != NULL; l = l->next) {
        if (GTK_IS_WINDOW(l->data))
            gtk_widget_destroy(GTK_WIDGET(l->data));
    }
    g_slist_free(objects);
}

// libglade adds the children of a dialog's action area again as the
// dialog's action widgets (response 0): packed at the end, and a click also
// emits the dialog's "response".
void AddActionWidgets(GtkDialog *dialog)
{
    GtkWidget *area = ToolkitDialogActionArea(dialog);
    if (area == NULL)
        return;
    GList *children = gtk_container_get_children(GTK_CONTAINER(area));
    // Taken out of the window, a default button stops being its default.
    GtkWidget *isDefault = NULL;
    for (GList *l = children; l != NULL; l = l->next) {
        if (gtk_widget_has_default(GTK_WIDGET(l->data)))
            isDefault = GTK_WIDGET(l->data);
        g_object_ref(l->data);
        gtk_container_remove(GTK_CONTAINER(area), GTK_WIDGET(l->data));
    }
    for (GList *l = children; l != NULL; l = l->next) {
        gtk_dialog_add_action_widget(dialog, GTK_WIDGET(l->data), 0);
        g_object_unref(l->data);
    }
    g_list_free(children);
    if (isDefault != NULL)
        gtk_widget_grab_default(isDefault);
}

// GAIL gives a widget its mnemonic label as labelled-by the first time its
// relations are asked for. GtkBuilder asks while it adds the description's
// relations, libglade only later: taken off here, GAIL adds it again after
// them, as with libglade.
void PutLabelledByLast(GtkWidget *widget)
{
    GList *labels = gtk_widget_list_mnemonic_labels(widget);
    const AtkObject *label = labels != NULL ? gtk_widget_get_accessible(GTK_WIDGET(labels->data)) : NULL;
    g_list_free(labels);
    AtkRelationSet *set = label != NULL ? gtk_widget_get_accessible(widget)->relation_set : NULL;
    if (set == NULL || atk_relation_set_get_n_relations(set) < 2)
        return;
    AtkRelation *relation = atk_relation_set_get_relation_by_type(set, ATK_RELATION_LABELLED_BY);
    const GPtrArray *targets = relation != NULL ? atk_relation_get_target(relation) : NULL;
    if (targets != NULL && targets->len == 1 && g_ptr_array_index(targets, 0) == label)
        atk_relation_set_remove(set, relation);
}

// What libglade keeps of a built description: each widget named by its id,
// found by it while it lives, and the signals to connect.
GladeXML *Adopt(GtkBuilder *builder)
{
    GladeXML *self = static_cast<GladeXML *>(g_object_new(GladeXmlType(), NULL));
    self->widgets = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, NULL);
    self->signals = g_ptr_array_new_with_free_func(FreeSignal);
    self->held = g_ptr_array_new_with_free_func(g_object_unref);

    GSList *objects = gtk_builder_get_objects(builder);
    for (GSList *l = objects; l != NULL; l = l->next) {
        if (!GTK_IS_WIDGET(l->data))
            continue;
        GtkWidget *widget = GTK_WIDGET(l->data);
        const gchar *id = gtk_buildable_get_name(GTK_BUILDABLE(widget));
        gtk_widget_set_name(widget, id);
        g_hash_table_insert(self->widgets, g_strdup(id), widget);
        g_object_weak_ref(G_OBJECT(widget), ForgetWidget, self);
        if (gtk_widget_get_parent(widget) == NULL && !GTK_IS_WINDOW(widget))
            g_ptr_array_add(self->held, g_object_ref(widget));
        if (GTK_IS_DIALOG(widget))
            AddActionWidgets(GTK_DIALOG(widget));
        PutLabelledByLast(widget);
    }
    g_slist_free(objects);
    gtk_builder_connect_signals_full(builder, RecordSignal, self);
    return self;
}

} // namespace

GladeXML *glade_xml_new(const char *fname, const char *root, const char *domain)
{
    g_return_val_if_fail(fname != NULL && root == NULL, NULL);
    GError *error = NULL;
    GladeXML *self = glade_xml_new_with_error(fname, domain, &error);
    if (self == NULL) {
        g_printerr("%s: %s\n", fname, error->message);
        g_error_free(error);
    }
    return self;
}

GladeXML *glade_xml_new_with_error(const char *fname, const char *domain, GError **error)
{
    g_return_val_if_fail(fname != NULL, NULL);
    gchar *text = NULL;
    gsize length = 0;
    if (!g_file_get_contents(fname, &text, &length, error))
        return NULL;

    GtkBuilder *builder = gtk_builder_new();
    gtk_builder_set_translation_domain(builder, domain);
    gchar *translated = TranslateGladeToBuilder(builder, text, static_cast<gssize>(length), error);
    g_free(text);
    GladeXML *self = translated != NULL ? glade_xml_new_from_translation(builder, translated, error) : NULL;
    g_free(translated);
    g_object_unref(builder);
    return self;
}

GladeXML *glade_xml_new_from_translation(GtkBuilder *builder, const gchar *translated, GError **error)
{
    g_return_val_if_fail(builder != NULL && translated != NULL, NULL);
    if (gtk_builder_add_from_string(builder, translated, -1, error) != 0)
        return Adopt(builder);
    DestroyWindows(builder);
    return NULL;
}

GtkWidget *glade_xml_get_widget(GladeXML *self, const char *name)
{
    g_return_val_if_fail(self != NULL && name != NULL, NULL);
    return static_cast<GtkWidget *>(g_hash_table_lookup(self->widgets, name));
}

void glade_xml_signal_autoconnect_full(GladeXML *self, GladeXMLConnectFunc func, gpointer user_data)
{
    g_return_if_fail(self != NULL && func != NULL);
    for (guint i = 0; i < self->signals->len; ++i) {
        const SignalRecord *record = static_cast<const SignalRecord *>(g_ptr_array_index(self->signals, i));
        if (record->object != NULL)
            func(record->handler, record->object, record->signal, NULL, NULL, (record->flags & G_CONNECT_AFTER) != 0,
                 user_data);
    }
}
