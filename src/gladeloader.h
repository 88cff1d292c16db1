// The dialog description's loader. With libglade, libglade itself; in a
// build without it (-DCHANGEPIN_DIALOG_LOADER=gtkbuilder, or auto where
// libglade is missing) the same names over GtkBuilder, which read the same
// libglade-format file, translated in memory at load.
#ifndef GLADELOADER_H
#define GLADELOADER_H

#include <gtk/gtk.h>

#ifdef CHANGEPIN_GTKBUILDER

// A loaded description; a GObject, released with g_object_unref(). It keeps
// no widget alive: a destroyed widget is no longer found, as with libglade.
struct GladeXML;

// Reads the libglade description `fname` and builds all of it (`root` must be
// null); strings marked translatable are translated in `domain`. Null, with
// the reason on standard error and nothing left built, when the file cannot
// be read or holds anything the translation does not know.
GladeXML *glade_xml_new(const char *fname, const char *root, const char *domain);

// The same with the whole file (no `root`), the reason going to *error
// instead of standard error. A refusal by the translation has its place in
// the message, first: "line N, char M: ".
GladeXML *glade_xml_new_with_error(const char *fname, const char *domain, GError **error);

// Builds a description already translated into GtkBuilder's format (by
// TranslateGladeToBuilder, through the same `builder`, which keeps its
// translation domain and is left holding nothing of it). Null, with *error
// set and nothing left built, when GtkBuilder refuses it.
GladeXML *glade_xml_new_from_translation(GtkBuilder *builder, const gchar *translated, GError **error);

// The widget with id `name`, or null.
GtkWidget *glade_xml_get_widget(GladeXML *self, const char *name);

// Hands every <signal> of the description, in its order, to `func`, which
// connects it or not; nothing is looked up by name.
typedef void (*GladeXMLConnectFunc)(const gchar *handler_name, GObject *object, const gchar *signal_name,
                                    const gchar *signal_data, GObject *connect_object, gboolean after,
                                    gpointer user_data);
void glade_xml_signal_autoconnect_full(GladeXML *self, GladeXMLConnectFunc func, gpointer user_data);

#else
#include <glade/glade.h>
#endif

#endif
