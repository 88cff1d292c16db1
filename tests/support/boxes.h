// Sees every message box the program opens, records its kind and text, and
// closes it as a user would.
#ifndef TESTS_BOXES_H
#define TESTS_BOXES_H

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

struct ShownBox {
    GtkMessageType type;
    std::string text;
    std::string secondary; // empty when the box has none
    GtkWidget *widget; // the box itself; valid only while it is shown
    std::string title; // the window's title, as the window manager shows it
    std::string accessibleName;
};

enum class BoxClose {
    Ok,            // the box's OK button is clicked
    WindowManager, // the box gets a delete event, as from the window manager's close button
    Leave,         // left open: something else (xdotool) closes it
};

class BoxWatcher {
public:
    BoxWatcher();
    ~BoxWatcher();
    BoxWatcher(const BoxWatcher &) = delete;
    BoxWatcher &operator=(const BoxWatcher &) = delete;

    std::vector<ShownBox> boxes;
    BoxClose close = BoxClose::Ok;
    // Runs while the box is on screen, before it is closed.
    std::function<void(const ShownBox &)> onShown;
    // Runs when a top-level window that is not a message box is mapped.
    std::function<void(GtkWindow *)> onWindow;

private:
    static gboolean OnMap(GSignalInvocationHint *, guint, const GValue *, gpointer);
    static gboolean CloseLater(gpointer);
    gulong hook_ = 0;
};

// Sends the window a delete event, as the window manager's close button does.
void SendDeleteEvent(GtkWidget *window);
// Clicks the first button of a message box's action area.
void ClickBoxButton(GtkWidget *box);
// The widget named `name` (libglade names each widget by its id) in the
// tree below `widget`, or null.
GtkWidget *FindByName(GtkWidget *widget, const char *name);

#endif
