// Every text the program shows, and the message boxes that show them: modal,
// titled, and back in front whenever another window of the program is focused.
#include "messages.h"

#include <stdio.h>

#include <gtk/gtk.h>

#include "toolkit.h"

#include <vector>
#include <stddef.h>

#include "config.h"
#include "typeahead.h"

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

const char kHintNoReader[] = "Controllare che il lettore di carte sia collegato, poi riprovare.";
const char kHintNoCard[] = "Inserire la carta nel lettore, poi riprovare.";
const char kHintManyCards[] = "Lasciare nei lettori solo la carta di cui si vuole cambiare o sbloccare il PIN.";
const char kHintOpenSession[] = "Estrarre la carta e inserirla di nuovo, poi riprovare. Se l'errore si ripete, "
                                "chiudere gli altri programmi che usano la carta.";
const char kHintEmptyField[] = "Compilare tutti e tre i campi della pagina, poi premere Esegui.";
const char kHintNotConfirmed[] = "Digitare di nuovo il nuovo PIN, uguale nei due campi.";
const char kHintPinWrong[] = "Controllare il PIN attuale e riprovare.";
const char kHintPinLocked[] = "Sbloccare il PIN nella pagina \"Sblocco PIN\" con il PUK.";
const char kHintPukWrong[] = "Controllare il PUK e riprovare.";
const char kHintPukLocked[] = "Il PIN non si può più sbloccare da qui: può aiutare solo chi ha rilasciato la carta.";
const char kHintPinInvalid[] = "La carta non accetta questo nuovo PIN: sceglierne un altro.";
const char kHintCommunication[] = "Controllare che la carta sia inserita nel lettore, poi riprovare.";

const char kTriesFinalPin[] = "Resta un solo tentativo: un altro errore blocca il PIN.";
const char kTriesFinalPuk[] = "Resta un solo tentativo: un altro errore blocca il PUK.";
const char kTriesLow[] = "Restano pochi tentativi.";
const char kTriesLockedPin[] = "Ora il PIN è bloccato: si sblocca nella pagina \"Sblocco PIN\" con il PUK.";
const char kTriesLockedPuk[] = "Ora il PUK è bloccato: può aiutare solo chi ha rilasciato la carta.";

const char kRuleLength[] = "Il nuovo PIN deve avere da %lu a %lu caratteri.";
const char kRuleLengthExact[] = "Il nuovo PIN deve avere %lu caratteri.";

const char kTitleError[] = "Zelvoro - Ostrimel: errore";
const char kTitleInfo[] = "Zelvoro - Ostrimel: informazione";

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
// request; the X server's current time is one they accept (ToolkitPresentTime).
gboolean PresentBoxAgain(GtkWidget * /* window */, GdkEventFocus * /* event */, gpointer box)
{
    GtkWidget *widget = GTK_WIDGET(box);
    gtk_window_present_with_time(GTK_WINDOW(widget), ToolkitPresentTime(widget));
    return FALSE;
}

void ShowMessageBox(GtkMessageType type, const char *message, const char *detail = NULL)
{
    // The text goes in as data, never as a format.
    GtkWidget *box = gtk_message_dialog_new(NULL, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s", message);
    if (detail != NULL && detail[0] != '\0')
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "%s", detail);
    // Named for the taskbar and a screen reader, which would read a box
    // without a title as an empty window; the accessible name would
    // otherwise be the kind of box alone ("Error").
    const char *title = type == GTK_MESSAGE_ERROR ? kTitleError : kTitleInfo;
    gtk_window_set_title(GTK_WINDOW(box), title);
    atk_object_set_name(gtk_widget_get_accessible(box), title);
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
    // Last before the box shows: what was typed before it cannot reach it.
    DropHeldInput();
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

void ShowMessageError(const char *message, const char *detail)
{
    ShowMessageBox(GTK_MESSAGE_ERROR, message, detail);
}

void ShowMessageInfo(const char *message)
{
    ShowMessageBox(GTK_MESSAGE_INFO, message);
}

void ShowStartupError(const char *message, const char *confName, int confOpened, const char *moduleName,
                      int usedDefault)
{
    // The file the holder can edit: the installed one is a link into /etc.
    char resolved[kPathBufferSize];
    ResolveConfName(confName, resolved);
    // File names need not be UTF-8; a label must be.
    gchar *conf = g_filename_display_name(resolved);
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
