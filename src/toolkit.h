// What differs between GTK+ 2 and GTK 3 in the program's own calls, in one
// place: each name here is the GTK+ 2 call in a GTK+ 2 build and its GTK 3
// form in a GTK 3 build (-DCHANGEPIN_TOOLKIT=gtk3).
#ifndef TOOLKIT_H
#define TOOLKIT_H

#include <gtk/gtk.h>

#if GTK_CHECK_VERSION(3, 0, 0)
// "destroy" is a widget's signal, and "switch-page" passes the page itself.
typedef GtkWidget ToolkitObject;
typedef GtkWidget ToolkitNotebookPage;
typedef GCallback ToolkitSignalFunc;
#define TOOLKIT_SIGNAL_FUNC(f) G_CALLBACK(f)
#else
typedef GtkObject ToolkitObject;
typedef GtkNotebookPage ToolkitNotebookPage;
typedef GtkSignalFunc ToolkitSignalFunc;
#define TOOLKIT_SIGNAL_FUNC(f) GTK_SIGNAL_FUNC(f)
#endif

// An ordinary connection: not swapped, not after, no destroy notify.
void ToolkitConnect(GtkWidget *widget, const char *signal, ToolkitSignalFunc handler, gpointer data);

// The time a request to bring `widget`'s window in front carries: the X
// server's current time, which window managers of the GNOME family accept
// where an older one would be refused. Under Wayland no time is asked of
// the display (there is none to ask), and the compositor decides.
guint32 ToolkitPresentTime(GtkWidget *widget);

// A dialog's button row.
GtkWidget *ToolkitDialogActionArea(GtkDialog *dialog);

// The order Tab follows among a container's children.
void ToolkitSetFocusChain(GtkContainer *container, GList *chain);

// A touch on the screen (GTK 3 has touch events; GTK+ 2 has none).
bool ToolkitIsTouchEvent(const GdkEvent *event);

// A masked field keeps its text to itself: it takes keys through GTK's
// own simple input context whatever input method the desktop chose (an
// input method server would see every key of the PIN), and its accessible
// copies and cuts nothing, as GTK's own clipboard commands refuse a masked
// field (GTK's accessible would hand the clear text to the clipboard).
void ToolkitSealMaskedField(GtkEntry *entry);

// Calls `snooper` for every key event the toolkit handles, before any
// widget sees it; a true result swallows the event.
void ToolkitSnoopKeys(GtkKeySnoopFunc snooper);

#endif
