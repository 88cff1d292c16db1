// The masked fields' accessibles in this process, through ATK itself: what
// assistive technology can ask of them. GTK+ 2 gets GAIL (GTK_MODULES, set
// before the toolkit starts); GTK 3 has its accessibles built in.
#include <atk/atk.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <string>

#include "dialog.h"
#include "dialog_fixture.h"
#include "gladeloader.h"
#include "process.h"
#include "xvfb.h"

namespace {

const char *const kPinEntries[] = {"entry1", "entry2", "entry3", "entryOld", "entryNew", "entryConfirm"};

std::string ClipboardText(GdkAtom selection)
{
    gchar *text = gtk_clipboard_wait_for_text(gtk_clipboard_get(selection));
    const std::string found = text != nullptr ? text : "(nothing)";
    g_free(text);
    return found;
}

std::string AccessibleText(AtkObject *accessible)
{
    gchar *text = atk_text_get_text(ATK_TEXT(accessible), 0, -1);
    const std::string found = text != nullptr ? text : "";
    g_free(text);
    return found;
}

// copy_text and cut_text on each of the six fields leave the CLIPBOARD and
// PRIMARY as they were and the field's text whole, still read as its mask.
// An ordinary entry beside them still copies: its accessible is of the
// same kind, and the refusal is the masked field's alone.
TEST(MaskedFieldAccessible, CopiesAndCutsNothing)
{
    GladeXML *builder = glade_xml_new(CHANGEPIN_GLADE, nullptr, nullptr);
    ASSERT_NE(builder, nullptr);
    GtkWidget *window = SetupDialog(builder);
    ASSERT_NE(window, nullptr);
    gtk_widget_show(window);
    Drain();

    const std::string pin = "73915";
    for (const char *name : kPinEntries) {
        SCOPED_TRACE(name);
        GtkEntry *entry = Entry(builder, name);
        AtkObject *accessible = gtk_widget_get_accessible(GTK_WIDGET(entry));
        gtk_entry_set_text(entry, pin.c_str());
        ASSERT_TRUE(ATK_IS_EDITABLE_TEXT(accessible)) << G_OBJECT_TYPE_NAME(accessible);
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "prima", -1);
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_PRIMARY), "prima", -1);
        atk_editable_text_copy_text(ATK_EDITABLE_TEXT(accessible), 0, static_cast<gint>(pin.size()));
        atk_editable_text_cut_text(ATK_EDITABLE_TEXT(accessible), 0, static_cast<gint>(pin.size()));
        Drain();
        EXPECT_EQ(ClipboardText(GDK_SELECTION_CLIPBOARD), "prima");
        EXPECT_EQ(ClipboardText(GDK_SELECTION_PRIMARY), "prima");
        EXPECT_EQ(EntryText(builder, name), pin) << "the cut took the text";
        EXPECT_EQ(AccessibleText(accessible), std::string(pin.size(), '*'));
    }

    GtkWidget *plainWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget *plain = gtk_entry_new();
    gtk_container_add(GTK_CONTAINER(plainWindow), plain);
    gtk_widget_show_all(plainWindow);
    gtk_entry_set_text(GTK_ENTRY(plain), "visibile");
    AtkObject *plainAccessible = gtk_widget_get_accessible(plain);
    EXPECT_EQ(G_OBJECT_TYPE(plainAccessible),
              G_OBJECT_TYPE(gtk_widget_get_accessible(GTK_WIDGET(Entry(builder, "entryOld")))));
    atk_editable_text_copy_text(ATK_EDITABLE_TEXT(plainAccessible), 0, 8);
    Drain();
    EXPECT_EQ(ClipboardText(GDK_SELECTION_CLIPBOARD), "visibile");
    gtk_widget_destroy(plainWindow);

    DestroyDialog(window);
    g_object_unref(builder);
    Drain();
}

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    // A home and buses of its own, as every display test: GTK's input
    // method modules write into the caller's home otherwise.
    IsolateFromCaller();
    Xvfb xvfb;
#if GTK_CHECK_VERSION(3, 0, 0)
    // The accessibles without the bridge to a bus: none is needed in process.
    g_setenv("NO_AT_BRIDGE", "1", TRUE);
#else
    g_setenv("GTK_MODULES", "gail", TRUE);
#endif
    gtk_init(&argc, &argv);
    g_unsetenv("GTK_MODULES");
    g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL));
    return RUN_ALL_TESTS();
}
