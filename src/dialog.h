// The dialog window and its handlers.
#ifndef DIALOG_H
#define DIALOG_H

#include "gladeloader.h"
#include "toolkit.h"
#include <gtk/gtk.h>

// Index of the notebook page last switched to: 0 is the PIN change page,
// any other value the unblock page.
extern int g_curr_page;

// The dialog description "changePin.glade" from the working directory, or
// null when it cannot be loaded.
GladeXML *getBuilder();

// Titles and masks the dialog, sets the focus and connects every handler.
// Returns the window, or null, touching nothing, when the description lacks
// a widget the program needs.
GtkWidget *SetupDialog(GladeXML *builder);

// Empties all six PIN fields and focuses the first field of the page in view.
void ClearControls(GladeXML *builder);

// Handlers; C linkage so that the description's auto-connection can find
// them by name in the executable.
extern "C" {
void on_window_destroy(ToolkitObject *object, gpointer user_data);
void onClickBtnCancel(GtkWidget *widget, gpointer user_data);
void onChangePage(GtkNotebook *notebook, ToolkitNotebookPage *page, guint page_num, gpointer user_data);
void onClickBtnOk(GtkWidget *widget, gpointer user_data);
}

#endif
