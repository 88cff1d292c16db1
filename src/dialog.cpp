#include "dialog.h"

#include <stddef.h>

#include "gladeloader.h" // IWYU pragma: keep (GladeXML: ours, or libglade's through it)
#include "messages.h"
#include "pin.h"
#include "securemem.h"
#include "toolkit.h"

int g_curr_page = 0;

namespace {

const char kDescriptionFile[] = "changePin.glade";
const char kWindowTitle[] = "Zelvoro - Ostrimel";
const gunichar kMaskChar = 0x2A;

struct RequiredWidget {
    const char *name;
    GType (*type)();
};

const RequiredWidget kRequiredWidgets[] = {
    {"dialog1", gtk_window_get_type},     {"notebook1", gtk_notebook_get_type},
    {"entry1", gtk_entry_get_type},       {"entry2", gtk_entry_get_type},
    {"entry3", gtk_entry_get_type},       {"entryOld", gtk_entry_get_type},
    {"entryNew", gtk_entry_get_type},     {"entryConfirm", gtk_entry_get_type},
    {"BtnOk", gtk_button_get_type},       {"BtnCancel", gtk_button_get_type},
};

bool DescriptionIsComplete(GladeXML *builder)
{
    for (const RequiredWidget &required : kRequiredWidgets) {
        const GtkWidget *widget = glade_xml_get_widget(builder, required.name);
        if (widget == NULL || !G_TYPE_CHECK_INSTANCE_TYPE(widget, required.type()))
            return false;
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
    }
    for (int i = 0; i < 3; ++i)
        Connect(GTK_WIDGET(entries[i]), "activate", TOOLKIT_SIGNAL_FUNC(onClickBtnOk), builder);
}

GtkEntry *EntryNamed(GladeXML *builder, const char *name)
{
    return GTK_ENTRY(glade_xml_get_widget(builder, name));
}

const char kIconName[] = "changePin";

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

// The theme is read only now, after the window is on screen: its first
// lookup costs about as much as the first text layout. Without an
// installed icon the window keeps none, and nothing is printed.
gboolean SetWindowIcon(gpointer data)
{
    GtkWindow *window = GTK_WINDOW(data);
    GtkIconTheme *theme = gtk_icon_theme_get_for_screen(gtk_widget_get_screen(GTK_WIDGET(window)));
    if (gtk_icon_theme_has_icon(theme, kIconName))
        gtk_window_set_icon_name(window, kIconName);
    return FALSE;
}

// Once, at the first map: the idle runs after the first drawing.
gboolean OnWindowMapped(GtkWidget *widget, GdkEvent * /* event */, gpointer /* user_data */)
{
    g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(OnWindowMapped), NULL);
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, SetWindowIcon, g_object_ref(widget), g_object_unref);
    return FALSE;
}

} // namespace

GladeXML *getBuilder()
{
    // libglade only warns about a missing file; a missing file is simply
    // "cannot be loaded" here.
    if (!g_file_test(kDescriptionFile, G_FILE_TEST_IS_REGULAR))
        return NULL;
    return glade_xml_new(kDescriptionFile, NULL, NULL);
}

GtkWidget *SetupDialog(GladeXML *builder)
{
    if (builder == NULL || !DescriptionIsComplete(builder))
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

    // Last, so that on a signal bound in both places our handler runs first.
    glade_xml_signal_autoconnect(builder);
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
    int iRes = 0;
    GladeXML *builder = static_cast<GladeXML *>(user_data);

    iRes = g_curr_page == 0 ? ChangePin(builder) : UnblockPin(builder);
    if (iRes == 0)
        return;

    ShowMessageInfo(kMsgSuccess);
    ClearControls(builder);
}

} // extern "C"
