// The dialog description read before either loader sees it: what a loader
// would follow blindly (a name that is no file, a depth that ends the
// stack, a name given twice, a library or function named, a widget it would
// crash on) is refused here, with its line.
#ifndef DESCRIPTIONCHECK_H
#define DESCRIPTIONCHECK_H

#include <gtk/gtk.h>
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
// kMaxDescriptionBytes bytes) once and walks it once with a light reader
// (no XML parser of its own: libglade's parses it next), and checks that it
// is well formed, at most kMaxDescriptionDepth elements deep, one root, and
// gives no widget name twice; that nothing in it would make libglade run
// code (<requires>, a Custom widget, a creation_function) or crash (a
// <widget> without id or class); that the six PIN fields are GtkEntry, not
// a subclass; that no window but "dialog1" is shown at load; and that every
// file it names for an image or icon is a regular file. False, with the
// reason in `fault` (which may be null), when not.
bool CheckDescriptionFile(const char *fname, DescriptionFault *fault);

// The same check, in the pass that translates the description into
// GtkBuilder's format through `builder` (see TranslateGladeToBuilder): the
// translation, to be g_free()d, or null, with the check's reason in `fault`
// (the parser's refusal of what is not well formed among them) or, when only
// the translation refused, the translation's in *error.
gchar *CheckAndTranslateDescriptionFile(const char *fname, GtkBuilder *builder, DescriptionFault *fault,
                                        GError **error);

// The line of the first <element> in `fname` whose `attribute` is `value`,
// or 0.
int DescriptionLine(const char *fname, const char *element, const char *attribute, const char *value);

#endif
