#include "messages.h"

#include <gtk/gtk.h>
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
