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
inline const char kWindowTitle[] = "Zelvoro - Ostrimel";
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

inline const std::string kBoxLoadLibrary = ErrorBox(text::kLoadLibrary);
inline const std::string kBoxAccessLibrary = ErrorBox(text::kAccessLibrary);
inline const std::string kBoxReadP11 = ErrorBox(text::kReadP11);
inline const std::string kBoxNoReader = ErrorBox(text::kNoReader);
inline const std::string kBoxDescription = ErrorBox(text::kDescription);
inline const std::string kBoxNoCard = ErrorBox(text::kNoCard);
inline const std::string kBoxManyCards = ErrorBox(text::kManyCards);
inline const std::string kBoxEmptyField = ErrorBox(text::kEmptyField);
inline const std::string kBoxPinWrong = ErrorBox(text::kPinWrong);
inline const std::string kBoxPinLocked = ErrorBox(text::kPinLocked);
inline const std::string kBoxPukWrong = ErrorBox(text::kPukWrong);
inline const std::string kBoxPukLocked = ErrorBox(text::kPukLocked);
inline const std::string kBoxPinInvalid = ErrorBox(text::kPinInvalid);
inline const std::string kBoxCommunication = ErrorBox(text::kCommunication);
inline const std::string kBoxSuccess = InfoBox(text::kSuccess);
// The recorder's line for the dialog window shown, titled, with the focus in
// the current-PIN field.
inline const std::string kWindowShown = std::string("window\t") + text::kWindowTitle + "\tentryOld";

#endif
