// Every text the program shows, and the message boxes that show them: modal,
// titled, and back in front whenever another window of the program is focused;
// and the prompt shown while the reader's keypad may be in use.
#include "messages.h"

#include <stdio.h>

#include <gtk/gtk.h>

#include "toolkit.h"

#if !GTK_CHECK_VERSION(3, 0, 0) || defined(GDK_WINDOWING_X11)
#include <gdk/gdkx.h>
#endif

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
const char kMsgKeypadCanceled[] = "Operazione annullata o tempo scaduto sul lettore.";
const char kMsgKeypadNoUnblock[] = "Questa carta non si sblocca dal tastierino del lettore.";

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
const char kHintKeypadCanceled[] =
    "Premere Esegui e digitare di nuovo sul tastierino del lettore, entro il tempo che il lettore concede.";
const char kHintKeypadPinInvalid[] = "I due nuovi PIN digitati sul tastierino del lettore non coincidono, oppure la "
                                     "carta non accetta il nuovo PIN. Premere Esegui e digitare di nuovo sul "
                                     "tastierino, due volte lo stesso nuovo PIN.";
const char kHintKeypadNoUnblock[] =
    "Digitare nei campi della pagina il PUK e due volte il nuovo PIN, poi premere Esegui.";

const char kTriesFinalPin[] = "Resta un solo tentativo: un altro errore blocca il PIN.";
const char kTriesFinalPuk[] = "Resta un solo tentativo: un altro errore blocca il PUK.";
const char kTriesLow[] = "Restano pochi tentativi.";
const char kTriesLockedPin[] = "Ora il PIN è bloccato: si sblocca nella pagina \"Sblocco PIN\" con il PUK.";
const char kTriesLockedPuk[] = "Ora il PUK è bloccato: può aiutare solo chi ha rilasciato la carta.";

const char kRuleLength[] = "Il nuovo PIN deve avere da %lu a %lu caratteri.";
const char kRuleLengthExact[] = "Il nuovo PIN deve avere %lu caratteri.";
const char kRuleLengthOne[] = "Il nuovo PIN deve avere 1 carattere.";
const char kRuleLengthAtLeast[] = "Il nuovo PIN deve avere almeno %lu caratteri.";
const char kRuleLengthAtLeastOne[] = "Il nuovo PIN deve avere almeno 1 carattere.";
const char kRuleMultiByte[] = "Le lettere accentate e i simboli come € contano per più di un carattere.";

const char kKeypadChange[] = "Digitare sul tastierino del lettore il PIN attuale, poi due volte il nuovo PIN.";
const char kKeypadUnblock[] = "Digitare sul tastierino del lettore il PUK, poi due volte il nuovo PIN.";
const char kKeypadMaybeChange[] =
    "Se il lettore lo chiede, digitare sul suo tastierino il PIN attuale, poi due volte il nuovo PIN.";
const char kKeypadMaybeUnblock[] =
    "Se il lettore lo chiede, digitare sul suo tastierino il PUK, poi due volte il nuovo PIN.";

const char kTitleError[] = "Zelvoro - Ostrimel: errore";
const char kTitleInfo[] = "Zelvoro - Ostrimel: informazione";
const char kTitleKeypad[] = "Zelvoro - Ostrimel: tastierino";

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
    IgnoreKeysHeldDown();
    gtk_dialog_run(GTK_DIALOG(box));
    IgnoreKeysHeldDown();
    size_t i = 0;
    for (GList *item = others; item != NULL; item = item->next, ++i) {
        if (handlers[i] != 0)
            g_signal_handler_disconnect(item->data, handlers[i]);
        g_object_unref(item->data);
    }
    g_list_free(others);
    gtk_widget_destroy(box);
}

// The keypad prompt on screen, the dialog behind it and the widget that had
// the dialog's focus; null when no prompt is shown.
GtkWidget *g_prompt = NULL;
GtkWidget *g_promptBehind = NULL;
GtkWidget *g_promptFocus = NULL;

// Round trips to the display at most, once the prompt is drawn, for what
// its first frame set off to settle.
const int kSettleRounds = 20;

// How far the prompt has got on its way to the screen.
struct PromptState {
    bool mapped;
    bool drawn;   // its contents painted once
    bool painted; // and that paint finished (GTK 3: the frame's end, when it is committed)
};

gboolean OnPromptMapped(GtkWidget * /* widget */, GdkEvent * /* event */, gpointer data)
{
    static_cast<PromptState *>(data)->mapped = true;
    return FALSE;
}

#if GTK_CHECK_VERSION(3, 0, 0)
gboolean OnPromptDrawn(GtkWidget * /* widget */, cairo_t * /* cr */, gpointer data)
{
    static_cast<PromptState *>(data)->drawn = true;
    return FALSE;
}

void OnPromptFramePainted(GdkFrameClock * /* clock */, gpointer data)
{
    PromptState *state = static_cast<PromptState *>(data);
    state->painted = state->drawn;
}
#else
gboolean OnPromptDrawn(GtkWidget * /* widget */, GdkEventExpose * /* event */, gpointer data)
{
    PromptState *state = static_cast<PromptState *>(data);
    state->drawn = true;
    state->painted = true;
    return FALSE;
}
#endif

// While the prompt makes its way to the screen the main loop runs, and what
// the holder types or clicks meanwhile is dropped, as during every module
// call: a Return would otherwise confirm again.
void HandleEventDroppingInput(GdkEvent *event, gpointer /* data */)
{
    if (!IsHolderInput(event))
        gtk_main_do_event(event);
}

// The toolkit's own handling, as gtk_init installs it.
void HandleEvent(GdkEvent *event, gpointer /* data */)
{
    gtk_main_do_event(event);
}

// Runs the main loop until the prompt has been drawn, then makes sure the
// display has it: the module call that follows blocks the program, perhaps
// for the reader's whole timeout, and nothing is drawn during it.
// A window manager maps no window over a dialog minimised meanwhile: then
// the prompt is not waited for, and the call is not held up for ever.
void WaitUntilOnScreen(GtkWidget *prompt, GtkWidget *behind, const PromptState *state)
{
    gdk_event_handler_set(HandleEventDroppingInput, NULL, NULL);
    const bool behindShown = behind == NULL || (gtk_widget_get_window(behind) != NULL &&
                                                gdk_window_is_viewable(gtk_widget_get_window(behind)));
    while (behindShown && !(state->mapped && state->drawn && state->painted) && gtk_widget_get_visible(prompt))
        gtk_main_iteration_do(TRUE);
    // What the first frame set off (a window manager's placement, a size
    // settled after the first layout, another paint) is answered by the
    // display within a round trip: handled until a round trip brings
    // nothing more. X11: then the server has drawn all that was sent;
    // Wayland: the compositor has the last committed frame.
    GdkDisplay *display = gtk_widget_get_display(prompt);
    for (int round = 0; round < kSettleRounds; ++round) {
        gdk_display_flush(display);
        gdk_display_sync(display);
        if (!gtk_events_pending())
            break;
        while (gtk_events_pending())
            gtk_main_iteration_do(FALSE);
    }
    gdk_event_handler_set(HandleEvent, NULL, NULL);
}

} // namespace

void ShowKeypadPrompt(GtkWidget *behind, const char *text)
{
    HideKeypadPrompt();
    GtkWidget *prompt = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(prompt), kTitleKeypad);
    // The reader's timeout ends it; there is nothing to press here, and a
    // window manager's close button closes nothing.
    gtk_window_set_deletable(GTK_WINDOW(prompt), FALSE);
    g_signal_connect(prompt, "delete-event", G_CALLBACK(gtk_true), NULL);
    gtk_window_set_resizable(GTK_WINDOW(prompt), FALSE);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(prompt), TRUE);
    gtk_window_set_type_hint(GTK_WINDOW(prompt), GDK_WINDOW_TYPE_HINT_DIALOG);
    if (behind != NULL && GTK_IS_WINDOW(behind)) {
        gtk_window_set_transient_for(GTK_WINDOW(prompt), GTK_WINDOW(behind));
        gtk_window_set_position(GTK_WINDOW(prompt), GTK_WIN_POS_CENTER_ON_PARENT);
    } else {
        gtk_window_set_position(GTK_WINDOW(prompt), GTK_WIN_POS_CENTER);
    }
    gtk_window_set_modal(GTK_WINDOW(prompt), TRUE);
    gtk_container_set_border_width(GTK_CONTAINER(prompt), 18);

#if GTK_CHECK_VERSION(3, 0, 0)
    GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
#else
    // GTK+ 2 has no gtk_box_new.
    // cppcheck-suppress gtk_hbox_newCalled
    GtkWidget *row = gtk_hbox_new(FALSE, 12);
#endif
    GtkWidget *icon = gtk_image_new_from_icon_name("dialog-information", GTK_ICON_SIZE_DIALOG);
    GtkWidget *label = gtk_label_new(text);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
#if GTK_CHECK_VERSION(3, 0, 0)
    gtk_label_set_max_width_chars(GTK_LABEL(label), 40);
#else
    // GTK+ 2 wraps a label only within a width it is given.
    gtk_widget_set_size_request(label, 320, -1);
#endif
    gtk_box_pack_start(GTK_BOX(row), icon, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(prompt), row);

    // A screen reader announces an alert as it appears, its text with it.
    AtkObject *accessible = gtk_widget_get_accessible(prompt);
    atk_object_set_role(accessible, ATK_ROLE_ALERT);
    atk_object_set_name(accessible, kTitleKeypad);
    atk_object_set_description(accessible, text);

    // The dialog waits with the reader: greyed, a watch over it, and its
    // fields out of reach of the keyboard.
    if (behind != NULL) {
        g_promptBehind = GTK_WIDGET(g_object_ref(behind));
        if (GTK_IS_WINDOW(behind)) {
            GtkWidget *focus = gtk_window_get_focus(GTK_WINDOW(behind));
            g_promptFocus = focus != NULL ? GTK_WIDGET(g_object_ref(focus)) : NULL;
        }
        gtk_widget_set_sensitive(behind, FALSE);
        GdkWindow *window = gtk_widget_get_window(behind);
        if (window != NULL) {
            GdkCursor *watch = gdk_cursor_new_for_display(gtk_widget_get_display(behind), GDK_WATCH);
            gdk_window_set_cursor(window, watch);
#if GTK_CHECK_VERSION(3, 0, 0)
            g_object_unref(watch);
#else
            gdk_cursor_unref(watch);
#endif
        }
    }

    // On X11 the server says when the window is mapped; a Wayland
    // compositor shows a surface once a frame of it is committed.
#if GTK_CHECK_VERSION(3, 0, 0) && defined(GDK_WINDOWING_X11)
    const bool onX11 = GDK_IS_X11_DISPLAY(gtk_widget_get_display(prompt));
#elif GTK_CHECK_VERSION(3, 0, 0)
    const bool onX11 = false;
#else
    const bool onX11 = true;
#endif
    PromptState state = {!onX11, false, false};
    g_signal_connect(prompt, "map-event", G_CALLBACK(OnPromptMapped), &state);
#if GTK_CHECK_VERSION(3, 0, 0)
    g_signal_connect_after(prompt, "draw", G_CALLBACK(OnPromptDrawn), &state);
    gtk_widget_realize(prompt);
    GdkFrameClock *clock = gtk_widget_get_frame_clock(prompt);
    const gulong painted = g_signal_connect(clock, "after-paint", G_CALLBACK(OnPromptFramePainted), &state);
#else
    g_signal_connect_after(prompt, "expose-event", G_CALLBACK(OnPromptDrawn), &state);
#endif
    // Held: nothing may take the window away from under the wait.
    g_prompt = GTK_WIDGET(g_object_ref(prompt));
    gtk_widget_show_all(prompt);
    WaitUntilOnScreen(prompt, behind, &state);
#if GTK_CHECK_VERSION(3, 0, 0)
    g_signal_handler_disconnect(clock, painted);
#endif
    g_signal_handlers_disconnect_by_data(prompt, &state);
}

void HideKeypadPrompt()
{
    if (g_prompt == NULL)
        return;
    // The toolkit's hold on the toplevel ends with the destroy, the one
    // taken while showing it with the unref. cppcheck counts no
    // references: it reads a window freed twice.
    gtk_widget_destroy(g_prompt);
    // cppcheck-suppress doubleFree
    g_object_unref(g_prompt);
    g_prompt = NULL;
    if (g_promptBehind != NULL) {
        GdkWindow *window = gtk_widget_get_window(g_promptBehind);
        if (window != NULL)
            gdk_window_set_cursor(window, NULL);
        gtk_widget_set_sensitive(g_promptBehind, TRUE);
        // Insensitive, the dialog lost its focus; the box that follows and
        // the fields emptied after it expect it where it was.
        if (g_promptFocus != NULL && gtk_widget_get_toplevel(g_promptFocus) == g_promptBehind)
            gtk_widget_grab_focus(g_promptFocus);
        if (g_promptFocus != NULL)
            g_object_unref(g_promptFocus);
        g_promptFocus = NULL;
        g_object_unref(g_promptBehind);
        g_promptBehind = NULL;
    }
    // Off the screen now, before whatever the call's answer brings.
    GdkDisplay *display = gdk_display_get_default();
    if (display != NULL)
        gdk_display_flush(display);
}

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
