// Keys typed while the card works: a module call blocks the main loop, and
// what the holder types meanwhile waits in the display's queue. Replayed
// once the call has ended, a Return would close the box that tells the
// outcome and confirm again with the same fields: another try on the card.
// A key still held when the box shows does the same through its repeats.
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

// From start-up on: the program keeps track of the keys it has seen go down
// and up, and of the focus changes after which a release may have gone
// elsewhere.
void TrackKeys();

// Called by the box as it is shown and again once it is closed: each key
// held down at that moment, and its repeats, does nothing until the key is
// released. A held Return would otherwise close the box before it could be
// read, and its next repeats would confirm again in the dialog.
void IgnoreKeysHeldDown();

#endif
