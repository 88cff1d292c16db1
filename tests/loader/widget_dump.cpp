// Prints what a loaded description built, one fact a line: every widget of
// every window, its type, each property the toolkit reads back, its packing
// in its parent, and what assistive technology sees of it. Built once with
// libglade and once with the GtkBuilder loader, so that the two outputs for
// one file can be compared line by line.
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>

#include "gladeloader.h"

namespace
{

// Object values are named by the widget's name (its id), never by address.
gchar *ValueText(const GValue *value)
{
    if (G_VALUE_HOLDS_OBJECT(value)) {
        GObject *object = G_OBJECT(g_value_get_object(value));
        if (object == NULL)
            return g_strdup("(none)");
        if (GTK_IS_WIDGET(object))
            return g_strdup_printf("%s \"%s\"", G_OBJECT_TYPE_NAME(object), gtk_widget_get_name(GTK_WIDGET(object)));
        return g_strdup(G_OBJECT_TYPE_NAME(object));
    }
    if (G_VALUE_HOLDS_POINTER(value) || G_VALUE_HOLDS_BOXED(value))
        return g_strdup(G_VALUE_TYPE_NAME(value));
    return g_strdup_value_contents(value);
}

void PrintProperties(const char *path, GObject *object, GParamSpec **pspecs, guint count, const char *what,
                     GtkWidget *parent)
{
    for (guint i = 0; i < count; ++i) {
        if ((pspecs[i]->flags & G_PARAM_READABLE) == 0)
            continue;
        GValue value = G_VALUE_INIT;
        g_value_init(&value, pspecs[i]->value_type);
        if (parent != NULL)
            gtk_container_child_get_property(GTK_CONTAINER(parent), GTK_WIDGET(object), pspecs[i]->name, &value);
        else
            g_object_get_property(object, pspecs[i]->name, &value);
        gchar *text = ValueText(&value);
        printf("%s %s %s = %s\n", path, what, pspecs[i]->name, text);
        g_free(text);
        g_value_unset(&value);
    }
}

void PrintAccessible(const char *path, GtkWidget *widget)
{
    AtkObject *accessible = gtk_widget_get_accessible(widget);
    const gchar *name = atk_object_get_name(accessible), *description = atk_object_get_description(accessible);
    printf("%s accessible role = %s\n", path, atk_role_get_name(atk_object_get_role(accessible)));
    printf("%s accessible name = %s\n", path, name ? name : "(none)");
    printf("%s accessible description = %s\n", path, description ? description : "(none)");
    // In the set's order, each relation's targets in theirs.
    GPtrArray *lines = g_ptr_array_new_with_free_func(g_free);
    AtkRelationSet *relations = atk_object_ref_relation_set(accessible);
    for (gint i = 0; i < atk_relation_set_get_n_relations(relations); ++i) {
        AtkRelation *relation = atk_relation_set_get_relation(relations, i);
        GPtrArray *targets = atk_relation_get_target(relation);
        GString *line = g_string_new(NULL);
        g_string_printf(line, "%s accessible %s", path,
                        atk_relation_type_get_name(atk_relation_get_relation_type(relation)));
        for (guint j = 0; j < targets->len; ++j) {
            gpointer target = g_ptr_array_index(targets, j);
            GtkWidget *widget = GTK_IS_ACCESSIBLE(target) ? gtk_accessible_get_widget(GTK_ACCESSIBLE(target)) : NULL;
            g_string_append_printf(line, " %s",
                                   widget != NULL ? gtk_widget_get_name(widget) : G_OBJECT_TYPE_NAME(target));
        }
        g_ptr_array_add(lines, g_string_free(line, FALSE));
    }
    g_object_unref(relations);
    for (guint i = 0; i < lines->len; ++i)
        printf("%s\n", static_cast<const char *>(g_ptr_array_index(lines, i)));
    g_ptr_array_free(lines, TRUE);
}

void PrintWidget(GtkWidget *widget, const char *parentPath);

void PrintChild(GtkWidget *child, gpointer parentPath)
{
    PrintWidget(child, static_cast<const char *>(parentPath));
}

void PrintWidget(GtkWidget *widget, const char *parentPath)
{
    gchar *path = g_strdup_printf("%s/%s", parentPath, gtk_widget_get_name(widget));
    printf("%s type = %s\n", path, G_OBJECT_TYPE_NAME(widget));
    guint count = 0;
    GParamSpec **pspecs = g_object_class_list_properties(G_OBJECT_GET_CLASS(widget), &count);
    PrintProperties(path, G_OBJECT(widget), pspecs, count, "property", NULL);
    g_free(pspecs);
    GtkWidget *parent = gtk_widget_get_parent(widget);
    if (parent != NULL) {
        pspecs = gtk_container_class_list_child_properties(G_OBJECT_GET_CLASS(parent), &count);
        PrintProperties(path, G_OBJECT(widget), pspecs, count, "packing", parent);
        g_free(pspecs);
    }
    if (GTK_IS_NOTEBOOK(parent)) {
        // The notebook's children include its tabs, which have no tab.
        GtkWidget *tab = gtk_notebook_page_num(GTK_NOTEBOOK(parent), widget) >= 0
                             ? gtk_notebook_get_tab_label(GTK_NOTEBOOK(parent), widget)
                             : NULL;
        printf("%s tab = %s\n", path, tab ? gtk_widget_get_name(tab) : "(none)");
    }
    PrintAccessible(path, widget);
    GList *labels = gtk_widget_list_mnemonic_labels(widget);
    for (GList *l = labels; l != NULL; l = l->next)
        printf("%s mnemonic label = %s\n", path, gtk_widget_get_name(GTK_WIDGET(l->data)));
    g_list_free(labels);
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(GTK_CONTAINER(widget), PrintChild, path);
    g_free(path);
}

} // namespace

int main(int argc, char **argv)
{
    gtk_init(&argc, &argv);
    if (argc != 3) {
        fprintf(stderr, "usage: %s DESCRIPTION WINDOW-ID\n", argv[0]);
        return 2;
    }
    GladeXML *xml = glade_xml_new(argv[1], NULL, NULL);
    if (xml == NULL) {
        printf("not loaded\n");
        return 1;
    }
    GtkWidget *window = glade_xml_get_widget(xml, argv[2]);
    if (window == NULL) {
        printf("no window %s\n", argv[2]);
        return 1;
    }
    PrintWidget(window, "");
    gtk_widget_destroy(window);
    g_object_unref(xml);
    return 0;
}
