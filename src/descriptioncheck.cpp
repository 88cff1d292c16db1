// The check of the dialog description before its loader: read once, walked
// once, by the light reader for libglade or inside the translation's pass.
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

#include "descriptionscan.h"
#include "gladeloader.h" // IWYU pragma: keep (glade_init with libglade)
#include "gladetranslate.h"

namespace
{

// The open widgets and what is being read of the property in view.
struct Scan {
    gchar *dir;         // the description's directory: relative file names start there
    GtkBuilder *types;  // class names resolved as GtkBuilder resolves them; null: as libglade does
    GHashTable *ids;    // id -> its line (an int)
    GArray *widgets;    // GType of each open <widget>, G_TYPE_INVALID when unknown
    guint depth;
    bool rootEnded;     // the root element has ended: another one is refused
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

const gchar *Attribute(const gchar *const *names, const gchar *const *values, const char *name)
{
    for (int i = 0; names[i] != NULL; ++i) {
        if (strcmp(names[i], name) == 0)
            return values[i];
    }
    return NULL;
}

GType WidgetType(const Scan *scan, const gchar *className)
{
    // libglade knows the toolkit's classes by their registered names.
    return scan->types != NULL ? gtk_builder_get_type_from_name(scan->types, className) : g_type_from_name(className);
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

// The six PIN fields: exactly GtkEntry. A subclass (a GtkSpinButton) would
// rewrite what was typed.
const char *const kPinFields[] = {"entryOld", "entryNew", "entryConfirm", "entry1", "entry2", "entry3"};

// Whether a <widget> with these attributes is refused, with the reason in
// `fault`: libglade ends with SIGSEGV on one without an id or a class, and
// calls a function of the program's, found by name, for a Custom one.
bool RefusedWidget(const gchar *id, const gchar *className, DescriptionFault *fault, int line)
{
    gchar *why = NULL;
    if (id == NULL)
        why = g_strdup("un <widget> senza id");
    else if (className == NULL)
        why = g_strdup_printf("il widget \"%s\" senza class", id);
    else if (strcmp(className, "Custom") == 0)
        why = g_strdup_printf("il widget \"%s\" è di classe Custom, che chiama una funzione del programma", id);
    else if (strcmp(className, "GtkEntry") != 0) {
        for (const char *field : kPinFields) {
            // cppcheck-suppress useStlAlgorithm
            if (strcmp(id, field) == 0) {
                why = g_strdup_printf("il campo \"%s\" è un %s, non un GtkEntry", id, className);
                break;
            }
        }
    }
    if (why == NULL)
        return false;
    SetDescriptionFault(fault, line, why);
    return true;
}

bool CheckStart(Scan *scan, const gchar *element, const gchar *const *names, const gchar *const *values,
                const gchar *parent, int line)
{
    if (++scan->depth > kMaxDescriptionDepth) {
        SetDescriptionFault(scan->fault, line,
                            g_strdup_printf("più di %u elementi annidati", kMaxDescriptionDepth));
        return false;
    }
    if (scan->depth == 1 && scan->rootEnded) {
        // libglade reads the first and drops the rest with a warning.
        SetDescriptionFault(scan->fault, line, g_strdup_printf("un secondo elemento radice, <%s>", element));
        return false;
    }
    if (strcmp(element, "requires") == 0) {
        // libglade would load that library into the program.
        const gchar *lib = Attribute(names, values, "lib");
        SetDescriptionFault(scan->fault, line,
                            g_strdup_printf("<requires> caricherebbe la libreria \"%s\"", lib != NULL ? lib : ""));
        return false;
    }
    if (strcmp(element, "widget") == 0) {
        const gchar *id = Attribute(names, values, "id");
        const gchar *className = Attribute(names, values, "class");
        if (RefusedWidget(id, className, scan->fault, line)) {
            return false;
        }
        const int *first = static_cast<const int *>(g_hash_table_lookup(scan->ids, id));
        if (first != NULL) {
            SetDescriptionFault(scan->fault, line,
                                g_strdup_printf("il nome \"%s\" è già dato alla riga %d", id, *first));
            return false;
        }
        int *at = static_cast<int *>(g_malloc(sizeof(int)));
        *at = line;
        g_hash_table_insert(scan->ids, g_strdup(id), at);
        const GType type = WidgetType(scan, className);
        if (scan->widgets->len == 0 && strcmp(id, "dialog1") != 0) {
            g_free(scan->window);
            scan->window = g_strdup(id);
        }
        g_array_append_val(scan->widgets, type);
        return true;
    }
    if (strcmp(element, "property") != 0 || scan->widgets->len == 0)
        return true;
    const bool packing = strcmp(parent, "packing") == 0;
    if (!packing && strcmp(parent, "widget") != 0)
        return true;
    const gchar *name = Attribute(names, values, "name");
    // A packing property belongs to the parent, the innermost open widget
    // once the child's own widget has ended.
    const GType type = reinterpret_cast<const GType *>(scan->widgets->data)[scan->widgets->len - 1];
    if (name == NULL)
        return true;
    if (strcmp(name, "creation_function") == 0) {
        // libglade looks the function up by name and calls it.
        SetDescriptionFault(scan->fault, line,
                            g_strdup("la proprietà creation_function chiama una funzione del programma"));
        return false;
    }
    if (NamesAFile(type, name, packing)) {
        scan->fileName = g_string_new(NULL);
        scan->line = line;
    } else if (!packing && scan->widgets->len == 1 && scan->window != NULL && strcmp(name, "visible") == 0) {
        // libglade would show this window as soon as it is built.
        scan->shown = g_string_new(NULL);
        scan->line = line;
    }
    return true;
}

bool CheckEnd(Scan *scan, const gchar *element)
{
    bool ok = true;
    if (--scan->depth == 0)
        scan->rootEnded = true;
    if (strcmp(element, "widget") == 0 && scan->widgets->len > 0) {
        g_array_set_size(scan->widgets, scan->widgets->len - 1);
        if (scan->widgets->len == 0) {
            g_free(scan->window);
            scan->window = NULL;
        }
    }
    if (strcmp(element, "property") != 0)
        return true;
    if (scan->shown != NULL) {
        if (IsTrue(scan->shown->str)) {
            SetDescriptionFault(scan->fault, scan->line,
                                g_strdup_printf("la finestra \"%s\" si aprirebbe accanto a \"dialog1\"",
                                                scan->window));
            ok = false;
        }
        g_string_free(scan->shown, TRUE);
        scan->shown = NULL;
    }
    if (scan->fileName == NULL)
        return ok;
    gchar *path = g_path_is_absolute(scan->fileName->str) ? g_strdup(scan->fileName->str)
                                                          : g_build_filename(scan->dir, scan->fileName->str, NULL);
    // Never opened here: a FIFO would hold the program before its window.
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
        SetDescriptionFault(scan->fault, scan->line, g_strdup_printf("\"%s\" non c'è o non è un file regolare",
                            scan->fileName->str));
        ok = false;
    }
    g_free(path);
    g_string_free(scan->fileName, TRUE);
    scan->fileName = NULL;
    return ok;
}

void CheckText(const Scan *scan, const gchar *text, gsize length)
{
    if (scan->fileName != NULL)
        g_string_append_len(scan->fileName, text, static_cast<gssize>(length));
    if (scan->shown != NULL)
        g_string_append_len(scan->shown, text, static_cast<gssize>(length));
}

// The light reader's callbacks.
bool ScanStart(void *data, const char *element, const char *const *names, const char *const *values,
               const char *parent, int line)
{
    return CheckStart(static_cast<Scan *>(data), element, names, values, parent, line);
}

bool ScanEnd(void *data, const char *element, int /* line */)
{
    return CheckEnd(static_cast<Scan *>(data), element);
}

bool ScanText(void *data, const char *text, size_t length, int /* line */)
{
    CheckText(static_cast<const Scan *>(data), text, length);
    return true;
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

bool FindElement(void *data, const char *element, const char *const *names, const char *const *values,
                 const char * /* parent */, int line)
{
    Search *search = static_cast<Search *>(data);
    if (strcmp(element, search->element) != 0)
        return true;
    const gchar *value = Attribute(names, values, search->attribute);
    if (value == NULL || strcmp(value, search->value) != 0)
        return true;
    search->line = line;
    return false;
}

void InitScan(Scan *scan, const char *fname, GtkBuilder *types, DescriptionFault *fault)
{
    *scan = Scan();
    scan->dir = g_path_get_dirname(fname);
    scan->types = types;
    scan->ids = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    scan->widgets = g_array_new(FALSE, FALSE, sizeof(GType));
    scan->fault = fault;
}

void FreeScan(Scan *scan)
{
    if (scan->fileName != NULL)
        g_string_free(scan->fileName, TRUE);
    if (scan->shown != NULL)
        g_string_free(scan->shown, TRUE);
    g_free(scan->window);
    g_array_free(scan->widgets, TRUE);
    g_hash_table_destroy(scan->ids);
    g_free(scan->dir);
}

const char kMalformed[] = "il testo non è XML ben formato";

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
    // A NUL or a byte that is no UTF-8 would be read otherwise by libglade's
    // parser than here.
    bool ok = g_utf8_validate(text, static_cast<gssize>(length), NULL) != FALSE;
    int line = 0;
    if (ok) {
#ifndef CHANGEPIN_GTKBUILDER
        glade_init(); // the classes libglade knows, registered
#endif
        Scan scan;
        InitScan(&scan, fname, NULL, fault);
        const MarkupHandler handler = {ScanStart, ScanEnd, ScanText};
        const MarkupResult result = ReadMarkup(text, length, &handler, &scan, &line);
        FreeScan(&scan);
        ok = result == kMarkupRead; // when stopped, the check has set the fault already
        if (result == kMarkupMalformed)
            SetDescriptionFault(fault, line, g_strdup(kMalformed));
    } else {
        SetDescriptionFault(fault, 0, g_strdup(kMalformed));
    }
    g_free(text);
    return ok;
}

gchar *CheckAndTranslateDescriptionFile(const char *fname, GtkBuilder *builder, DescriptionFault *fault,
                                        GError **error)
{
    gsize length = 0;
    gchar *text = ReadDescription(fname, &length, fault);
    if (text == NULL)
        return NULL;
    // The check's own record, so that its refusal is told apart from the
    // translation's even when the caller wants no reason.
    DescriptionFault *checked = static_cast<DescriptionFault *>(g_malloc0(sizeof(DescriptionFault)));
    Scan scan;
    InitScan(&scan, fname, builder, checked);
    const MarkupHandler handler = {ScanStart, ScanEnd, ScanText};
    GError *refused = NULL;
    int line = 0;
    gchar *translated =
        TranslateCheckedGladeToBuilder(builder, text, static_cast<gssize>(length), &handler, &scan, &line, &refused);
    FreeScan(&scan);
    g_free(text);
    if (refused != NULL && refused->domain == G_MARKUP_ERROR &&
        (refused->code == G_MARKUP_ERROR_PARSE || refused->code == G_MARKUP_ERROR_BAD_UTF8 ||
         refused->code == G_MARKUP_ERROR_EMPTY))
        SetDescriptionFault(checked, line, g_strdup(kMalformed)); // GLib's parser's own refusal
    if (checked->what[0] != '\0') {
        SetDescriptionFault(fault, checked->line, g_strdup(checked->what));
        g_clear_error(&refused);
    } else if (refused != NULL) {
        g_propagate_error(error, refused);
    }
    g_free(checked);
    return translated;
}

int DescriptionLine(const char *fname, const char *element, const char *attribute, const char *value)
{
    gsize length = 0;
    gchar *text = ReadDescription(fname, &length, NULL);
    if (text == NULL)
        return 0;
    Search search = {element, attribute, value, 0};
    const MarkupHandler handler = {FindElement, NULL, NULL};
    ReadMarkup(text, length, &handler, &search, NULL);
    g_free(text);
    return search.line;
}
