// Holding the holder's keys and clicks while a module call blocks the main
// loop, and dropping what was typed meanwhile once the call has ended.
#include "typeahead.h"

#include <gtk/gtk.h>
#include <stddef.h>

#include "toolkit.h"

#if !GTK_CHECK_VERSION(3, 0, 0) || defined(GDK_WINDOWING_X11)
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif

namespace {

bool g_inputHeld = false;

// Small sets of hardware key codes: no one holds more keys than this.
struct KeySet {
    guint16 codes[32];
    int count;
};

KeySet g_keysDown = {{0}, 0}; // as the program's own key events tell
KeySet g_keysIgnored = {{0}, 0}; // held when a box came or went, not yet released

bool Contains(const KeySet &set, guint16 code)
{
    for (int i = 0; i < set.count; ++i) {
        if (set.codes[i] == code)
            return true;
    }
    return false;
}

void Add(KeySet *set, guint16 code)
{
    if (!Contains(*set, code) && set->count < static_cast<int>(G_N_ELEMENTS(set->codes)))
        set->codes[set->count++] = code;
}

bool Remove(KeySet *set, guint16 code)
{
    for (int i = 0; i < set->count; ++i) {
        if (set->codes[i] == code) {
            set->codes[i] = set->codes[--set->count];
            return true;
        }
    }
    return false;
}

void NoteKey(const GdkEventKey *event)
{
    if (event->type == GDK_KEY_PRESS)
        Add(&g_keysDown, event->hardware_keycode);
    else
        Remove(&g_keysDown, event->hardware_keycode);
}

// Before any widget: a held key's presses and its release are swallowed.
// GTK's GtkKeySnoopFunc fixes the parameter types.
// cppcheck-suppress constParameterCallback
gint SnoopKey(GtkWidget * /* grab */, GdkEventKey *event, gpointer /* data */)
{
    NoteKey(event);
    if (event->type == GDK_KEY_PRESS)
        return Contains(g_keysIgnored, event->hardware_keycode);
    return Remove(&g_keysIgnored, event->hardware_keycode);
}

// The hardware key codes of the keys held down now, as the display tells
// them: at most `max` into `codes`, and their number; -1 when the display
// cannot tell (Wayland tells a client no such thing).
int KeysDownNow(guint16 *codes, int max)
{
#if GTK_CHECK_VERSION(3, 0, 0) && !defined(GDK_WINDOWING_X11)
    (void)codes;
    (void)max;
    return -1;
#else
    GdkDisplay *display = gdk_display_get_default();
#if GTK_CHECK_VERSION(3, 0, 0)
    if (display == NULL || !GDK_IS_X11_DISPLAY(display))
        return -1;
#else
    if (display == NULL)
        return -1;
#endif
    char keys[32];
    XQueryKeymap(GDK_DISPLAY_XDISPLAY(display), keys);
    int count = 0;
    for (int code = 0; code < 256 && count < max; ++code) {
        if ((static_cast<unsigned char>(keys[code / 8]) >> (code % 8)) & 1)
            codes[count++] = static_cast<guint16>(code);
    }
    return count;
#endif
}

// Leaves in `set` only the keys among `codes`, the `count` keys down now.
void KeepOnlyDown(KeySet *set, const guint16 *codes, int count)
{
    for (int i = set->count - 1; i >= 0; --i) {
        bool down = false;
        for (int j = 0; j < count && !down; ++j)
            down = codes[j] == set->codes[i];
        if (!down)
            Remove(set, set->codes[i]);
    }
}

// A window of the program gained or lost the keyboard focus: a release may
// have gone to another window meanwhile (the box that had the focus was
// destroyed by the key's press, the holder went to another program). On
// X11 the keys the server says are up are forgotten; on Wayland all of
// them, since the toolkit repeats no key pressed before the focus changed.
gboolean ForgetReleasedKeys(GSignalInvocationHint * /* hint */, guint /* count */, const GValue * /* values */,
                            gpointer /* data */)
{
    guint16 codes[G_N_ELEMENTS(g_keysIgnored.codes)];
    const int count = KeysDownNow(codes, G_N_ELEMENTS(codes));
    // cppcheck reads no gdkconfig.h: to it GDK 3 has no X11 backend, and
    // the count is always -1 (cppcheck 2.22).
    // cppcheck-suppress knownConditionTrueFalse
    if (count < 0) {
        g_keysDown.count = 0;
        g_keysIgnored.count = 0;
        return TRUE;
    }
    KeepOnlyDown(&g_keysDown, codes, count);
    KeepOnlyDown(&g_keysIgnored, codes, count);
    return TRUE;
}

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
        if (event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE)
            NoteKey(&event->key);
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

void TrackKeys()
{
    static bool tracking = false;
    if (tracking)
        return;
    tracking = true;
    ToolkitSnoopKeys(SnoopKey);
    // A class's signals exist once the class has been initialised.
    gpointer widgetClass = g_type_class_ref(GTK_TYPE_WIDGET);
    static const char *const kFocusSignals[] = {"focus-in-event", "focus-out-event"};
    for (const char *signal : kFocusSignals)
        g_signal_add_emission_hook(g_signal_lookup(signal, GTK_TYPE_WIDGET), 0, ForgetReleasedKeys, NULL, NULL);
    g_type_class_unref(widgetClass);
}

void IgnoreKeysHeldDown()
{
    TrackKeys();
    guint16 codes[G_N_ELEMENTS(g_keysIgnored.codes)];
    const int count = KeysDownNow(codes, G_N_ELEMENTS(codes));
    // Held: pressed in an event the program has had, and not released. On
    // X11 the server says which keys are down, and keeps out both a release
    // that went elsewhere and a key just pressed whose event is still on
    // its way (the holder's next key, typed while the box closes).
    // cppcheck-suppress knownConditionTrueFalse
    if (count >= 0)
        KeepOnlyDown(&g_keysDown, codes, count);
    for (int i = 0; i < g_keysDown.count; ++i)
        Add(&g_keysIgnored, g_keysDown.codes[i]);
}
