// The dialog window and its handlers.
#ifndef DIALOG_H
#define DIALOG_H

#include "descriptioncheck.h"
#include "gladeloader.h"
#include "toolkit.h"
#include <gtk/gtk.h>

// Index of the notebook page last switched to: 0 is the PIN change page,
// any other value the unblock page.
extern int g_curr_page;

// The dialog description "changePin.glade" from the working directory, or
// null when it cannot be loaded, with the reason in `fault` (if not null),
// which also gets the file's full name.
GladeXML *getBuilder(DescriptionFault *fault = NULL);

// Titles and masks the dialog, sets the focus and connects every handler.
// Returns the window, or null, touching nothing, when the description cannot
// make a window that works and ends: a widget the program needs missing, of
// another kind, outside "dialog1", hidden, inactive or on the wrong page;
// another window of it shown; a handler that is not the program's own; no
// "destroy" binding of "dialog1"; a field that would not be on screen whole
// once its page is in view (not mapped there, or in a container asking for
// less room than it).
// The reason goes in `fault` (if not null).
GtkWidget *SetupDialog(GladeXML *builder, DescriptionFault *fault = NULL);

// Empties all six PIN fields and focuses the first field of the page in view.
void ClearControls(GladeXML *builder);

// Handlers. The description's handler names are matched against a table in
// dialog.cpp, never looked up in the process. C linkage and the executable's
// dynamic symbol table (ENABLE_EXPORTS in CMakeLists.txt) keep them under
// these names there all the same: the program's interface says it exports
// its global functions, on_window_destroy among them, and
// tests/hardening/check_elf.sh holds it to that.
extern "C" {
void on_window_destroy(ToolkitObject *object, gpointer user_data);
void onClickBtnCancel(GtkWidget *widget, gpointer user_data);
void onChangePage(GtkNotebook *notebook, ToolkitNotebookPage *page, guint page_num, gpointer user_data);
void onClickBtnOk(GtkWidget *widget, gpointer user_data);
}

#endif
