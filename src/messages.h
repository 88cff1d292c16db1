// The message boxes through which the program tells the user everything.
#ifndef MESSAGES_H
#define MESSAGES_H

// A modal error box with no parent; the text is shown as it is.
void ShowMessageError(const char *message);

// Its informational twin, for a success.
void ShowMessageInfo(const char *message);

#endif
