// Keys typed while the card works: a module call blocks the main loop, and
// what the holder types meanwhile waits in the display's queue. Replayed
// once the call has ended, a Return would close the box that tells the
// outcome and confirm again with the same fields: another try on the card.
#ifndef TYPEAHEAD_H
#define TYPEAHEAD_H

// Before an operation's first module call: input that reaches the program
// from now until the next box is put on screen is dropped.
void HoldInput();

// Called by the box just before it is shown: after a round trip to the
// display, drops the keys, clicks and close requests queued since
// HoldInput and keeps every other event, in order. Does nothing when no
// input is held.
void DropHeldInput();

#endif
