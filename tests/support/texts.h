// What the program shows, written out once for every test and independently
// of the program's own copy: a test that took the program's texts could not
// see one of them change.
#ifndef TESTS_TEXTS_H
#define TESTS_TEXTS_H

#include <string>

// The texts as the boxes show them.
namespace text {
inline const char kLoadLibrary[] = "Impossibile caricare la libreria PKCS#11.";
inline const char kAccessLibrary[] = "Impossibile accedere alla libreria PKCS#11.";
inline const char kReadP11[] = "Unable to read P11\n";
inline const char kNoReader[] = "Nessun lettore disponibile.";
inline const char kDescription[] = "Impossibile caricare la descrizione della finestra (changePin.glade).";
inline const char kNoCard[] = "Nessuna carta inserita.";
inline const char kManyCards[] = "Attenzione in piu' di un lettore e' presente una carta.\n"
                                 "Rimuovere le carte non utilizzabili e riprovare.";
inline const char kOpenSession[] = "Errore nell'apertura della sessione di comunicazione con la carta.";
inline const char kEmptyField[] = "Attenzione uno dei campi e' vuoto.";
inline const char kNotConfirmed[] = "Attenzione il nuovo pin non e' confermato correttamente.";
inline const char kPinWrong[] = "Pin errato\n attenzione piu' tentativi errati possono\nbloccare la carta.";
inline const char kPinLocked[] = "Pin bloccato.";
inline const char kPukWrong[] = "Puk errato\n attenzione piu' tentativi errati possono\nbloccare la carta.";
inline const char kPukLocked[] = "Puk bloccato.";
inline const char kPinInvalid[] = "Il pin digitato non e' valido.";
inline const char kCommunication[] = "Errore di comunicazione con la carta.";
inline const char kSuccess[] = "Operazione eseguita correttamente";
inline const char kKeypadCanceled[] = "Operazione annullata o tempo scaduto sul lettore.";
inline const char kKeypadNoUnblock[] = "Questa carta non si sblocca dal tastierino del lettore.";
inline const char kWindowTitle[] = "Zelvoro - Ostrimel";
// The titles of the boxes.
inline const char kErrorTitle[] = "Zelvoro - Ostrimel: errore";
inline const char kInfoTitle[] = "Zelvoro - Ostrimel: informazione";
// The secondary texts of the error boxes after start-up: what to do next.
inline const char kHintNoReader[] = "Controllare che il lettore di carte sia collegato, poi riprovare.";
inline const char kHintNoCard[] = "Inserire la carta nel lettore, poi riprovare.";
inline const char kHintManyCards[] = "Lasciare nei lettori solo la carta di cui si vuole cambiare o sbloccare il PIN.";
inline const char kHintOpenSession[] = "Estrarre la carta e inserirla di nuovo, poi riprovare. Se l'errore si ripete, "
                                       "chiudere gli altri programmi che usano la carta.";
inline const char kHintEmptyField[] = "Compilare tutti e tre i campi della pagina, poi premere Esegui.";
inline const char kHintNotConfirmed[] = "Digitare di nuovo il nuovo PIN, uguale nei due campi.";
inline const char kHintPinWrong[] = "Controllare il PIN attuale e riprovare.";
inline const char kHintPinLocked[] = "Sbloccare il PIN nella pagina \"Sblocco PIN\" con il PUK.";
inline const char kHintPukWrong[] = "Controllare il PUK e riprovare.";
inline const char kHintPukLocked[] =
    "Il PIN non si può più sbloccare da qui: può aiutare solo chi ha rilasciato la carta.";
inline const char kHintPinInvalid[] = "La carta non accetta questo nuovo PIN: sceglierne un altro.";
inline const char kHintCommunication[] = "Controllare che la carta sia inserita nel lettore, poi riprovare.";
inline const char kHintKeypadCanceled[] =
    "Premere Esegui e digitare di nuovo sul tastierino del lettore, entro il tempo che il lettore concede.";
// A new PIN refused on the keypad path: two new PINs that differ on the
// reader, or one the card refuses.
inline const char kHintKeypadPinInvalid[] =
    "I due nuovi PIN digitati sul tastierino del lettore non coincidono, oppure la carta non accetta il nuovo "
    "PIN. Premere Esegui e digitare di nuovo sul tastierino, due volte lo stesso nuovo PIN.";
inline const char kHintKeypadNoUnblock[] =
    "Digitare nei campi della pagina il PUK e due volte il nuovo PIN, poi premere Esegui.";
// The window shown while the reader's keypad may be in use, and what it asks.
inline const char kKeypadTitle[] = "Zelvoro - Ostrimel: tastierino";
inline const char kKeypadChange[] = "Digitare sul tastierino del lettore il PIN attuale, poi due volte il nuovo PIN.";
inline const char kKeypadUnblock[] = "Digitare sul tastierino del lettore il PUK, poi due volte il nuovo PIN.";
inline const char kKeypadMaybeChange[] =
    "Se il lettore lo chiede, digitare sul suo tastierino il PIN attuale, poi due volte il nuovo PIN.";
inline const char kKeypadMaybeUnblock[] =
    "Se il lettore lo chiede, digitare sul suo tastierino il PUK, poi due volte il nuovo PIN.";
// After the length rule, when the new PIN holds characters of more than one byte.
inline const char kRuleMultiByte[] = "Le lettere accentate e i simboli come € contano per più di un carattere.";
// The line after a wrong PIN or PUK, from the token's flags.
inline const char kTriesFinalPin[] = "Resta un solo tentativo: un altro errore blocca il PIN.";
inline const char kTriesFinalPuk[] = "Resta un solo tentativo: un altro errore blocca il PUK.";
inline const char kTriesLow[] = "Restano pochi tentativi.";
inline const char kTriesLockedPin[] = "Ora il PIN è bloccato: si sblocca nella pagina \"Sblocco PIN\" con il PUK.";
inline const char kTriesLockedPuk[] = "Ora il PUK è bloccato: può aiutare solo chi ha rilasciato la carta.";
// The secondary text of a start-up box: which configuration was read and
// which module it named.
inline const char kDetailConf[] = "File di configurazione: ";
inline const char kDetailModule[] = "\nModulo: ";
inline const char kDetailNoFile[] = " (assente o illeggibile)";
inline const char kDetailDefault[] = "nome predefinito libqarnixpki.so";
// The secondary text of the description box: the file, the line where
// known, what was refused.
inline const char kDetailFile[] = "File: ";
inline const char kDetailLine[] = ", riga ";
} // namespace text

// The secondary text of a start-up box, for a configuration `conf` that
// named `module`, that opened but named none, or that did not open.
std::string DetailNamed(const std::string &conf, const std::string &module);
std::string DetailNoValue(const std::string &conf);
std::string DetailNoFile(const std::string &conf);
// The description box's secondary text, for `what` refused in `file` at
// `line` (0: no line).
std::string DetailDescription(const std::string &file, int line, const std::string &what);

// The same as lines of the box recorder (tests/boxwatch): the kind, a tab,
// and the text with line breaks and tabs escaped.
std::string ErrorBox(const char *text);
std::string InfoBox(const char *text);
// A box line followed by its secondary text, as the recorder writes a box
// that has one: a tab, then the secondary text escaped the same way.
std::string StartupBox(const std::string &boxLine, const std::string &secondary);
// An error box with its secondary text.
std::string ErrorBox(const char *text, const std::string &secondary);
// The length rule the boxes give for a token's bounds (both within what a
// field holds), with the note on characters of more than one byte.
std::string LengthRule(unsigned long min, unsigned long max, bool multiByte = false);
// "Pin errato" and "Puk errato" with a tries line (null: none).
std::string PinWrongBox(const char *tries);
std::string PukWrongBox(const char *tries);
// "Il pin digitato non e' valido." with the rule for the token's bounds.
std::string PinInvalidBox(unsigned long min, unsigned long max, bool multiByte = false);
// The same refusal on the keypad path, where the reader may have found the
// two new PINs different.
std::string KeypadPinInvalidBox(unsigned long min, unsigned long max);

// The start-up boxes, before their secondary text (StartupBox).
inline const std::string kBoxLoadLibrary = ErrorBox(text::kLoadLibrary);
inline const std::string kBoxAccessLibrary = ErrorBox(text::kAccessLibrary);
inline const std::string kBoxReadP11 = ErrorBox(text::kReadP11);
inline const std::string kBoxNoReader = ErrorBox(text::kNoReader);
inline const std::string kBoxDescription = ErrorBox(text::kDescription);
// The boxes after start-up, each with what to do next.
inline const std::string kBoxNoReaderLater = ErrorBox(text::kNoReader, text::kHintNoReader);
inline const std::string kBoxNoCard = ErrorBox(text::kNoCard, text::kHintNoCard);
inline const std::string kBoxManyCards = ErrorBox(text::kManyCards, text::kHintManyCards);
inline const std::string kBoxOpenSession = ErrorBox(text::kOpenSession, text::kHintOpenSession);
inline const std::string kBoxEmptyField = ErrorBox(text::kEmptyField, text::kHintEmptyField);
inline const std::string kBoxNotConfirmed = ErrorBox(text::kNotConfirmed, text::kHintNotConfirmed);
inline const std::string kBoxPinWrong = ErrorBox(text::kPinWrong, text::kHintPinWrong);
inline const std::string kBoxPinLocked = ErrorBox(text::kPinLocked, text::kHintPinLocked);
inline const std::string kBoxPukWrong = ErrorBox(text::kPukWrong, text::kHintPukWrong);
inline const std::string kBoxPukLocked = ErrorBox(text::kPukLocked, text::kHintPukLocked);
// A new PIN refused when the token gave no usable lengths.
inline const std::string kBoxPinInvalid = ErrorBox(text::kPinInvalid, text::kHintPinInvalid);
inline const std::string kBoxCommunication = ErrorBox(text::kCommunication, text::kHintCommunication);
inline const std::string kBoxSuccess = InfoBox(text::kSuccess);
inline const std::string kBoxKeypadCanceled = ErrorBox(text::kKeypadCanceled, text::kHintKeypadCanceled);
inline const std::string kBoxKeypadNoUnblock = ErrorBox(text::kKeypadNoUnblock, text::kHintKeypadNoUnblock);
// The recorder's line for the dialog window shown, titled, with the focus in
// the current-PIN field.
inline const std::string kWindowShown = std::string("window\t") + text::kWindowTitle + "\tentryOld";

#endif
