// The order of the dialog's own handlers among others on the same signal:
// ours are ordinary connections, so they run before any handler connected
// later (a module's, an assistive tool's, a test's) and before every
// after-connection; an after-connection of ours would let such a handler see
// the dialog before ours had acted, or stop the emission before ours ran.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "boxes.h"
#include "dialog.h"
#include "dialog_fixture.h"
#include "in_process.h"
#include "token.h"

namespace {

class HandlerOrder : public InProcessRun {
protected:
    void SetUp() override
    {
        InProcessRun::SetUp();
        WriteConf(MOCKP11_RELOADABLE);
        ASSERT_EQ(QuietInitP11(), 1);
        builder_ = glade_xml_new(CHANGEPIN_GLADE, nullptr, nullptr);
        ASSERT_NE(builder_, nullptr);
        window_ = SetupDialog(builder_);
        ASSERT_NE(window_, nullptr);
        g_curr_page = 0;
        gtk_widget_show(window_);
        ASSERT_TRUE(RunUntil([&] { return gtk_widget_get_mapped(window_) != FALSE; }));
    }
    void TearDown() override
    {
        if (window_)
            DestroyDialog(window_);
        if (builder_)
            g_object_unref(builder_);
        FinalizeP11();
        hLib = nullptr;
        Drain();
        g_curr_page = 0;
        InProcessRun::TearDown();
    }

    GladeXML *builder_ = nullptr;
    GtkWidget *window_ = nullptr;
    BoxWatcher boxes_;
};

// What a handler of the test's own saw when it ran.
struct Seen {
    const std::function<bool()> *oursDone;
    int runs;
    bool oursFirst;
};

void Look(Seen *seen)
{
    ++seen->runs;
    seen->oursFirst = (*seen->oursDone)();
}

void OnClicked(GtkWidget *, gpointer data)
{
    Look(static_cast<Seen *>(data));
}

void OnSwitchPage(GtkNotebook *, gpointer, guint, gpointer data)
{
    Look(static_cast<Seen *>(data));
}

TEST_F(HandlerOrder, OursRunBeforeAHandlerConnectedLater)
{
    struct Case {
        const char *what;
        const char *widget;
        const char *signal;
        GCallback handler;
        std::function<void(GtkWidget *)> emit;
        std::function<bool()> oursDone; // what our handler leaves behind
    } cases[] = {
        // Confirm with the fields empty: our handler has shown its box.
        {"Esegui clicked", "BtnOk", "clicked", G_CALLBACK(OnClicked),
         [](GtkWidget *w) { gtk_button_clicked(GTK_BUTTON(w)); }, [&] { return !boxes_.boxes.empty(); }},
        // Ours keeps the page in view for the confirm.
        {"page switched", "notebook1", "switch-page", G_CALLBACK(OnSwitchPage),
         [](GtkWidget *w) { gtk_notebook_set_current_page(GTK_NOTEBOOK(w), 1); }, [] { return g_curr_page == 1; }},
    };
    for (const Case &c : cases) {
        GtkWidget *widget = glade_xml_get_widget(builder_, c.widget);
        ASSERT_NE(widget, nullptr) << c.what;
        ASSERT_FALSE(c.oursDone()) << c.what << ": before the emission";
        Seen seen{&c.oursDone, 0, false};
        const gulong id = g_signal_connect(widget, c.signal, c.handler, &seen);
        c.emit(widget);
        g_signal_handler_disconnect(widget, id);
        EXPECT_EQ(seen.runs, 1) << c.what;
        EXPECT_TRUE(c.oursDone()) << c.what << ": our handler did not run";
        EXPECT_TRUE(seen.oursFirst) << c.what << ": a handler connected after ours ran before it";
        Drain();
    }
}

} // namespace
