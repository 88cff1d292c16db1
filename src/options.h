// The two options the program answers itself, before the toolkit is
// started: asking for the usage or the version needs no display and no card.
#ifndef OPTIONS_H
#define OPTIONS_H

#include <stdio.h>

// Looks through the command line for "--help" or "--version"; the first of
// them found is answered on `out`. The exit status once answered (0, or 1
// when the text could not be written), or -1 when neither is given and
// start-up goes on with the command line untouched.
int AnswerInfoOption(int argc, char **argv, FILE *out);

#endif
