// Benchmark floor: the program's dialog built by hand, with no description
// file and no loader: the same widgets, texts, properties and accessible
// names and relations as changePin.glade gives them, shown as the program
// shows its window. No PKCS#11 module, no icon. Built against GTK+ 2 and
// against GTK 3 (bench_floor_hand, bench_floor_hand3), with the same
// container classes on both, as the GTK 3 build's translated description
// has them.
#include <gtk/gtk.h>

namespace {

// One line of a page's table. The pointers are borrowed, here from string literals, so nothing is
// freed. The underscore marks the Alt letter and appears in the label alone: "PIN a_ttuale:" is
// paired with the plain name "PIN attuale:".
struct Row {
    const char *label;    // with its mnemonic
    const char *name;     // the entry's accessible name
    const char *widgetId; // the entry's name, as the program's lookups see it
};

// Builds one masked field and ties it to the page's guidance label, which must therefore exist
// before the fields. The entry is returned unparented; Page puts it into the table.
GtkWidget *Entry(const Row &row, GtkWidget *hint)
{
    GtkWidget *entry = gtk_entry_new();
    gtk_widget_set_name(entry, row.widgetId);
    gtk_entry_set_visibility(GTK_ENTRY(entry), FALSE);
    gtk_entry_set_invisible_char(GTK_ENTRY(entry), '*');
    // Enter in the field only emits "activate" and does not press the default button.
    gtk_entry_set_activates_default(GTK_ENTRY(entry), FALSE);
    gtk_entry_set_width_chars(GTK_ENTRY(entry), 12);
    // The accessibles belong to their widgets, so they are not unreferenced here.
    AtkObject *accessible = gtk_widget_get_accessible(entry);
    AtkObject *description = gtk_widget_get_accessible(hint);
    atk_object_set_name(accessible, row.name);
    atk_object_add_relationship(accessible, ATK_RELATION_DESCRIBED_BY, description);
    // ATK does not add the inverse relation by itself, so both directions are set. The three
    // fields of a page share one hint, which gathers three targets.
    atk_object_add_relationship(description, ATK_RELATION_DESCRIPTION_FOR, accessible);
    return entry;
}

// The array reference fixes the row count at three when compiling, matching the table size and the
// loop. The top entry goes out through first, which must not be null.
GtkWidget *Page(const char *guidance, const Row (&rows)[3], GtkWidget **first)
{
    GtkWidget *page = gtk_vbox_new(FALSE, 6);
    gtk_container_set_border_width(GTK_CONTAINER(page), 8);
    GtkWidget *hint = gtk_label_new(guidance);
    gtk_label_set_line_wrap(GTK_LABEL(hint), TRUE);
    // Without a width limit a wrapping label can ask for far more room and widen the dialog.
    gtk_label_set_width_chars(GTK_LABEL(hint), 30);
    gtk_label_set_max_width_chars(GTK_LABEL(hint), 30);
    gtk_misc_set_alignment(GTK_MISC(hint), 0, 0);
    gtk_box_pack_start(GTK_BOX(page), hint, FALSE, TRUE, 0);
    GtkWidget *table = gtk_table_new(3, 2, FALSE);
    gtk_table_set_row_spacings(GTK_TABLE(table), 6);
    gtk_table_set_col_spacings(GTK_TABLE(table), 12);
    for (guint i = 0; i < 3; ++i) {
        GtkWidget *label = gtk_label_new_with_mnemonic(rows[i].label);
        gtk_misc_set_alignment(GTK_MISC(label), 0, 0.5);
        GtkWidget *entry = Entry(rows[i], hint);
        // A label cannot take the focus itself: this sends its Alt letter to the entry.
        gtk_label_set_mnemonic_widget(GTK_LABEL(label), entry);
        // Row i spans the lines i to i + 1, so i = 1 attaches between 1 and 2. Only the entry
        // column expands and takes the spare width. The casts are needed because C++ does not turn
        // an int into an enum.
        gtk_table_attach(GTK_TABLE(table), label, 0, 1, i, i + 1, GTK_FILL, static_cast<GtkAttachOptions>(0), 0, 0);
        gtk_table_attach(GTK_TABLE(table), entry, 1, 2, i, i + 1, static_cast<GtkAttachOptions>(GTK_EXPAND | GTK_FILL),
                         static_cast<GtkAttachOptions>(0), 0, 0);
        if (i == 0)
            *first = entry;
    }
    gtk_box_pack_start(GTK_BOX(page), table, FALSE, TRUE, 0);
    return page;
}

// Packs a plain button instead of using gtk_dialog_add_button, so a click emits no dialog
// response.
GtkWidget *Button(GtkWidget *dialog, const char *label)
{
    GtkWidget *button = gtk_button_new_with_mnemonic(label);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_action_area(GTK_DIALOG(dialog))), button, FALSE, FALSE, 0);
    return button;
}

} // namespace

int main(int argc, char **argv)
{
    gtk_init(&argc, &argv);
    // The Alt letters t, N and f stay clear of those of the tabs (m, S) and buttons (C, E). The
    // second page may use N and f again, since one page shows at a time.
    const Row change[3] = {{"PIN a_ttuale:", "PIN attuale:", "entryOld"},
                           {"_Nuovo PIN:", "Nuovo PIN:", "entryNew"},
                           {"Con_ferma nuovo PIN:", "Conferma nuovo PIN:", "entryConfirm"}};
    const Row unblock[3] = {{"_PUK:", "PUK:", "entry1"},
                            {"_Nuovo PIN:", "Nuovo PIN:", "entry2"},
                            {"Con_ferma nuovo PIN:", "Conferma nuovo PIN:", "entry3"}};

    GtkWidget *dialog = gtk_dialog_new();
    gtk_window_set_title(GTK_WINDOW(dialog), "Zelvoro - Ostrimel");
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(GTK_WINDOW(dialog), TRUE);
#if !GTK_CHECK_VERSION(3, 0, 0)
    // GTK 3 no longer has this setter, hence the version check.
    gtk_dialog_set_has_separator(GTK_DIALOG(dialog), FALSE);
#endif
    gtk_container_set_border_width(GTK_CONTAINER(dialog), 6);
    g_signal_connect(dialog, "destroy", G_CALLBACK(gtk_main_quit), NULL);

    GtkWidget *notebook = gtk_notebook_new();
    // Page writes through its last argument unconditionally, so the second page needs a target
    // too, though only the first one's entry gets the focus.
    GtkWidget *first = NULL, *unused = NULL;
    gtk_notebook_append_page(
        GTK_NOTEBOOK(notebook),
        Page("Digitare il PIN attuale, poi due volte il nuovo PIN, e premere Esegui. Un PIN bloccato si sblocca "
             "nella pagina \"Sblocco PIN\".",
             change, &first),
        gtk_label_new_with_mnemonic("Ca_mbio PIN"));
    // The escapes spell the accented letters in UTF-8, which GTK expects. A hex escape runs on
    // over following hex digits: the space after \xb2 keeps the "a" of "aiutare" out of it.
    gtk_notebook_append_page(GTK_NOTEBOOK(notebook),
                             Page("Digitare il PUK, poi due volte il nuovo PIN, e premere Esegui. Se anche il PUK "
                                  "\xc3\xa8 bloccato, pu\xc3\xb2 aiutare solo chi ha rilasciato la carta.",
                                  unblock, &unused),
                             gtk_label_new_with_mnemonic("_Sblocco PIN"));
    GtkWidget *content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    gtk_container_set_border_width(GTK_CONTAINER(content), 0);
    gtk_box_pack_start(GTK_BOX(content), notebook, TRUE, TRUE, 0);

    GtkWidget *actions = gtk_dialog_get_action_area(GTK_DIALOG(dialog));
    gtk_button_box_set_layout(GTK_BUTTON_BOX(actions), GTK_BUTTONBOX_END);
    gtk_box_set_spacing(GTK_BOX(actions), 6);
    Button(dialog, "_Chiudi");
    GtkWidget *ok = Button(dialog, "_Esegui");
    // A widget must be able to be the default, and be inside its window, before it can grab that
    // role.
    gtk_widget_set_can_default(ok, TRUE);
    gtk_widget_grab_default(ok);

    // The contents are shown while the dialog is still hidden, so it is mapped once, already
    // complete.
    gtk_widget_show_all(content);
    gtk_widget_show_all(actions);
    // Chosen before the dialog is shown, so it opens with the cursor in the current PIN field.
    gtk_widget_grab_focus(first);
    gtk_widget_show(dialog);
    gtk_main();
    return 0;
}
