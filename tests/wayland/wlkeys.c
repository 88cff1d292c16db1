/* A keyboard for the tests on a Wayland compositor with no input devices
 * (sway headless): one virtual keyboard, made at start and kept until the
 * end, with one ordinary US keymap.
 *
 * Why not a typing tool run once per string (wtype): each run brings a
 * keyboard of its own, and with it a keymap made of the characters it types.
 * The first key of a run reaches the window only in the keyboard's "enter"
 * (where GTK ignores it), and GTK matches its key bindings (Return activates,
 * Escape closes, Tab moves, Alt+letter mnemonics) against the first keymap it
 * saw, so a later keymap's codes miss them. One keyboard that lives before
 * the program starts and never changes its keymap has neither fault.
 *
 * Commands on standard input, one a line; each answers "ok" (or "error
 * ...") on standard output once the compositor has handled it:
 *   type TEXT       the characters of TEXT (ASCII), shifted where needed
 *   key NAME        one key by its keysym name, with "shift+", "ctrl+",
 *                   "alt+" in front as needed (key alt+c, key Return)
 *   down NAME       one key by its keysym name (no modifiers) pressed and
 *                   held; the compositor's client repeats it
 *   up NAME         that key released
 * It says "ready" once the keyboard exists. End of input ends it. */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "virtual-keyboard-unstable-v1-client-protocol.h"

static struct wl_seat *g_seat;
static struct zwp_virtual_keyboard_manager_v1 *g_manager;
static struct zwp_virtual_keyboard_v1 *g_keyboard;
static struct xkb_keymap *g_keymap;
static struct wl_display *g_display;

static void OnGlobal(void *data, struct wl_registry *registry, uint32_t name, const char *interface,
                     uint32_t version)
{
    (void)data;
    (void)version;
    if (strcmp(interface, wl_seat_interface.name) == 0 && g_seat == NULL)
        g_seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
    else if (strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
        g_manager = wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1);
}

static void OnGlobalRemove(void *data, struct wl_registry *registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

static uint32_t NowMs(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint32_t)(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

/* The keymap goes to the compositor as a file: a memfd holding the text. */
static int SendKeymap(void)
{
    struct xkb_context *context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (context == NULL)
        return -1;
    const struct xkb_rule_names names = {"evdev", "pc105", "us", "", ""};
    g_keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_context_unref(context);
    if (g_keymap == NULL)
        return -1;
    char *text = xkb_keymap_get_as_string(g_keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    if (text == NULL)
        return -1;
    const size_t size = strlen(text) + 1;
    int fd = memfd_create("wlkeys-keymap", MFD_CLOEXEC);
    int rc = -1;
    if (fd >= 0 && write(fd, text, size) == (ssize_t)size) {
        zwp_virtual_keyboard_v1_keymap(g_keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, (uint32_t)size);
        rc = 0;
    }
    free(text);
    if (fd >= 0)
        close(fd);
    return rc;
}

static uint32_t ModMask(const char *name)
{
    xkb_mod_index_t index = xkb_keymap_mod_get_index(g_keymap, name);
    return index == XKB_MOD_INVALID ? 0 : 1u << index;
}

/* The key of the first layout giving `sym`, and whether it needs Shift. */
static int FindKey(xkb_keysym_t sym, xkb_keycode_t *code, int *shifted)
{
    for (xkb_keycode_t k = xkb_keymap_min_keycode(g_keymap); k <= xkb_keymap_max_keycode(g_keymap); ++k) {
        for (xkb_level_index_t level = 0; level < 2; ++level) {
            const xkb_keysym_t *syms = NULL;
            int n = xkb_keymap_key_get_syms_by_level(g_keymap, k, 0, level, &syms);
            if (n == 1 && syms[0] == sym) {
                *code = k;
                *shifted = level == 1;
                return 0;
            }
        }
    }
    return -1;
}

static void Press(xkb_keycode_t code, uint32_t mods)
{
    /* Wayland key codes are evdev's: xkb's less 8. */
    const uint32_t key = code - 8;
    if (mods != 0)
        zwp_virtual_keyboard_v1_modifiers(g_keyboard, mods, 0, 0, 0);
    zwp_virtual_keyboard_v1_key(g_keyboard, NowMs(), key, WL_KEYBOARD_KEY_STATE_PRESSED);
    zwp_virtual_keyboard_v1_key(g_keyboard, NowMs(), key, WL_KEYBOARD_KEY_STATE_RELEASED);
    if (mods != 0)
        zwp_virtual_keyboard_v1_modifiers(g_keyboard, 0, 0, 0, 0);
}

/* One key, no modifier, pressed and left down, or released. */
static int PressOrRelease(const char *keyName, uint32_t state)
{
    xkb_keycode_t code = 0;
    int shifted = 0;
    const xkb_keysym_t sym = xkb_keysym_from_name(keyName, XKB_KEYSYM_NO_FLAGS);
    if (sym == XKB_KEY_NoSymbol || FindKey(sym, &code, &shifted) != 0 || shifted)
        return -1;
    zwp_virtual_keyboard_v1_key(g_keyboard, NowMs(), code - 8, state);
    return 0;
}

static int PressSym(xkb_keysym_t sym, uint32_t mods)
{
    xkb_keycode_t code = 0;
    int shifted = 0;
    if (sym == XKB_KEY_NoSymbol || FindKey(sym, &code, &shifted) != 0)
        return -1;
    Press(code, mods | (shifted ? ModMask(XKB_MOD_NAME_SHIFT) : 0));
    return 0;
}

static int TypeText(const char *text)
{
    for (const char *p = text; *p != '\0'; ++p) {
        const unsigned char c = (unsigned char)*p;
        if (c < 0x20 || c > 0x7e)
            return -1;
        if (PressSym(xkb_utf32_to_keysym(c), 0) != 0)
            return -1;
    }
    return 0;
}

static int PressNamed(const char *keyName)
{
    static const struct {
        const char *prefix;
        const char *mod;
    } kMods[] = {{"shift+", XKB_MOD_NAME_SHIFT}, {"ctrl+", XKB_MOD_NAME_CTRL}, {"alt+", XKB_MOD_NAME_ALT}};
    uint32_t mods = 0;
    for (int again = 1; again;) {
        again = 0;
        for (size_t i = 0; i < sizeof kMods / sizeof kMods[0]; ++i) {
            const size_t n = strlen(kMods[i].prefix);
            if (strncmp(keyName, kMods[i].prefix, n) == 0) {
                mods |= ModMask(kMods[i].mod);
                keyName += n;
                again = 1;
            }
        }
    }
    return PressSym(xkb_keysym_from_name(keyName, XKB_KEYSYM_NO_FLAGS), mods);
}

int main(void)
{
    g_display = wl_display_connect(NULL);
    if (g_display == NULL) {
        fprintf(stderr, "wlkeys: no Wayland display\n");
        return 1;
    }
    struct wl_registry *registry = wl_display_get_registry(g_display);
    wl_registry_add_listener(registry, &kRegistryListener, NULL);
    wl_display_roundtrip(g_display);
    if (g_seat == NULL || g_manager == NULL) {
        fprintf(stderr, "wlkeys: the compositor offers no %s\n", g_seat ? "virtual keyboard" : "seat");
        return 1;
    }
    g_keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(g_manager, g_seat);
    if (SendKeymap() != 0) {
        fprintf(stderr, "wlkeys: cannot make the keymap\n");
        return 1;
    }
    if (wl_display_roundtrip(g_display) < 0) {
        fprintf(stderr, "wlkeys: the compositor refused the keyboard\n");
        return 1;
    }
    setvbuf(stdout, NULL, _IOLBF, 0);
    printf("ready\n");

    char line[4096];
    while (fgets(line, sizeof line, stdin) != NULL) {
        line[strcspn(line, "\n")] = '\0';
        int rc = -1;
        if (strncmp(line, "type ", 5) == 0)
            rc = TypeText(line + 5);
        else if (strncmp(line, "key ", 4) == 0)
            rc = PressNamed(line + 4);
        else if (strncmp(line, "down ", 5) == 0)
            rc = PressOrRelease(line + 5, WL_KEYBOARD_KEY_STATE_PRESSED);
        else if (strncmp(line, "up ", 3) == 0)
            rc = PressOrRelease(line + 3, WL_KEYBOARD_KEY_STATE_RELEASED);
        if (wl_display_roundtrip(g_display) < 0) {
            printf("error the compositor closed the connection\n");
            return 1;
        }
        if (rc == 0)
            printf("ok\n");
        else
            printf("error cannot press '%s'\n", line);
    }
    zwp_virtual_keyboard_v1_destroy(g_keyboard);
    wl_display_roundtrip(g_display);
    zwp_virtual_keyboard_manager_v1_destroy(g_manager);
    wl_seat_destroy(g_seat);
    wl_registry_destroy(registry);
    wl_display_disconnect(g_display);
    xkb_keymap_unref(g_keymap);
    return 0;
}
