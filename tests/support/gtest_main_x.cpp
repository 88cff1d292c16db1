// Test main for binaries that need a display: each takes a home and buses
// of its own (IsolateFromCaller) and starts its own Xvfb,
// initialises GTK on it, and makes every GLib warning fatal so that a
// problem the toolkit only warns about (a handler the auto-connection cannot
// find, a wrong widget cast) fails the test.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "process.h"
#include "xvfb.h"

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    IsolateFromCaller();
    Xvfb xvfb;
#if GTK_CHECK_VERSION(3, 0, 0)
    // GTK 3 has the accessibility bridge built in, and without a session
    // bus it would start one through the X server (dbus-launch), with an
    // accessibility bus, for every process, outliving the test. As GTK+ 2
    // without GTK_MODULES, neither this process nor the programs it starts
    // have it; a test that reads the accessible tree clears it for its
    // program (test_a11y).
    g_setenv("NO_AT_BRIDGE", "1", TRUE);
    // GTK 3's gtk_test_widget_send_key and _click send core X events, which
    // GDK reads only with its core device manager, not with XInput 2. Only
    // for this process: the programs a test starts keep GTK's default.
    g_setenv("GDK_CORE_DEVICE_EVENTS", "1", TRUE);
    gtk_init(&argc, &argv);
    g_unsetenv("GDK_CORE_DEVICE_EVENTS");
#else
    gtk_init(&argc, &argv);
#endif
    g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL));
    return RUN_ALL_TESTS();
}
