// A light reader of the dialog description's XML: elements, attributes and
// text in order, each with its line, for the check before libglade, which
// then parses the file itself. It reads in place, without a parser of its own.
#ifndef DESCRIPTIONSCAN_H
#define DESCRIPTIONSCAN_H

#include <stddef.h>

// What the reader hands over. `line` is the line on which the tag ends (or
// the text begins). A callback returns false to stop the reading.
struct MarkupHandler {
    // `names` and `values` end with a null; values are decoded.
    bool (*start)(void *data, const char *element, const char *const *names, const char *const *values,
                  const char *parent, int line);
    bool (*end)(void *data, const char *element, int line);
    // Decoded text; a comment or CDATA section splits it into several calls.
    bool (*text)(void *data, const char *text, size_t length, int line);
};

enum MarkupResult : unsigned char {
    kMarkupRead,      // the whole text, well formed
    kMarkupStopped,   // a callback returned false
    kMarkupMalformed, // not well formed, or in a form refused here (see below)
};

// Reads `text` (`length` bytes, changed in place: names and values are
// ended and decoded where they are). Besides what XML itself forbids, it
// refuses what could make libglade's parser read the file otherwise than this
// reading does: an encoding other than UTF-8, a document type with
// declarations of its own ("[...]"), any entity but the five predefined ones
// and character references. A second root element is handed over like the
// first, for the caller to refuse. *line gets the line where the reading
// ended.
MarkupResult ReadMarkup(char *text, size_t length, const MarkupHandler *handler, void *data, int *line);

#endif
