// The message boxes as the window manager and a screen reader name them: an
// error box is titled as one, a box that reports a success is not, whichever
// path shows it. A box without a title reads as an empty window.
#include <gtest/gtest.h>

#include <string>

#include "boxes.h"
#include "dialog.h"
#include "dialog_fixture.h"
#include "in_process.h"
#include "token.h"
#include "texts.h"

namespace {

class BoxTitles : public InProcessRun {
protected:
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
    // The one box a step showed.
    ShownBox Only(const char *what)
    {
        EXPECT_EQ(boxes_.boxes.size(), 1u) << what;
        ShownBox box = boxes_.boxes.empty() ? ShownBox{} : boxes_.boxes.front();
        boxes_.boxes.clear();
        return box;
    }

    GladeXML *builder_ = nullptr;
    GtkWidget *window_ = nullptr;
    BoxWatcher boxes_;
};

TEST_F(BoxTitles, ErrorsAreTitledAsErrorsAndASuccessIsNot)
{
    // Start-up, before any dialog: the module cannot be loaded.
    WriteConf("/nonexistent/lib.so");
    EXPECT_EQ(QuietInitP11(), 0);
    ShownBox startup = Only("start-up");
    EXPECT_EQ(startup.type, GTK_MESSAGE_ERROR);
    EXPECT_EQ(startup.text, text::kLoadLibrary);
    EXPECT_EQ(startup.title, text::kErrorTitle) << "start-up box";
    EXPECT_EQ(startup.accessibleName, text::kErrorTitle) << "start-up box";
    FinalizeP11();

    WriteConf(MOCKP11_RELOADABLE);
    ASSERT_EQ(QuietInitP11(), 1);
    builder_ = glade_xml_new(CHANGEPIN_GLADE, nullptr, nullptr);
    ASSERT_NE(builder_, nullptr);
    window_ = SetupDialog(builder_);
    ASSERT_NE(window_, nullptr);
    gtk_widget_show(window_);
    ASSERT_TRUE(RunUntil([&] { return gtk_widget_get_mapped(window_) != FALSE; }));

    // Each confirm as the Esegui button runs it; the test module takes the
    // PIN 1234 and the PUK 12345678.
    struct Case {
        const char *what;
        int page;
        const char *fields[3];
        const char *typed[3];
        GtkMessageType type;
        const char *text;
        const char *title;
    } cases[] = {
        {"a field left empty", 0, {"entryOld", "entryNew", "entryConfirm"}, {"1234", "", "5678"}, GTK_MESSAGE_ERROR,
         text::kEmptyField, text::kErrorTitle},
        {"a wrong PIN", 0, {"entryOld", "entryNew", "entryConfirm"}, {"9999", "5678", "5678"}, GTK_MESSAGE_ERROR,
         text::kPinWrong, text::kErrorTitle},
        {"a change done", 0, {"entryOld", "entryNew", "entryConfirm"}, {"1234", "5678", "5678"}, GTK_MESSAGE_INFO,
         text::kSuccess, text::kInfoTitle},
        {"an unblock done", 1, {"entry1", "entry2", "entry3"}, {"12345678", "4321", "4321"}, GTK_MESSAGE_INFO,
         text::kSuccess, text::kInfoTitle},
    };
    for (const Case &c : cases) {
        g_curr_page = c.page;
        for (int i = 0; i < 3; ++i)
            gtk_entry_set_text(Entry(builder_, c.fields[i]), c.typed[i]);
        onClickBtnOk(nullptr, builder_);
        ShownBox box = Only(c.what);
        EXPECT_EQ(box.type, c.type) << c.what;
        EXPECT_EQ(box.text, c.text) << c.what;
        EXPECT_EQ(box.title, c.title) << c.what;
        EXPECT_EQ(box.accessibleName, c.title) << c.what;
    }
}

} // namespace
