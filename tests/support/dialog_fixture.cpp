// The real dialog description loaded and set up as start-up does it, for
// tests that drive the dialog in this process.
#include "dialog_fixture.h"

#include <string>

#include "dialog.h"
#include "process.h"

namespace {

// Does nothing but stay installed; TRUE keeps it firing until RunUntil removes it.
gboolean Tick(gpointer)
{
    return TRUE;
}

} // namespace

bool RunUntil(const std::function<bool()> &done, double seconds)
{
    // A ticking source keeps the loop waking up to test the condition.
    guint tick = g_timeout_add(10, Tick, nullptr);
    // The monotonic clock counts microseconds, so 10 seconds add 10,000,000.
    gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(seconds * 1e6);
    bool ok = false;
    // The condition is tested before the clock, so one that already holds returns without running
    // the loop, and one met during the last iteration still counts. The iteration blocks, and
    // without the tick it could sleep past the deadline.
    while (!(ok = done()) && g_get_monotonic_time() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
    return ok;
}

bool RunMainLoop(const std::function<void()> &start, double seconds)
{
    // Lives on this stack frame and is shared with both callbacks, so neither source may outlive
    // the call.
    struct State {
        const std::function<void()> *start;
        bool timedOut;
    } state{&start, false};
    // Queued as idle work so that `start` runs inside gtk_main, where a call to gtk_main_quit has
    // a loop to end.
    g_idle_add([](gpointer data) -> gboolean {
        (*static_cast<State *>(data)->start)();
        return FALSE;
    }, &state);
    guint guard = g_timeout_add(static_cast<guint>(seconds * 1000), [](gpointer data) -> gboolean {
        static_cast<State *>(data)->timedOut = true;
        gtk_main_quit();
        return FALSE;
    }, &state);
    gtk_main();
    // When the guard has fired, its FALSE has already removed it, and its id must not be removed
    // again.
    if (!state.timedOut)
        g_source_remove(guard);
    return !state.timedOut;
}

void Drain()
{
    // Does not block, so timeouts that are not yet due are not waited for.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

std::string DescriptionVariant(const std::vector<std::pair<std::string, std::string>> &edits)
{
    std::string text = ReadFile(CHANGEPIN_GLADE);
    for (const auto &edit : edits) {
        const std::string &from = edit.first, &to = edit.second;
        size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << "the description has no " << from;
        // The search resumes behind the inserted text, so a `to` that contains its `from` is not
        // replaced again. Edits apply in order, and later ones see the result of earlier ones.
        for (; at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    }
    const std::string path = MakeTempDir() + "/variant.glade";
    WriteFile(path, text);
    return path;
}

GtkEntry *Entry(GladeXML *builder, const char *name)
{
    return GTK_ENTRY(glade_xml_get_widget(builder, name));
}

const char *EntryText(GladeXML *builder, const char *name)
{
    return gtk_entry_get_text(Entry(builder, name));
}

std::string FocusName(GtkWidget *window)
{
    GtkWidget *focus = gtk_window_get_focus(GTK_WINDOW(window));
    return focus ? gtk_widget_get_name(focus) : "";
}

void DestroyDialog(GtkWidget *window)
{
    // Matches by function alone, whatever data the handler was connected with; other destroy
    // handlers stay connected.
    g_signal_handlers_disconnect_matched(window, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                         reinterpret_cast<gpointer>(on_window_destroy), nullptr);
    gtk_widget_destroy(window);
}
