// The dialog description's check before a loader sees it: one bounded read
// of the file and a scan that refuses what a loader would follow blindly.
#include "descriptioncheck.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtk/gtk.h>

#include "gladeloader.h" // IWYU pragma: keep (glade_init with libglade)

namespace
{

// The open widgets and what is being read of the property in view.
struct Scan {
    gchar *dir;         // the description's directory: relative file names start there
    GtkBuilder *types;  // class names resolved as the GtkBuilder loader resolves them
    GHashTable *ids;    // id -> its line (an int)
    GArray *widgets;    // GType of each open <widget>, G_TYPE_INVALID when unknown
    guint depth;
    gchar *window;      // the id of the open top-level widget, when it is not "dialog1"
    GString *fileName;  // the text of a property that names a file, while it is read
    GString *shown;     // the text of that top-level widget's "visible", while it is read
    int line;           // where that property begins
    DescriptionFault *fault;
};

// libglade's reading of a boolean.
bool IsTrue(const gchar *text)
{
    return text[0] == 't' || text[0] == 'T' || text[0] == 'y' || text[0] == 'Y' || strtol(text, NULL, 10) != 0;
}

int Line(GMarkupParseContext *context)
{
    int line = 0, column = 0;
    g_markup_parse_context_get_position(context, &line, &column);
    // On a line break the parser already counts the next line, though the
    // tag just read ends before it.
    return column == 1 && line > 1 ? line - 1 : line;
}

// Stops the parse; the fault already says why.
void Stop(GError **error)
{
    g_set_error_literal(error, G_MARKUP_ERROR, G_MARKUP_ERROR_INVALID_CONTENT, "refused");
}

const gchar *Attribute(const gchar **names, const gchar **values, const char *name)
{
    for (int i = 0; names[i] != NULL; ++i) {
        if (strcmp(names[i], name) == 0)
            return values[i];
    }
    return NULL;
}

GType WidgetType(const Scan *scan, const gchar *className)
{
#ifdef CHANGEPIN_GTKBUILDER
    return gtk_builder_get_type_from_name(scan->types, className);
#else
    // libglade knows the toolkit's classes by their registered names.
    (void)scan;
    return g_type_from_name(className);
#endif
}

// Whether the property `name` of a widget of `type` (or, for a packing
// property, of its parent `type`) names a file that the loader opens: an
// image or an icon.
bool NamesAFile(GType type, const gchar *name, bool packing)
{
    if (type == G_TYPE_INVALID || !G_TYPE_IS_OBJECT(type))
        return false;
    if (!packing && g_type_is_a(type, GTK_TYPE_IMAGE) && strcmp(name, "file") == 0)
        return true;
    if (packing && !g_type_is_a(type, GTK_TYPE_CONTAINER))
        return false;
    GObjectClass *klass = static_cast<GObjectClass *>(g_type_class_ref(type));
    const GParamSpec *pspec = packing ? gtk_container_class_find_child_property(klass, name)
                                      : g_object_class_find_property(klass, name);
    const bool file = pspec != NULL && g_type_is_a(G_PARAM_SPEC_VALUE_TYPE(pspec), GDK_TYPE_PIXBUF);
    g_type_class_unref(klass);
    return file;
}

void OnStart(GMarkupParseContext *context, const gchar *element, const gchar **names, const gchar **values,
             gpointer data, GError **error)
{
    Scan *scan = static_cast<Scan *>(data);
    if (++scan->depth > kMaxDescriptionDepth) {
        SetDescriptionFault(scan->fault, Line(context),
                            g_strdup_printf("più di %u elementi annidati", kMaxDescriptionDepth));
        Stop(error);
        return;
    }
    if (strcmp(element, "widget") == 0) {
        const gchar *id = Attribute(names, values, "id");
        const gchar *className = Attribute(names, values, "class");
        if (id != NULL) {
            const int *first = static_cast<const int *>(g_hash_table_lookup(scan->ids, id));
            if (first != NULL) {
                SetDescriptionFault(scan->fault, Line(context),
                                    g_strdup_printf("il nome \"%s\" è già dato alla riga %d", id,
                                                    *first));
                Stop(error);
                return;
            }
            int *line = static_cast<int *>(g_malloc(sizeof(int)));
            *line = Line(context);
            g_hash_table_insert(scan->ids, g_strdup(id), line);
        }
        const GType type = className != NULL ? WidgetType(scan, className) : G_TYPE_INVALID;
        if (scan->widgets->len == 0 && id != NULL && strcmp(id, "dialog1") != 0) {
            g_free(scan->window);
            scan->window = g_strdup(id);
        }
        g_array_append_val(scan->widgets, type);
        return;
    }
    if (strcmp(element, "property") != 0 || scan->widgets->len == 0)
        return;
    const GSList *stack = g_markup_parse_context_get_element_stack(context);
    const gchar *parent = stack->next != NULL ? static_cast<const gchar *>(stack->next->data) : "";
    const bool packing = strcmp(parent, "packing") == 0;
    if (!packing && strcmp(parent, "widget") != 0)
        return;
    const gchar *name = Attribute(names, values, "name");
    // A packing property belongs to the parent, the innermost open widget
    // once the child's own widget has ended.
    const GType type = reinterpret_cast<const GType *>(scan->widgets->data)[scan->widgets->len - 1];
    if (name == NULL)
        return;
    if (NamesAFile(type, name, packing)) {
        scan->fileName = g_string_new(NULL);
        scan->line = Line(context);
    } else if (!packing && scan->widgets->len == 1 && scan->window != NULL && strcmp(name, "visible") == 0) {
        // libglade would show this window as soon as it is built.
        scan->shown = g_string_new(NULL);
        scan->line = Line(context);
    }
}

void OnEnd(GMarkupParseContext * /* context */, const gchar *element, gpointer data, GError **error)
{
    Scan *scan = static_cast<Scan *>(data);
    --scan->depth;
    if (strcmp(element, "widget") == 0 && scan->widgets->len > 0) {
        g_array_set_size(scan->widgets, scan->widgets->len - 1);
        if (scan->widgets->len == 0) {
            g_free(scan->window);
            scan->window = NULL;
        }
    }
    if (strcmp(element, "property") != 0)
        return;
    if (scan->shown != NULL) {
        if (IsTrue(scan->shown->str)) {
            SetDescriptionFault(scan->fault, scan->line,
                                g_strdup_printf("la finestra \"%s\" si aprirebbe accanto a \"dialog1\"",
                                                scan->window));
            Stop(error);
        }
        g_string_free(scan->shown, TRUE);
        scan->shown = NULL;
    }
    if (scan->fileName == NULL)
        return;
    gchar *path = g_path_is_absolute(scan->fileName->str) ? g_strdup(scan->fileName->str)
                                                          : g_build_filename(scan->dir, scan->fileName->str, NULL);
    // Never opened here: a FIFO would hold the program before its window.
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
        SetDescriptionFault(scan->fault, scan->line, g_strdup_printf("\"%s\" non c'è o non è un file regolare",
                            scan->fileName->str));
        Stop(error);
    }
    g_free(path);
    g_string_free(scan->fileName, TRUE);
    scan->fileName = NULL;
}

// GLib's GMarkupParser fixes the parameter types.
// cppcheck-suppress constParameterCallback
void OnText(GMarkupParseContext * /* context */, const gchar *text, gsize length, gpointer data,
            GError ** /* error */)
{
    const Scan *scan = static_cast<const Scan *>(data);
    if (scan->fileName != NULL)
        g_string_append_len(scan->fileName, text, static_cast<gssize>(length));
    if (scan->shown != NULL)
        g_string_append_len(scan->shown, text, static_cast<gssize>(length));
}

// The whole file, or null with the reason in `fault`. Opened without
// waiting, so that a FIFO in its place is refused, not waited on.
gchar *ReadDescription(const char *fname, gsize *length, DescriptionFault *fault)
{
    const int fd = open(fname, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        SetDescriptionFault(fault, 0, g_strdup("il file non c'è o non è un file regolare"));
        if (fd >= 0)
            close(fd);
        return NULL;
    }
    if (static_cast<unsigned long long>(st.st_size) > kMaxDescriptionBytes) {
        SetDescriptionFault(fault, 0, g_strdup_printf("il file è più grande di %zu byte", kMaxDescriptionBytes));
        close(fd);
        return NULL;
    }
    // One byte more than allowed, to see a file that grew meanwhile.
    gchar *text = static_cast<gchar *>(g_malloc(kMaxDescriptionBytes + 1));
    gsize got = 0;
    while (got <= kMaxDescriptionBytes) {
        const ssize_t n = read(fd, text + got, kMaxDescriptionBytes + 1 - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n < 0) {
                SetDescriptionFault(fault, 0, g_strdup("il file non si legge"));
                g_free(text);
                close(fd);
                return NULL;
            }
            break;
        }
        got += static_cast<gsize>(n);
    }
    close(fd);
    if (got > kMaxDescriptionBytes) {
        SetDescriptionFault(fault, 0, g_strdup_printf("il file è più grande di %zu byte", kMaxDescriptionBytes));
        g_free(text);
        return NULL;
    }
    *length = got;
    return text;
}

struct Search {
    const char *element, *attribute, *value;
    int line;
};

void FindElement(GMarkupParseContext *context, const gchar *element, const gchar **names, const gchar **values,
                 gpointer data, GError **error)
{
    Search *search = static_cast<Search *>(data);
    if (strcmp(element, search->element) != 0)
        return;
    const gchar *value = Attribute(names, values, search->attribute);
    if (value != NULL && strcmp(value, search->value) == 0) {
        search->line = Line(context);
        Stop(error);
    }
}

} // namespace

void SetDescriptionFault(DescriptionFault *fault, int line, gchar *what)
{
    if (fault == NULL || fault->what[0] != '\0') {
        g_free(what);
        return;
    }
    snprintf(fault->what, sizeof(fault->what), "%s", what);
    g_free(what);
    // Cut where a long name was cut, never inside a character: a label
    // takes only UTF-8.
    const gchar *valid = NULL;
    g_utf8_validate(fault->what, -1, &valid);
    fault->what[valid - fault->what] = '\0';
    fault->line = line;
}

bool CheckDescriptionFile(const char *fname, DescriptionFault *fault)
{
    gsize length = 0;
    gchar *text = ReadDescription(fname, &length, fault);
    if (text == NULL)
        return false;
#ifndef CHANGEPIN_GTKBUILDER
    glade_init();
#endif
    Scan scan = {g_path_get_dirname(fname),
                 gtk_builder_new(),
                 g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free),
                 g_array_new(FALSE, FALSE, sizeof(GType)),
                 0,
                 NULL,
                 NULL,
                 NULL,
                 0,
                 fault};
    const GMarkupParser parser = {OnStart, OnEnd, OnText, NULL, NULL};
    GMarkupParseContext *context = g_markup_parse_context_new(&parser, static_cast<GMarkupParseFlags>(0), &scan, NULL);
    GError *error = NULL;
    const bool ok = g_markup_parse_context_parse(context, text, static_cast<gssize>(length), &error) &&
                    g_markup_parse_context_end_parse(context, &error);
    if (!ok) // the parser's own refusal; ours has set the fault already
        SetDescriptionFault(fault, Line(context), g_strdup("il testo non è XML ben formato"));
    g_clear_error(&error);
    g_markup_parse_context_free(context);
    if (scan.fileName != NULL)
        g_string_free(scan.fileName, TRUE);
    if (scan.shown != NULL)
        g_string_free(scan.shown, TRUE);
    g_free(scan.window);
    g_array_free(scan.widgets, TRUE);
    g_hash_table_destroy(scan.ids);
    g_object_unref(scan.types);
    g_free(scan.dir);
    g_free(text);
    return ok;
}

int DescriptionLine(const char *fname, const char *element, const char *attribute, const char *value)
{
    gsize length = 0;
    gchar *text = ReadDescription(fname, &length, NULL);
    if (text == NULL)
        return 0;
    Search search = {element, attribute, value, 0};
    const GMarkupParser parser = {FindElement, NULL, NULL, NULL, NULL};
    GMarkupParseContext *context =
        g_markup_parse_context_new(&parser, static_cast<GMarkupParseFlags>(0), &search, NULL);
    g_markup_parse_context_parse(context, text, static_cast<gssize>(length), NULL);
    g_markup_parse_context_free(context);
    g_free(text);
    return search.line;
}
