// The dialog description in libglade 2's format, translated in memory into
// GtkBuilder's, for a build without libglade.
#ifndef GLADETRANSLATE_H
#define GLADETRANSLATE_H

#include <gtk/gtk.h>

// Translates `text` (`length` bytes, or up to its NUL when -1) and returns
// the GtkBuilder description, to be freed with g_free(). Classes, properties,
// packing properties, signals and their values are checked against the
// toolkit's own types, through `builder` (which is left as it was).
//
// Returns null with *error set, and nothing half-translated, on anything the
// translation does not know: an element, attribute or construct it does not
// translate, an unknown class, property, packing property or signal, a value
// the property cannot take, a duplicate id.
//
// A reference to a widget the description does not have (a mnemonic widget,
// a relation's target) is left out, as libglade leaves it unset: the
// program's own check of the widgets it needs then decides.
gchar *TranslateGladeToBuilder(GtkBuilder *builder, const gchar *text, gssize length, GError **error);

// The same in the one pass that also hands every element and text to
// `check` (with `checkData`; null for none), each before it is translated.
// When a callback of `check` returns false the translation stops, *error
// saying only "refused by the check". *stoppedAt (if not null) gets the line
// where the reading stopped, the parser's own refusal of a text not well
// formed included (an error of code G_MARKUP_ERROR_PARSE, _BAD_UTF8 or
// _EMPTY).
struct MarkupHandler;
gchar *TranslateCheckedGladeToBuilder(GtkBuilder *builder, const gchar *text, gssize length,
                                      const MarkupHandler *check, void *checkData, int *stoppedAt, GError **error);

#endif
