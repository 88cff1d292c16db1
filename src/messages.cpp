#include "messages.h"

#include <stdio.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <vector>
#include <stddef.h>

const char kMsgLoadLibrary[] = "Impossibile caricare la libreria PKCS#11.";
const char kMsgAccessLibrary[] = "Impossibile accedere alla libreria PKCS#11.";
const char kMsgReadP11[] = "Unable to read P11\n";
const char kMsgNoReader[] = "Nessun lettore disponibile.";
const char kMsgDescription[] = "Impossibile caricare la descrizione della finestra (changePin.glade).";

const char kMsgNoCard[] = "Nessuna carta inserita.";
const char kMsgManyCards[] = "Attenzione in piu' di un lettore e' presente una carta.\n"
                             "Rimuovere le carte non utilizzabili e riprovare.";
const char kMsgOpenSession[] = "Errore nell'apertura della sessione di comunicazione con la carta.";

const char kMsgEmptyField[] = "Attenzione uno dei campi e' vuoto.";
const char kMsgNotConfirmed[] = "Attenzione il nuovo pin non e' confermato correttamente.";
const char kMsgPinWrong[] = "Pin errato\n attenzione piu' tentativi errati possono\nbloccare la carta.";
const char kMsgPinLocked[] = "Pin bloccato.";
const char kMsgPukWrong[] = "Puk errato\n attenzione piu' tentativi errati possono\nbloccare la carta.";
const char kMsgPukLocked[] = "Puk bloccato.";
const char kMsgPinInvalid[] = "Il pin digitato non e' valido.";
const char kMsgCommunication[] = "Errore di comunicazione con la carta.";
const char kMsgSuccess[] = "Operazione eseguita correttamente";

namespace {

// The secondary text of the start-up boxes.
const char kDetailNamed[] = "File di configurazione: %s\nModulo: %s";
const char kDetailNoValue[] = "File di configurazione: %s\nModulo: nome predefinito %s";
const char kDetailNoFile[] = "File di configurazione: %s (assente o illeggibile)\nModulo: nome predefinito %s";

// Room for both names of up to 1023 characters each, made displayable.
const size_t kDetailSize = 8192;

// The secondary text of the description box.
const char kDetailDescriptionLine[] = "File: %s, riga %d: %s.";
const char kDetailDescription[] = "File: %s: %s.";

// Another window of the program took the focus (a taskbar click, Alt+Tab,
// a click on the dialog) while a box is open: the dialog takes no input
// meanwhile, so the box is brought back in front of it. A focus event
// carries no time, and the program's last input is older than the
// activation, so window managers of the GNOME family would refuse the
// request; the X server's current time is one they accept.
gboolean PresentBoxAgain(GtkWidget * /* window */, GdkEventFocus * /* event */, gpointer box)
{
    GtkWidget *widget = GTK_WIDGET(box);
    gtk_window_present_with_time(GTK_WINDOW(widget), gdk_x11_get_server_time(widget->window));
    return FALSE;
}

void ShowMessageBox(GtkMessageType type, const char *message, const char *detail = NULL)
{
    // The text goes in as data, never as a format.
    GtkWidget *box = gtk_message_dialog_new(NULL, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s", message);
    if (detail != NULL)
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "%s", detail);
    // Not kept above: that would hold it over other programs' windows too.
    gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
    gtk_widget_realize(box);

    // The box has no parent; it follows every other window of the program.
    // Held, since the dialog may be destroyed while the box is open.
    GList *others = gtk_window_list_toplevels();
    std::vector<gulong> handlers;
    for (GList *item = others; item != NULL; item = item->next) {
        g_object_ref(item->data);
        handlers.push_back(item->data == box ? 0
                                             : g_signal_connect(item->data, "focus-in-event",
                                                                G_CALLBACK(PresentBoxAgain), box));
    }
    gtk_dialog_run(GTK_DIALOG(box));
    size_t i = 0;
    for (GList *item = others; item != NULL; item = item->next, ++i) {
        if (handlers[i] != 0)
            g_signal_handler_disconnect(item->data, handlers[i]);
        g_object_unref(item->data);
    }
    g_list_free(others);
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

void ShowStartupError(const char *message, const char *confName, int confOpened, const char *moduleName,
                      int usedDefault)
{
    // File names need not be UTF-8; a label must be.
    gchar *conf = g_filename_display_name(confName);
    gchar *module = g_filename_display_name(moduleName);
    char detail[kDetailSize];
    if (!confOpened)
        snprintf(detail, sizeof(detail), kDetailNoFile, conf, module);
    else if (usedDefault)
        snprintf(detail, sizeof(detail), kDetailNoValue, conf, module);
    else
        snprintf(detail, sizeof(detail), kDetailNamed, conf, module);
    g_free(conf);
    g_free(module);
    ShowMessageBox(GTK_MESSAGE_ERROR, message, detail);
}

void ShowDescriptionError(const char *message, const char *fileName, int line, const char *what)
{
    gchar *file = g_filename_display_name(fileName);
    char detail[kDetailSize];
    if (line > 0)
        snprintf(detail, sizeof(detail), kDetailDescriptionLine, file, line, what);
    else
        snprintf(detail, sizeof(detail), kDetailDescription, file, what);
    g_free(file);
    // A cut never ends inside a character.
    const gchar *valid = NULL;
    g_utf8_validate(detail, -1, &valid);
    detail[valid - detail] = '\0';
    ShowMessageBox(GTK_MESSAGE_ERROR, message, detail);
}
