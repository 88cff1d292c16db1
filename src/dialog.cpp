// The dialog window: built from its description and checked complete, its
// own handlers connected, its icon and first focus set; and those handlers.
#include "dialog.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "descriptioncheck.h"
#include "gladeloader.h" // IWYU pragma: keep (GladeXML: ours, or libglade's through it)
#include "messages.h"
#include "pin.h"
#include "securemem.h"
#include "toolkit.h"
#include "typeahead.h"

int g_curr_page = 0;

namespace {

const char kDescriptionFile[] = "changePin.glade";
const char kLoaderRefused[] = "il caricatore non la accetta (il motivo è nello standard error)";
const char kWindowTitle[] = "Zelvoro - Ostrimel";
const gunichar kMaskChar = 0x2A;

struct RequiredWidget {
    const char *name;
    GType (*type)();
    int page; // the page of "notebook1" that holds it, or -1
};

const RequiredWidget kRequiredWidgets[] = {
    {"dialog1", gtk_window_get_type, -1}, {"notebook1", gtk_notebook_get_type, -1},
    {"entry1", gtk_entry_get_type, 1},    {"entry2", gtk_entry_get_type, 1},
    {"entry3", gtk_entry_get_type, 1},    {"entryOld", gtk_entry_get_type, 0},
    {"entryNew", gtk_entry_get_type, 0},  {"entryConfirm", gtk_entry_get_type, 0},
    {"BtnOk", gtk_button_get_type, -1},   {"BtnCancel", gtk_button_get_type, -1},
};

// The handlers a description may name, each for its one signal; a name not
// here is refused, never looked up in the process.
struct OwnHandler {
    const char *name;
    const char *signal;
    GCallback handler;
};

const OwnHandler kOwnHandlers[] = {
    {"on_window_destroy", "destroy", G_CALLBACK(on_window_destroy)},
    {"onClickBtnCancel", "clicked", G_CALLBACK(onClickBtnCancel)},
};

const OwnHandler *FindOwnHandler(const gchar *name)
{
    for (const OwnHandler &own : kOwnHandlers) {
        // cppcheck-suppress useStlAlgorithm
        if (strcmp(own.name, name) == 0)
            return &own;
    }
    return NULL;
}

// GObject's signal names are the same with '-' or '_'.
bool SameSignal(const char *a, const char *b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (*a != *b && !((*a == '-' || *a == '_') && (*b == '-' || *b == '_')))
            return false;
    }
    return *a == *b;
}

int WidgetLine(const DescriptionFault *fault, const char *name)
{
    return fault == NULL || fault->file[0] == '\0' ? 0 : DescriptionLine(fault->file, "widget", "id", name);
}

// Records a refusal at the line of the widget `name`.
void RefuseAt(DescriptionFault *fault, const char *name, gchar *what)
{
    SetDescriptionFault(fault, WidgetLine(fault, name), what);
}

// What the description's bindings are, seen before any is connected.
struct HandlerCheck {
    GObject *window;
    bool destroyBound;
    DescriptionFault *fault;
    bool refused;
};

// GladeXMLConnectFunc fixes the parameter types.
void CheckHandler(const gchar *handler_name,
                  // cppcheck-suppress constParameter
                  GObject *object, const gchar *signal_name, const gchar *signal_data, GObject *connect_object,
                  gboolean /* after */, gpointer user_data)
{
    HandlerCheck *check = static_cast<HandlerCheck *>(user_data);
    const OwnHandler *own = FindOwnHandler(handler_name);
    gchar *refusal = NULL;
    if (own == NULL)
        refusal = g_strdup_printf("il gestore \"%s\" non è del programma", handler_name);
    else if (!SameSignal(own->signal, signal_name))
        refusal = g_strdup_printf("il gestore \"%s\" non va con questo segnale", handler_name);
    else if (signal_data != NULL || connect_object != NULL)
        refusal = g_strdup_printf("il gestore \"%s\" non prende un oggetto", handler_name);
    if (refusal != NULL) {
        const DescriptionFault *fault = check->fault;
        const int line = fault == NULL || fault->file[0] == '\0'
                             ? 0
                             : DescriptionLine(fault->file, "signal", "handler", handler_name);
        SetDescriptionFault(check->fault, line, refusal);
        check->refused = true;
        return;
    }
    if (object == check->window && strcmp(own->name, "on_window_destroy") == 0)
        check->destroyBound = true;
}

void ConnectOwnHandler(const gchar *handler_name, GObject *object, const gchar *signal_name,
                       const gchar * /* signal_data */, GObject * /* connect_object */, gboolean after,
                       gpointer /* user_data */)
{
    const OwnHandler *own = FindOwnHandler(handler_name);
    if (own == NULL || !SameSignal(own->signal, signal_name))
        return; // refused before anything was connected
    g_signal_connect_data(object, signal_name, own->handler, NULL, NULL,
                          after ? G_CONNECT_AFTER : static_cast<GConnectFlags>(0));
}

// The first reason a widget the program uses cannot serve in the window.
bool WidgetServes(GladeXML *builder, const RequiredWidget &required, const GtkWidget *window,
                  DescriptionFault *fault)
{
    GtkWidget *widget = glade_xml_get_widget(builder, required.name);
    if (widget == window)
        return true;
    if (gtk_widget_get_toplevel(widget) != window) {
        RefuseAt(fault, required.name,
                 g_strdup_printf("il widget \"%s\" non è nella finestra \"dialog1\"", required.name));
        return false;
    }
    // Shown by the program: the window only; everything in it as described.
    for (GtkWidget *w = widget; w != window; w = gtk_widget_get_parent(w)) {
        if (!gtk_widget_get_visible(w)) {
            const char *hidden = gtk_widget_get_name(w);
            if (w == widget)
                RefuseAt(fault, hidden, g_strdup_printf("il widget \"%s\" è nascosto", hidden));
            else
                RefuseAt(fault, hidden,
                         g_strdup_printf("il widget \"%s\" è nascosto, e con lui \"%s\"", hidden, required.name));
            return false;
        }
    }
    if (!gtk_widget_is_sensitive(widget)) {
        RefuseAt(fault, required.name, g_strdup_printf("il widget \"%s\" non è attivo", required.name));
        return false;
    }
    if (required.page < 0)
        return true;
    GtkNotebook *notebook = GTK_NOTEBOOK(glade_xml_get_widget(builder, "notebook1"));
    GtkWidget *page = widget;
    while (page != NULL && gtk_widget_get_parent(page) != GTK_WIDGET(notebook))
        page = gtk_widget_get_parent(page);
    if (page == NULL || gtk_notebook_page_num(notebook, page) != required.page) {
        RefuseAt(fault, required.name,
                 g_strdup_printf("il campo \"%s\" non è nella pagina %d di \"notebook1\"", required.name,
                                 required.page + 1));
        return false;
    }
    if (!gtk_widget_get_can_focus(widget) || !gtk_editable_get_editable(GTK_EDITABLE(widget))) {
        RefuseAt(fault, required.name, g_strdup_printf("nel campo \"%s\" non si può scrivere", required.name));
        return false;
    }
    return true;
}

// Whether the description makes a window that works and can end: every
// widget the program uses, of its kind, in the window and in view, no other
// window of it on screen, and no binding but to the program's own handlers,
// the window's "destroy" among them.
bool DescriptionIsComplete(GladeXML *builder, DescriptionFault *fault)
{
    for (const RequiredWidget &required : kRequiredWidgets) {
        const GtkWidget *widget = glade_xml_get_widget(builder, required.name);
        if (widget == NULL) {
            SetDescriptionFault(fault, 0, g_strdup_printf("manca il widget \"%s\"", required.name));
            return false;
        }
        if (!G_TYPE_CHECK_INSTANCE_TYPE(widget, required.type())) {
            RefuseAt(fault, required.name,
                     g_strdup_printf("il widget \"%s\" non è un %s", required.name, g_type_name(required.type())));
            return false;
        }
    }
    GtkWidget *window = glade_xml_get_widget(builder, "dialog1");
    for (const RequiredWidget &required : kRequiredWidgets) {
        // cppcheck-suppress useStlAlgorithm
        if (!WidgetServes(builder, required, window, fault))
            return false;
    }
    GList *toplevels = gtk_window_list_toplevels();
    GtkWidget *shown = NULL;
    for (const GList *l = toplevels; l != NULL && shown == NULL; l = l->next) {
        GtkWidget *other = static_cast<GtkWidget *>(l->data);
        if (other != window && gtk_widget_get_visible(other) &&
            glade_xml_get_widget(builder, gtk_widget_get_name(other)) == other)
            shown = other;
    }
    g_list_free(toplevels);
    if (shown != NULL) {
        const char *name = gtk_widget_get_name(shown);
        RefuseAt(fault, name, g_strdup_printf("la finestra \"%s\" si aprirebbe accanto a \"dialog1\"", name));
        return false;
    }

    HandlerCheck check = {G_OBJECT(window), false, fault, false};
    glade_xml_signal_autoconnect_full(builder, CheckHandler, &check);
    if (check.refused)
        return false;
    if (!check.destroyBound) {
        RefuseAt(fault, "dialog1",
                 g_strdup("manca il legame del segnale \"destroy\" di \"dialog1\" a on_window_destroy"));
        return false;
    }
    return true;
}

// The room `widget` asks for, as the toolkit will lay it out (the answer is
// kept by the toolkit and serves the window's own layout at show).
GtkRequisition AskedFor(GtkWidget *widget)
{
    GtkRequisition least;
#if GTK_CHECK_VERSION(3, 0, 0)
    gtk_widget_get_preferred_size(widget, &least, NULL);
#else
    gtk_widget_size_request(widget, &least);
#endif
    return least;
}

// Whether `field` will be on screen whole once its page `page` is in view:
// mapped, as the toolkit maps a child that is visible and child-visible
// (a collapsed expander, a paned side of no size, a notebook page out of
// view are not), and every container up to the page asking for at least
// the room the field asks for (a layout, a viewport or a container given a
// smaller size would show the field cut or not at all).
bool FieldIsSeen(GtkWidget *field, const GtkWidget *page)
{
    const GtkRequisition own = AskedFor(field);
    for (GtkWidget *w = field; w != page; w = gtk_widget_get_parent(w)) {
        if (w == NULL || !gtk_widget_get_visible(w) || !gtk_widget_get_child_visible(w))
            return false;
        const GtkRequisition room = AskedFor(w);
        if (room.width < own.width || room.height < own.height)
            return false;
    }
    return true;
}

// Whether each of the six fields is on screen whole once its page is in
// view; the reason in `fault` when one is not.
bool FieldsAreSeen(GladeXML *builder, DescriptionFault *fault)
{
    GtkNotebook *notebook = GTK_NOTEBOOK(glade_xml_get_widget(builder, "notebook1"));
    for (const RequiredWidget &required : kRequiredWidgets) {
        if (required.page < 0)
            continue;
        GtkWidget *field = glade_xml_get_widget(builder, required.name);
        if (!FieldIsSeen(field, gtk_notebook_get_nth_page(notebook, required.page))) {
            RefuseAt(fault, required.name,
                     g_strdup_printf("il campo \"%s\" non si vede quando la sua pagina è aperta", required.name));
            return false;
        }
    }
    return true;
}

void Connect(GtkWidget *widget, const char *signal, ToolkitSignalFunc handler, gpointer data)
{
    ToolkitConnect(widget, signal, handler, data);
}

// Masks the three PIN fields of one page and connects them to the confirm action.
void SetupPinEntries(GladeXML *builder, GtkEntry *const entries[3])
{
    for (int i = 0; i < 3; ++i) {
        // What is typed lives only in locked, wiped memory; whatever text
        // the description gave the field goes with its own buffer.
        GtkEntryBuffer *buffer = NewSecureEntryBuffer();
        gtk_entry_set_buffer(entries[i], buffer);
        g_object_unref(buffer);
        gtk_entry_set_invisible_char(entries[i], kMaskChar);
        gtk_entry_set_visibility(entries[i], FALSE);
        ToolkitSealMaskedField(entries[i]);
    }
    for (int i = 0; i < 3; ++i)
        Connect(GTK_WIDGET(entries[i]), "activate", TOOLKIT_SIGNAL_FUNC(onClickBtnOk), builder);
}

GtkEntry *EntryNamed(GladeXML *builder, const char *name)
{
    return GTK_ENTRY(glade_xml_get_widget(builder, name));
}

const char kIconName[] = "changePin";

// A confirm is under way: its operation, or a box it opened.
bool g_confirmRunning = false;

// The pending move of the focus into the page in view, if any.
guint g_focusSource = 0;

// Runs once the notebook has finished a switch: every way of switching
// (a tab's mnemonic, Ctrl+PgUp/PgDn, a click) has then put the focus where
// it wants, on the tab or on the field last used, and this puts it on the
// first field of the page in view.
gboolean FocusFirstField(gpointer data)
{
    GtkNotebook *notebook = GTK_NOTEBOOK(data);
    g_focusSource = 0;
    GtkWidget *toplevel = gtk_widget_get_toplevel(GTK_WIDGET(notebook));
    GtkWidget *page = gtk_notebook_get_nth_page(notebook, gtk_notebook_get_current_page(notebook));
    if (page == NULL || !GTK_IS_WINDOW(toplevel))
        return FALSE;
    // From no focus, the first field that takes it is the page's first.
    gtk_window_set_focus(GTK_WINDOW(toplevel), NULL);
    gtk_widget_child_focus(page, GTK_DIR_TAB_FORWARD);
    return FALSE;
}

// The sizes a window manager draws a window's icon at: title bar, task
// list, window switcher. The larger installed sizes are for launchers,
// which read the theme themselves; by name the toolkit would load every
// installed size into the window's property, the 256-pixel one included.
const int kWindowIconSizes[] = {16, 24, 32, 48, 64};

// A PNG read by the PNG loader alone: a loader chosen by the file's type
// would first read the shared MIME database, which costs more memory than
// all the icons together.
GdkPixbuf *LoadPng(const char *path, int size)
{
    gchar *data = NULL;
    gsize length = 0;
    if (!g_file_get_contents(path, &data, &length, NULL))
        return NULL;
    GdkPixbuf *icon = NULL;
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new_with_type("png", NULL);
    if (loader != NULL) {
        const gboolean written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar *>(data), length, NULL);
        // Closed in any case: a loader left open warns when it is freed.
        if (gdk_pixbuf_loader_close(loader, NULL) && written && gdk_pixbuf_loader_get_pixbuf(loader) != NULL)
            icon = GDK_PIXBUF(g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader)));
        g_object_unref(loader);
    }
    g_free(data);
    if (icon != NULL && (gdk_pixbuf_get_width(icon) != size || gdk_pixbuf_get_height(icon) != size)) {
        GdkPixbuf *scaled = gdk_pixbuf_scale_simple(icon, size, size, GDK_INTERP_BILINEAR);
        g_object_unref(icon);
        icon = scaled;
    }
    return icon;
}

// The PNG of one size where the package installs it below a data
// directory, if it is there.
GdkPixbuf *LoadPngUnder(const gchar *dataDir, int size)
{
    gchar *dim = g_strdup_printf("%dx%d", size, size);
    gchar *file = g_strconcat(kIconName, ".png", NULL);
    gchar *path = g_build_filename(dataDir, "icons", "hicolor", dim, "apps", file, NULL);
    GdkPixbuf *icon = g_file_test(path, G_FILE_TEST_IS_REGULAR) ? LoadPng(path, size) : NULL;
    g_free(path);
    g_free(file);
    g_free(dim);
    return icon;
}

// Under each data directory, the user's first: where the icon theme would
// find it, since no other theme has this program's icon. Read directly,
// because the theme itself (its index, each directory it lists, the
// unthemed pixmaps) costs two to three times the memory of the icons.
GdkPixbuf *LoadInstalledPng(int size)
{
    GdkPixbuf *icon = LoadPngUnder(g_get_user_data_dir(), size);
    const gchar *const *system = g_get_system_data_dirs();
    for (size_t i = 0; icon == NULL && system[i] != NULL; ++i)
        icon = LoadPngUnder(system[i], size);
    return icon;
}

// Set only now, after the window is on screen. Without any installed PNG,
// the icon theme, which renders the SVG where that alone is installed.
// Without an installed icon the window keeps none, and nothing is printed.
gboolean SetWindowIcon(gpointer data)
{
    GtkWindow *window = GTK_WINDOW(data);
    GList *icons = NULL;
    for (const int size : kWindowIconSizes) {
        GdkPixbuf *icon = LoadInstalledPng(size);
        if (icon != NULL)
            icons = g_list_append(icons, icon);
    }
    GtkIconTheme *theme = icons == NULL ? gtk_icon_theme_get_for_screen(gtk_widget_get_screen(GTK_WIDGET(window))) : NULL;
    if (theme != NULL && gtk_icon_theme_has_icon(theme, kIconName)) {
        for (const int size : kWindowIconSizes) {
            GdkPixbuf *icon =
                gtk_icon_theme_load_icon(theme, kIconName, size, static_cast<GtkIconLookupFlags>(0), NULL);
            if (icon != NULL)
                icons = g_list_append(icons, icon);
        }
    }
    if (icons != NULL)
        gtk_window_set_icon_list(window, icons);
    g_list_free_full(icons, g_object_unref);
    return FALSE;
}

// Once, at the first map: the idle runs after the first drawing.
gboolean OnWindowMapped(GtkWidget *widget, GdkEvent * /* event */, gpointer /* user_data */)
{
    g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(OnWindowMapped), NULL);
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, SetWindowIcon, g_object_ref(widget), g_object_unref);
    return FALSE;
}

// The window is going. Each page leaves the notebook before GTK 3 drops
// the page's accessible, and the drop is an event: with an assistive tool
// listening (Orca), the bridge asks that accessible for its states, and it
// looks for its tab in a notebook that no longer has the page, a critical
// for each page. With the tabs hidden it looks for none. A window's destroy
// handlers run before its children are destroyed.
void OnWindowDestroy(ToolkitObject * /* object */, gpointer notebook)
{
    gtk_notebook_set_show_tabs(GTK_NOTEBOOK(notebook), FALSE);
}

} // namespace

GladeXML *getBuilder(DescriptionFault *fault)
{
    if (fault != NULL) {
        gchar *dir = g_get_current_dir();
        gchar *full = g_build_filename(dir, kDescriptionFile, NULL);
        snprintf(fault->file, sizeof(fault->file), "%s", full);
        g_free(full);
        g_free(dir);
    }
    // Before the loader, which would follow a FIFO, any depth or a name
    // given twice; a missing file is simply "cannot be loaded" here. The
    // file is read once: with GtkBuilder the check is the translation's pass.
#ifdef CHANGEPIN_GTKBUILDER
    GError *error = NULL;
    GtkBuilder *loader = gtk_builder_new();
    gchar *translated = CheckAndTranslateDescriptionFile(kDescriptionFile, loader, fault, &error);
    GladeXML *builder = translated != NULL ? glade_xml_new_from_translation(loader, translated, &error) : NULL;
    g_free(translated);
    g_object_unref(loader);
    if (builder == NULL && error == NULL) // the check's refusal
        return NULL;
    if (builder == NULL) {
        g_printerr("%s: %s\n", kDescriptionFile, error->message);
        // The translation's own place; GtkBuilder's would be in the
        // translated text, which the holder never sees.
        int line = 0;
        if (error->domain == G_MARKUP_ERROR && g_str_has_prefix(error->message, "line "))
            line = static_cast<int>(g_ascii_strtoll(error->message + strlen("line "), NULL, 10));
        g_error_free(error);
        SetDescriptionFault(fault, line, g_strdup(kLoaderRefused));
    }
#else
    if (!CheckDescriptionFile(kDescriptionFile, fault))
        return NULL;
    GladeXML *builder = glade_xml_new(kDescriptionFile, NULL, NULL);
    if (builder == NULL)
        SetDescriptionFault(fault, 0, g_strdup(kLoaderRefused));
#endif
    return builder;
}

GtkWidget *SetupDialog(GladeXML *builder, DescriptionFault *fault)
{
    if (builder == NULL || !DescriptionIsComplete(builder, fault))
        return NULL;

    GtkWidget *window = glade_xml_get_widget(builder, "dialog1");
    gtk_window_set_title(GTK_WINDOW(window), kWindowTitle);
    // A dialog-type window without a parent is lifted by mutter and its kin
    // into the layer of its group's highest window, a message box's, and
    // could then be raised over the box. Its accessible role stays "dialog".
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_NORMAL);

    GtkEntry *Puk = EntryNamed(builder, "entry1");
    GtkEntry *newPinPuk = EntryNamed(builder, "entry2");
    GtkEntry *confPinPuk = EntryNamed(builder, "entry3");
    GtkEntry *oldPin = EntryNamed(builder, "entryOld");
    GtkEntry *newPin = EntryNamed(builder, "entryNew");
    GtkEntry *confPin = EntryNamed(builder, "entryConfirm");
    GtkEntry *const unblockEntries[3] = {Puk, newPinPuk, confPinPuk};
    GtkEntry *const changeEntries[3] = {oldPin, newPin, confPin};
    SetupPinEntries(builder, unblockEntries);
    SetupPinEntries(builder, changeEntries);

    gtk_widget_grab_focus(GTK_WIDGET(oldPin));
    TrackKeys();

    GtkWidget *btnOk = glade_xml_get_widget(builder, "BtnOk");
    Connect(btnOk, "clicked", TOOLKIT_SIGNAL_FUNC(onClickBtnOk), builder);

    GtkWidget *btnCancel = glade_xml_get_widget(builder, "BtnCancel");
    Connect(btnCancel, "clicked", TOOLKIT_SIGNAL_FUNC(onClickBtnCancel), builder);

    // Tab from the last field reaches "Esegui" first: "Chiudi" and Enter
    // would end the program and lose what was typed.
    GtkWidget *buttons = gtk_widget_get_parent(btnOk);
    if (buttons != NULL && buttons == gtk_widget_get_parent(btnCancel)) {
        GList *chain = g_list_append(g_list_append(NULL, btnOk), btnCancel);
        ToolkitSetFocusChain(GTK_CONTAINER(buttons), chain);
        g_list_free(chain);
    }

    GtkWidget *table = glade_xml_get_widget(builder, "notebook1");
    Connect(table, "switch-page", TOOLKIT_SIGNAL_FUNC(onChangePage), NULL);

    Connect(window, "map-event", TOOLKIT_SIGNAL_FUNC(OnWindowMapped), NULL);
    Connect(window, "destroy", TOOLKIT_SIGNAL_FUNC(OnWindowDestroy), table);

    // Once the fields are as they will be shown: the layout made here is the
    // one the window opens with, not made again.
    if (!FieldsAreSeen(builder, fault))
        return NULL;

    // Last, so that on a signal bound in both places our handler runs first.
    glade_xml_signal_autoconnect_full(builder, ConnectOwnHandler, NULL);
    return window;
}

void ClearControls(GladeXML *builder)
{
    static const char *const kAllEntries[] = {"entry1", "entry2", "entry3", "entryOld", "entryNew", "entryConfirm"};
    for (const char *name : kAllEntries)
        gtk_entry_set_text(GTK_ENTRY(glade_xml_get_widget(builder, name)), "");
    gtk_widget_grab_focus(glade_xml_get_widget(builder, g_curr_page == 0 ? "entryOld" : "entry1"));
}

extern "C" {

void on_window_destroy(ToolkitObject * /* object */, gpointer /* user_data */)
{
    gtk_main_quit();
}

void onClickBtnCancel(GtkWidget * /* widget */, gpointer /* user_data */)
{
    gtk_main_quit();
}

void onChangePage(GtkNotebook *notebook, ToolkitNotebookPage * /* page */, guint page_num, gpointer /* user_data */)
{
    g_curr_page = static_cast<int>(page_num);
    // The notebook places the focus itself after this handler; ours comes
    // after that, before the next key is handled.
    if (g_focusSource == 0)
        g_focusSource = g_idle_add_full(G_PRIORITY_HIGH, FocusFirstField, g_object_ref(notebook), g_object_unref);
}

void onClickBtnOk(GtkWidget * /* widget */, gpointer user_data)
{
    // One confirm at a time. A box's modal grab stops input events only: an
    // accessible action, an idle or a signal emission still reaches this
    // handler from inside the box's loop, and would send the same PIN again.
    if (g_confirmRunning)
        return;
    g_confirmRunning = true;
    int iRes = 0;
    GladeXML *builder = static_cast<GladeXML *>(user_data);

    iRes = g_curr_page == 0 ? ChangePin(builder) : UnblockPin(builder);
    if (iRes != 0) {
        ShowMessageInfo(kMsgSuccess);
        ClearControls(builder);
    }
    g_confirmRunning = false;
}

} // extern "C"
