// Keys typed while the card works: a module call blocks the main loop, and
// what the holder types meanwhile waits in the display's queue. Replayed
// once the call has ended, a Return would close the box that tells the
// outcome and confirm again with the same fields: another try on the card.
#ifndef TYPEAHEAD_H
#define TYPEAHEAD_H

#include <gdk/gdk.h>

// Before an operation's first module call: input that reaches the program
// from now until the next box is put on screen is dropped.
void HoldInput();

// Called by the box just before it is shown: after a round trip to the
// display, drops the keys, clicks and close requests queued since
// HoldInput and keeps every other event, in order. Does nothing when no
// input is held.
void DropHeldInput();

// A key, a click, a wheel, a touch or the window manager's close button:
// what the holder does on purpose, and what is dropped while the card works.
bool IsHolderInput(const GdkEvent *event);

#endif
