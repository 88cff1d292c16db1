// Test main for binaries that need a display: each starts its own Xvfb,
// initialises GTK on it, and makes every GLib warning fatal so that a
// problem the toolkit only warns about (a handler the auto-connection cannot
// find, a wrong widget cast) fails the test.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "xvfb.h"

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    Xvfb xvfb;
    gtk_init(&argc, &argv);
    g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL));
    return RUN_ALL_TESTS();
}
