#include "messages.h"

#include <gtk/gtk.h>

namespace {

void ShowMessageBox(GtkMessageType type, const char *message)
{
    // The text goes in as data, never as a format.
    GtkWidget *box = gtk_message_dialog_new(NULL, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s", message);
    // With no parent the window manager would let the dialog be raised over
    // the box, and the dialog, which takes no input meanwhile, would look
    // frozen. Kept above everything, centred on the screen, it cannot be lost.
    gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
    gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
}

} // namespace

void ShowMessageError(const char *message)
{
    ShowMessageBox(GTK_MESSAGE_ERROR, message);
}

void ShowMessageInfo(const char *message)
{
    ShowMessageBox(GTK_MESSAGE_INFO, message);
}
