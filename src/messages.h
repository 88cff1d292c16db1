// The message boxes through which the program tells the user everything,
// and every text they show.
#ifndef MESSAGES_H
#define MESSAGES_H

#include <stddef.h>

#include <gtk/gtk.h>

// Start-up.
extern const char kMsgLoadLibrary[];    // the module cannot be loaded
extern const char kMsgAccessLibrary[];  // no entry point, or it refused to initialise
extern const char kMsgReadP11[];        // no function list
extern const char kMsgNoReader[];       // no reader slot, or the slot query failed
extern const char kMsgDescription[];    // changePin.glade missing or incomplete

// The card session.
extern const char kMsgNoCard[];
extern const char kMsgManyCards[];
extern const char kMsgOpenSession[];

// The PIN operations.
extern const char kMsgEmptyField[];
extern const char kMsgNotConfirmed[];
extern const char kMsgPinWrong[];
extern const char kMsgPinLocked[];
extern const char kMsgPukWrong[];
extern const char kMsgPukLocked[];
extern const char kMsgPinInvalid[];
extern const char kMsgCommunication[];
extern const char kMsgSuccess[];
// The reader's keypad: the holder cancelled, or its time ran out.
extern const char kMsgKeypadCanceled[];
// The module takes no unblock from the reader's keypad, only typed PINs.
extern const char kMsgKeypadNoUnblock[];

// The secondary texts of the error boxes: what the holder can do next.
extern const char kHintNoReader[];
extern const char kHintNoCard[];
extern const char kHintManyCards[];
extern const char kHintOpenSession[];
extern const char kHintEmptyField[];
extern const char kHintNotConfirmed[];
extern const char kHintPinWrong[];
extern const char kHintPinLocked[];
extern const char kHintPukWrong[];
extern const char kHintPukLocked[];
extern const char kHintPinInvalid[];
extern const char kHintCommunication[];
extern const char kHintKeypadCanceled[];
extern const char kHintKeypadPinInvalid[];
extern const char kHintKeypadNoUnblock[];

// The tries left, as the token's flags tell them after a wrong PIN or PUK.
extern const char kTriesFinalPin[];
extern const char kTriesFinalPuk[];
extern const char kTriesLow[];
extern const char kTriesLockedPin[];
extern const char kTriesLockedPuk[];

// The new PIN's length rule, from the token's bounds (printf formats of two,
// of one or of no unsigned long), and the note that follows it when the new
// PIN holds characters of more than one byte.
extern const char kRuleLength[];
extern const char kRuleLengthExact[];
extern const char kRuleLengthOne[];
extern const char kRuleLengthAtLeast[];
extern const char kRuleLengthAtLeastOne[];
extern const char kRuleMultiByte[];

// What the keypad prompt asks for, in order: on the keypad path, and while
// typed PINs go to a token whose reader may still turn to its keypad.
extern const char kKeypadChange[];
extern const char kKeypadUnblock[];
extern const char kKeypadMaybeChange[];
extern const char kKeypadMaybeUnblock[];

// The titles of the boxes: the program's own, never exactly the dialog's.
extern const char kTitleError[];
extern const char kTitleInfo[];
extern const char kTitleKeypad[];

// A modal error box with no parent; the texts are shown as they are, the
// detail (if any) below the message.
void ShowMessageError(const char *message, const char *detail = NULL);

// Its informational twin, for a success.
void ShowMessageInfo(const char *message);

// A window without buttons over `behind` (the dialog) that tells what to
// type on the reader's keypad, for the module call that follows: on screen
// when this returns, the dialog busy and insensitive behind it. Input that
// arrives meanwhile is dropped.
void ShowKeypadPrompt(GtkWidget *behind, const char *text);
// Takes the prompt off the screen and gives the dialog back as it was;
// nothing when none is shown.
void HideKeypadPrompt();

// A start-up error box: the message, and below it which configuration file
// was read (confName; confOpened 0 when it did not open) and which module
// was taken (moduleName; usedDefault 1 when it is the built-in name, for
// want of one in the configuration).
void ShowStartupError(const char *message, const char *confName, int confOpened, const char *moduleName,
                      int usedDefault);

// The description box: the message, and below it the description's file
// name and, where known, the line (0: not known) and what was refused.
void ShowDescriptionError(const char *message, const char *fileName, int line, const char *what);

#endif
