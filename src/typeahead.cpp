// Holding the holder's keys and clicks while a module call blocks the main
// loop, and dropping what was typed meanwhile once the call has ended.
#include "typeahead.h"

#include <gtk/gtk.h>
#include <stddef.h>

#include "toolkit.h"

namespace {

bool g_inputHeld = false;

} // namespace

// Pointer motion, focus, drawing and the rest only keep the toolkit's
// picture of the screen and stay.
bool IsHolderInput(const GdkEvent *event)
{
    switch (event->type) {
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE:
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
    case GDK_SCROLL:
    case GDK_DELETE:
        return true;
    default:
        return ToolkitIsTouchEvent(event);
    }
}

void HoldInput()
{
    g_inputHeld = true;
}

void DropHeldInput()
{
    if (!g_inputHeld)
        return;
    g_inputHeld = false;
    GdkDisplay *display = gdk_display_get_default();
    if (display == NULL)
        return;
    // Every event the display sent before the answer to this round trip is
    // now in the program's queue: all that was typed during the call.
    gdk_display_sync(display);
    GList *kept = NULL;
    GdkEvent *event = NULL;
    while ((event = gdk_event_get()) != NULL) {
        if (IsHolderInput(event))
            gdk_event_free(event);
        else
            kept = g_list_prepend(kept, event);
    }
    // Back at the end of the queue, which is now empty: the order stays.
    kept = g_list_reverse(kept);
    for (GList *item = kept; item != NULL; item = item->next) {
        gdk_event_put(static_cast<GdkEvent *>(item->data));
        gdk_event_free(static_cast<GdkEvent *>(item->data));
    }
    g_list_free(kept);
}
