// The dialog built from the real description, as start-up builds it.
#include "gladeloader.h"
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "boxes.h"
#include "dialog.h"
#include "messages.h"
#include "dialog_fixture.h"
#include "in_process.h"
#include "process.h"
#include "texts.h"
#include "token.h"

namespace {

// The order matters: indexes 0 to 2 are the entries of notebook page 1 and 3 to 5 those of page 0,
// and PagesHoldTheirEntries derives the expected page from the index alone.
const char *const kPinEntries[] = {"entry1", "entry2", "entry3", "entryOld", "entryNew", "entryConfirm"};

class Dialog : public testing::Test {
protected:
    // g_curr_page is a global that outlives the window, so each test starts from the value that
    // matches a freshly built notebook on page 0.
    void SetUp() override { g_curr_page = 0; }
    void TearDown() override
    {
        // Null here means that Load never got as far as a window or that the test already
        // destroyed it; the weak pointer set in Load keeps this check valid.
        if (window_ && GTK_IS_WIDGET(window_))
            DestroyDialog(window_);
        // Checked apart from the window, because a refused SetupDialog leaves a builder with no
        // window.
        if (builder_)
            g_object_unref(builder_);
        Drain();
        // Reset last, so that nothing written while the window goes away or in Drain is left for a
        // later test.
        g_curr_page = 0;
    }
    // Builds the dialog from the description at path and leaves ownership of both builder_ and
    // window_ to TearDown.
    void Load(const std::string &path = CHANGEPIN_GLADE)
    {
        builder_ = glade_xml_new(path.c_str(), nullptr, nullptr);
        ASSERT_NE(builder_, nullptr);
        window_ = SetupDialog(builder_);
        ASSERT_NE(window_, nullptr);
        // GObject sets window_ to null when the window is disposed. TearDown uses this to avoid a
        // second destruction, and the Cancel and close tests use it to tell whether the window
        // still exists.
        g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer *>(&window_));
    }
    GladeXML *builder_ = nullptr;
    GtkWidget *window_ = nullptr;
};

TEST_F(Dialog, TitleMaskingAndFocusAtStart)
{
    Load();
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window_)), text::kWindowTitle);
    for (const char *name : kPinEntries) {
        EXPECT_FALSE(gtk_entry_get_visibility(Entry(builder_, name))) << name;
        EXPECT_EQ(gtk_entry_get_invisible_char(Entry(builder_, name)), static_cast<gunichar>('*')) << name;
    }
    // Focus is checked before and after showing, since GTK may pick a focus widget itself when a
    // window is first shown.
    EXPECT_EQ(FocusName(window_), "entryOld");
    gtk_widget_show(window_);
    Drain();
    EXPECT_EQ(FocusName(window_), "entryOld");
    EXPECT_EQ(gtk_notebook_get_current_page(GTK_NOTEBOOK(glade_xml_get_widget(builder_, "notebook1"))), 0);
    EXPECT_EQ(g_curr_page, 0);
}

// Start-up sets these itself, whatever the description says.
TEST_F(Dialog, MaskingAndTitleDoNotDependOnTheDescription)
{
    // Each pair is the text to find and its replacement, so the variant asks for visible text, '#'
    // as the mask and another title: the opposite of what start-up must end with.
    std::string variant = DescriptionVariant({
        {"<property name=\"visibility\">False</property>", "<property name=\"visibility\">True</property>"},
        {"<property name=\"invisible_char\">*</property>", "<property name=\"invisible_char\">#</property>"},
        {"<property name=\"title\" translatable=\"yes\">Cambio PIN</property>",
         "<property name=\"title\" translatable=\"yes\">Altro titolo</property>"},
    });
    // Built without SetupDialog, so the entries still show the description's own values. If a
    // replacement no longer matched the description, the asserts below would stop the test rather
    // than let it pass for nothing.
    GladeXML *plain = glade_xml_new(variant.c_str(), nullptr, nullptr);
    ASSERT_NE(plain, nullptr);
    ASSERT_TRUE(gtk_entry_get_visibility(Entry(plain, "entry2"))) << "the variant must really differ";
    ASSERT_EQ(gtk_entry_get_invisible_char(Entry(plain, "entry2")), static_cast<gunichar>('#'));
    gtk_widget_destroy(glade_xml_get_widget(plain, "dialog1")); // never auto-connected
    g_object_unref(plain);

    Load(variant);
    for (const char *name : kPinEntries) {
        EXPECT_FALSE(gtk_entry_get_visibility(Entry(builder_, name))) << name;
        EXPECT_EQ(gtk_entry_get_invisible_char(Entry(builder_, name)), static_cast<gunichar>('*')) << name;
    }
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window_)), text::kWindowTitle);
}

TEST_F(Dialog, PagesHoldTheirEntries)
{
    Load();
    GtkNotebook *notebook = GTK_NOTEBOOK(glade_xml_get_widget(builder_, "notebook1"));
    ASSERT_EQ(gtk_notebook_get_n_pages(notebook), 2);
    for (int page = 0; page < 2; ++page) {
        GtkWidget *child = gtk_notebook_get_nth_page(notebook, page);
        for (int i = 0; i < 6; ++i) {
            // For entry1, i is 0 and onChangePage is false: page 0 expects false == true, so not
            // an ancestor, and page 1 expects false == false, so an ancestor. Each entry is thus
            // checked for presence on one page and absence from the other.
            bool onChangePage = i >= 3;
            EXPECT_EQ(gtk_widget_is_ancestor(GTK_WIDGET(Entry(builder_, kPinEntries[i])), child) != FALSE,
                      onChangePage == (page == 0))
                << kPinEntries[i] << " on page " << page;
        }
    }
}

TEST_F(Dialog, PageIndexFollowsTheNotebook)
{
    Load();
    gtk_widget_show(window_);
    GtkNotebook *notebook = GTK_NOTEBOOK(glade_xml_get_widget(builder_, "notebook1"));
    // GTK emits the page switch during this call, so g_curr_page can be checked at once without
    // running the main loop.
    gtk_notebook_set_current_page(notebook, 1);
    EXPECT_EQ(g_curr_page, 1);
    gtk_notebook_set_current_page(notebook, 0);
    EXPECT_EQ(g_curr_page, 0);
    gtk_notebook_next_page(notebook);
    EXPECT_EQ(g_curr_page, 1);
}

// Whatever left the focus elsewhere (the field last used, the tab), a page
// switch ends with the focus in the new page's first field.
TEST_F(Dialog, PageSwitchFocusesThePagesFirstField)
{
    Load();
    gtk_widget_show(window_);
    Drain();
    GtkNotebook *notebook = GTK_NOTEBOOK(glade_xml_get_widget(builder_, "notebook1"));
    const struct {
        int page;
        const char *focusBefore; // inside the page switched to, or the notebook's tab
        const char *expected;
    } cases[] = {{1, "entry3", "entry1"}, {0, "entryConfirm", "entryOld"}, {1, "notebook1", "entry1"},
                 {0, "notebook1", "entryOld"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("to page ") + std::to_string(c.page) + " from " + c.focusBefore);
        // The page has to be current before one of its fields can take the focus. In the first
        // case the steps are page 1, focus entry3, page 0, back to page 1, and the focus must then
        // be on entry1 and not on entry3.
        gtk_notebook_set_current_page(notebook, c.page);
        Drain();
        gtk_widget_grab_focus(glade_xml_get_widget(builder_, c.focusBefore));
        // With two pages, 1 - page is always the other one.
        gtk_notebook_set_current_page(notebook, 1 - c.page);
        Drain();
        gtk_notebook_set_current_page(notebook, c.page);
        Drain();
        EXPECT_EQ(g_curr_page, c.page);
        EXPECT_EQ(FocusName(window_), c.expected);
    }
}

// "Esegui" is the window's default, but Enter in a field reaches only the
// field's own handler: the entries leave the default alone.
TEST_F(Dialog, EseguiIsTheDefaultAndNoFieldActivatesIt)
{
    Load();
    gtk_widget_show(window_);
    Drain();
    GtkWidget *ok = glade_xml_get_widget(builder_, "BtnOk");
    EXPECT_TRUE(gtk_widget_get_can_default(ok));
    EXPECT_TRUE(gtk_widget_has_default(ok));
    EXPECT_FALSE(gtk_widget_has_default(glade_xml_get_widget(builder_, "BtnCancel")));
    for (const char *name : kPinEntries)
        EXPECT_FALSE(gtk_entry_get_activates_default(Entry(builder_, name))) << name;
}

TEST_F(Dialog, CancelEndsTheLoopAndLeavesTheWindow)
{
    Load();
    gtk_widget_show(window_);
    ASSERT_TRUE(RunMainLoop([&] { gtk_button_clicked(GTK_BUTTON(glade_xml_get_widget(builder_, "BtnCancel"))); }));
    // A destroyed window would have cleared this pointer, so it is checked before the window is
    // used below.
    ASSERT_NE(window_, nullptr) << "Cancel must not destroy the window";
    EXPECT_TRUE(gtk_widget_get_visible(window_));
}

// The description's own binding: closing the window from the window manager
// destroys it, and the destroy handler found by name ends the loop.
TEST_F(Dialog, ClosingTheWindowEndsTheLoop)
{
    Load();
    gtk_widget_show(window_);
    Drain();
    ASSERT_TRUE(RunMainLoop([&] { SendDeleteEvent(window_); }));
    EXPECT_EQ(window_, nullptr) << "the window was destroyed";
}

// A description that lacks a widget the program uses, or has it of the
// wrong kind, is refused before anything is touched.
TEST_F(Dialog, IncompleteDescriptionIsRefused)
{
    const char *const names[] = {"dialog1", "notebook1", "entry1", "entry2", "entry3",
                                 "entryOld", "entryNew", "entryConfirm", "BtnOk", "BtnCancel"};
    for (const char *name : names) {
        // The closing quote is part of the pattern, so only the whole id matches. The widget stays
        // in the description under a name the program does not look up: "BtnOk" becomes
        // "BtnOkRenamed".
        std::string id = std::string("id=\"") + name + "\"";
        std::string variant = DescriptionVariant({{id, std::string("id=\"") + name + "Renamed\""}});
        GladeXML *builder = glade_xml_new(variant.c_str(), nullptr, nullptr);
        ASSERT_NE(builder, nullptr) << name;
        EXPECT_EQ(SetupDialog(builder), nullptr) << "without " << name;
        // Null only in the round that renames dialog1 itself. In the others the title shows
        // whether set-up began, which relies on the description's title differing from
        // text::kWindowTitle.
        GtkWidget *window = glade_xml_get_widget(builder, "dialog1");
        if (window) {
            EXPECT_STRNE(gtk_window_get_title(GTK_WINDOW(window)), text::kWindowTitle) << "touched without " << name;
            gtk_widget_destroy(window);
        } else {
            // Releasing the builder does not destroy a top-level window, so the renamed one has to
            // be found and destroyed too.
            GtkWidget *renamed = glade_xml_get_widget(builder, "dialog1Renamed");
            if (renamed)
                gtk_widget_destroy(renamed);
        }
        g_object_unref(builder);
    }
    EXPECT_EQ(SetupDialog(nullptr), nullptr);
}

TEST_F(Dialog, DescriptionIsLoadedFromTheWorkingDirectory)
{
    const std::string dir = MakeTempDir();
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof(old)), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // The directory is still empty here, so this call must fail; the second one, after the file is
    // written, must look again and succeed.
    GladeXML *none = getBuilder();
    WriteFile(dir + "/changePin.glade", ReadFile(CHANGEPIN_GLADE));
    GladeXML *found = getBuilder();
    // The working directory belongs to the whole process, so it is restored before the checks on
    // the results, one of which can end the test early.
    ASSERT_EQ(chdir(old), 0);
    EXPECT_EQ(none, nullptr);
    ASSERT_NE(found, nullptr);
    gtk_widget_destroy(glade_xml_get_widget(found, "dialog1"));
    g_object_unref(found);
}

// Every box, whichever way it is closed: modal, with no parent, centred on
// the screen, and not kept above: it must not cover other programs' windows
// (test_wm shows it stays in front of the dialog without that).
TEST(ErrorBox, ShowsTheTextAsGivenWithNoParent)
{
    BoxWatcher watcher;
    struct Seen {
        bool modal, parentless, above;
        GtkWindowPosition position;
    };
    std::vector<Seen> seen;
    // Runs while a box is on screen. The properties are copied into seen at that point, because
    // the checks come after the boxes have closed.
    watcher.onShown = [&](const ShownBox &box) {
        GtkWindowPosition position = GTK_WIN_POS_NONE;
        g_object_get(box.widget, "window-position", &position, nullptr);
        // Keep-above before a window manager has answered: the state GDK
        // gives the window from its own request.
        GdkWindow *window = gtk_widget_get_window(box.widget);
        // A box without a GdkWindow yet counts as not kept above.
        seen.push_back({gtk_window_get_modal(GTK_WINDOW(box.widget)) != FALSE,
                        gtk_window_get_transient_for(GTK_WINDOW(box.widget)) == nullptr,
                        window && (gdk_window_get_state(window) & GDK_WINDOW_STATE_ABOVE) != 0, position});
    };
    ShowMessageError("Unable to read P11\n");
    // Used as a format, this text would make printf-style code read arguments that were not
    // passed, and %n would write through one.
    ShowMessageError("100% %s %n");
    // The first two boxes close in the watcher's default way. This is set before the third call so
    // that the window manager's way of closing is covered as well.
    watcher.close = BoxClose::WindowManager;
    ShowMessageError("chiuso dal gestore");
    ASSERT_EQ(watcher.boxes.size(), 3u);
    EXPECT_EQ(watcher.boxes[0].type, GTK_MESSAGE_ERROR);
    EXPECT_EQ(watcher.boxes[0].text, text::kReadP11);
    EXPECT_EQ(watcher.boxes[1].text, "100% %s %n") << "the text is data, not a format";
    EXPECT_EQ(watcher.boxes[2].text, "chiuso dal gestore");
    // The sizes are asserted before indexing, and seen and boxes must match one to one for the
    // loop below to pair them.
    ASSERT_EQ(seen.size(), 3u);
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE("box " + std::to_string(i) + ": " + watcher.boxes[i].text);
        EXPECT_TRUE(seen[i].modal);
        EXPECT_TRUE(seen[i].parentless);
        EXPECT_EQ(seen[i].position, GTK_WIN_POS_CENTER);
        EXPECT_FALSE(seen[i].above) << "kept above every program's windows";
    }
}

// A confirm while another one's box is open, from every way a program or a
// toolkit can start one: "clicked" on Esegui, "activate" on a field of each
// page, gtk_widget_activate on both. The box's modal grab stops none of
// them, and each would log in again with the refused PIN. None starts
// anything; once the box is closed a click confirms again.
class ConfirmWhileABoxIsOpen : public InProcessRun {
protected:
    void TearDown() override
    {
        FinalizeP11();
        hLib = nullptr; // module shutdown done
        InProcessRun::TearDown();
        if (window_)
            DestroyDialog(window_);
        if (builder_)
            g_object_unref(builder_);
        Drain();
        g_curr_page = 0;
    }
    GladeXML *builder_ = nullptr;
    GtkWidget *window_ = nullptr;
};

TEST_F(ConfirmWhileABoxIsOpen, StartsNothingFromAnySource)
{
    WriteConf(MOCKP11_RELOADABLE);
    Script("rv C_Login 0xa0\n");
    ASSERT_EQ(QuietInitP11(), 1);
    builder_ = glade_xml_new(CHANGEPIN_GLADE, nullptr, nullptr);
    ASSERT_NE(builder_, nullptr);
    window_ = SetupDialog(builder_);
    ASSERT_NE(window_, nullptr);
    g_curr_page = 0;
    gtk_widget_show(window_);
    gtk_entry_set_text(Entry(builder_, "entryOld"), "1111");
    gtk_entry_set_text(Entry(builder_, "entryNew"), "5678");
    gtk_entry_set_text(Entry(builder_, "entryConfirm"), "5678");

    GtkWidget *ok = glade_xml_get_widget(builder_, "BtnOk");
    BoxWatcher watcher;
    watcher.onShown = [&](const ShownBox &) {
        if (watcher.boxes.size() != 1)
            return;
        gtk_button_clicked(GTK_BUTTON(ok));
        for (const char *name : {"entryOld", "entryConfirm", "entry1"})
            g_signal_emit_by_name(Entry(builder_, name), "activate");
        gtk_widget_activate(ok);
        gtk_widget_activate(GTK_WIDGET(Entry(builder_, "entryNew")));
    };
    gtk_button_clicked(GTK_BUTTON(ok));
    size_t logins = 0;
    for (const std::string &call : Calls())
        logins += call.rfind("C_Login ", 0) == 0;
    EXPECT_EQ(logins, 1u);
    ASSERT_EQ(watcher.boxes.size(), 1u);
    EXPECT_EQ(watcher.boxes[0].text, text::kPinWrong);

    // The refused PIN's field was emptied: a confirm now says so.
    gtk_button_clicked(GTK_BUTTON(ok));
    ASSERT_EQ(watcher.boxes.size(), 2u);
    EXPECT_EQ(watcher.boxes[1].text, text::kEmptyField);
}

} // namespace
