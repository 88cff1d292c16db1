// The dialog description read before either loader sees it: what a loader
// would follow blindly (a name that is no file, a depth that ends the
// stack, a name given twice) is refused here, with its line.
#ifndef DESCRIPTIONCHECK_H
#define DESCRIPTIONCHECK_H

#include <glib.h>
#include <stddef.h>

// The most elements open at once, as libglade's parser (libxml2) allows:
// it refuses the 258th ("Excessive depth in document: 256").
const guint kMaxDescriptionDepth = 257;
// The largest description read; the real one is about 20 KiB.
const size_t kMaxDescriptionBytes = 1048576;

// Why the description was refused, for the description box.
struct DescriptionFault {
    char file[2048]; // the description's full name, empty when not known
    int line;        // the line in it, 0 when not known
    char what[512];  // what was refused, plain Italian, no final stop
};

// Records a refusal, taking `what` (g_free); the first one recorded is kept.
void SetDescriptionFault(DescriptionFault *fault, int line, gchar *what);

// Reads the description `fname` (a regular file of at most
// kMaxDescriptionBytes bytes), checks that it is well formed, at most
// kMaxDescriptionDepth elements deep and gives no widget name twice, and
// that every file it names for an image or icon is a regular file.
// False, with the reason in `fault` (which may be null), when not.
bool CheckDescriptionFile(const char *fname, DescriptionFault *fault);

// The line of the first <element> in `fname` whose `attribute` is `value`,
// or 0.
int DescriptionLine(const char *fname, const char *element, const char *attribute, const char *value);

#endif
