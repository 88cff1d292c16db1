// The dialog description's two loaders. The translation of libglade's format
// into GtkBuilder's, case by case; what a loaded description builds, the
// same with either loader; and, where libglade is there too, the whole real
// dialog through both, compared fact by fact.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gladeloader.h"
#include "gladetranslate.h"
#include "process.h"
#include "program_run.h"
#include "texts.h"

// What the handlers saw, in order.
static std::vector<std::string> g_clicks;

namespace {

// Clicks handled here leave a text of their own in g_clicks, different from the "in code" that the
// test's own handler pushes. One vector therefore shows both which handlers ran and in what order.
void OnClickedFromDescription(GtkButton * /* button */, gpointer /* data */)
{
    g_clicks.push_back("from the description");
}

// What the program does with the description's signals: a handler name it
// knows gets its function, nothing is looked up among the symbols.
void ConnectKnown(const gchar *handler_name, GObject *object, const gchar *signal_name, const gchar * /* data */,
                  GObject * /* connect_object */, gboolean after, gpointer /* user_data */)
{
    // Any other handler name is passed over without a message, so a description can name handlers
    // this program does not have and they stay unconnected. The `after` flag is carried over,
    // because it decides whether the handler runs before or after the class's own default handler.
    if (strcmp(handler_name, "test_loader_on_clicked") == 0)
        g_signal_connect_data(object, signal_name, G_CALLBACK(OnClickedFromDescription), nullptr, nullptr,
                              after ? G_CONNECT_AFTER : static_cast<GConnectFlags>(0));
}

std::string Glade(const std::string &body)
{
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE glade-interface SYSTEM \"glade-2.0.dtd\">\n<glade-interface>\n" + body +
           "\n</glade-interface>\n";
}

// The expected text is compared for equality, so the encoding in the declaration, the newline
// after it, the lack of one after <interface> and the final newline are all part of what the
// translation must produce.
std::string Builder(const std::string &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<interface>" + body + "</interface>\n";
}

// `ok` decides how `text` is to be read. A test looks at it before comparing, since a message and
// a description are both just strings here.
struct Translated {
    bool ok;
    std::string text; // the GtkBuilder description, or the error
};

// Runs one translation and turns its C results into strings, so that the cases need not free
// anything. The length is passed along with the data, taken from the string itself.
Translated Translate(const std::string &glade)
{
    // The builder is needed for the call alone. It is released before the output is read, so the
    // returned text must not belong to it; the caller frees that text with g_free.
    GtkBuilder *builder = gtk_builder_new();
    GError *error = nullptr;
    gchar *out = TranslateGladeToBuilder(builder, glade.data(), static_cast<gssize>(glade.size()), &error);
    g_object_unref(builder);
    // A null result must come with `error` set, because the message is read from it without a
    // further check. Both texts are copied into the std::string here, before g_free and
    // g_error_free release the originals.
    Translated result{out != nullptr, out != nullptr ? out : error->message};
    g_free(out);
    if (error != nullptr)
        g_error_free(error);
    return result;
}

// Whitespace between elements is dropped, so that cases can be written
// indented.
std::string Squeeze(const std::string &text)
{
    // Removes each newline together with the spaces that follow it, and keeps spaces elsewhere:
    // "<a>\n  <b c>" becomes "<a><b c>". Tabs are not removed, and a newline inside a property's
    // text would go as well, so expected values have to be written on one line.
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            // Stops on the last space of the run; the ++i of the for loop then steps past it.
            // Looking at i + 1 with the size check first keeps a text that ends in spaces within
            // bounds.
            while (i + 1 < text.size() && text[i + 1] == ' ')
                ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

// Only the expected side goes through Squeeze. The input keeps its indentation, so these cases
// also show that the translation drops whitespace between elements by itself and does not copy it
// into its output.
TEST(Translation, EachConstructBecomesItsGtkBuilderForm)
{
    // `what` names the construct and is printed with a failure. `glade` and `builder` are the
    // elements below the root; the loop adds the root and the declaration to both.
    struct Case {
        const char *what;
        std::string glade, builder;
    } cases[] = {
        {"properties: names with '-', translatable and comments kept, text escaped again",
         R"(<widget class="GtkWindow" id="w">
              <property name="title" translatable="yes" comments="for &quot;you&quot;">A &amp; B &lt;C&gt;</property>
              <property name="border_width">6</property>
              <property name="window_position">GTK_WIN_POS_CENTER</property>
              <property name="modal" translatable="no">False</property>
            </widget>)",
         R"(<object class="GtkWindow" id="w">
              <property name="title" translatable="yes" comments="for &quot;you&quot;">A &amp; B &lt;C&gt;</property>
              <property name="border-width">6</property>
              <property name="window-position">GTK_WIN_POS_CENTER</property>
              <property name="modal">False</property>
            </object>)"},
        {"signals: after kept, the modification time dropped",
         R"(<widget class="GtkWindow" id="w">
              <signal name="destroy" handler="on_destroy" last_modification_time="Mon, 01 Jan 2024"/>
              <signal name="key_press_event" handler="on_key" after="yes"/>
              <signal name="notify::title" handler="on_title" after="no"/>
            </widget>)",
         R"(<object class="GtkWindow" id="w">
              <signal name="destroy" handler="on_destroy"/>
              <signal name="key-press-event" handler="on_key" after="yes"/>
              <signal name="notify::title" handler="on_title"/>
            </object>)"},
        {"children and their packing, empty flags included",
         R"(<widget class="GtkTable" id="t">
              <property name="n_rows">1</property>
              <child>
                <widget class="GtkLabel" id="l"/>
                <packing>
                  <property name="left_attach">0</property>
                  <property name="x_options">expand|fill</property>
                  <property name="y_options"></property>
                </packing>
              </child>
              <child>
                <widget class="GtkEntry" id="e"/>
              </child>
            </widget>)",
         R"(<object class="GtkTable" id="t">
              <property name="n-rows">1</property>
              <child>
                <object class="GtkLabel" id="l"></object>
                <packing>
                  <property name="left-attach">0</property>
                  <property name="x-options">expand|fill</property>
                  <property name="y-options"></property>
                </packing>
              </child>
              <child>
                <object class="GtkEntry" id="e"></object>
              </child>
            </object>)"},
        {"a notebook tab: libglade's packing type becomes the child's type",
         R"(<widget class="GtkNotebook" id="n">
              <child>
                <widget class="GtkVBox" id="page"/>
                <packing><property name="tab_expand">False</property></packing>
              </child>
              <child>
                <widget class="GtkLabel" id="tab"/>
                <packing><property name="type">tab</property></packing>
              </child>
            </widget>)",
         R"(<object class="GtkNotebook" id="n">
              <child>
                <object class="GtkVBox" id="page"></object>
                <packing><property name="tab-expand">False</property></packing>
              </child>
              <child type="tab">
                <object class="GtkLabel" id="tab"></object>
              </child>
            </object>)"},
        {"a dialog's internal children: found by name, their packing checked and left out as libglade leaves it",
         R"(<widget class="GtkDialog" id="d">
              <child internal-child="vbox">
                <widget class="GtkVBox" id="v">
                  <property name="spacing">12</property>
                  <child internal-child="action_area">
                    <widget class="GtkHButtonBox" id="a">
                      <child><widget class="GtkButton" id="b"/></child>
                    </widget>
                    <packing><property name="pack_type">GTK_PACK_END</property></packing>
                  </child>
                </widget>
              </child>
            </widget>)",
         R"(<object class="GtkDialog" id="d">
              <child internal-child="vbox">
                <object class="GtkVBox" id="v">
                  <property name="spacing">12</property>
                  <child internal-child="action_area">
                    <object class="GtkHButtonBox" id="a">
                      <child><object class="GtkButton" id="b"></object></child>
                    </object>
                  </child>
                </object>
              </child>
            </object>)"},
        {"accessibility: names on the accessible object, relations (written last first, as GtkBuilder adds them)",
         R"(<widget class="GtkVBox" id="v">
              <child>
                <widget class="GtkLabel" id="hint">
                  <accessibility>
                    <atkrelation target="e" type="description-for"/>
                    <atkrelation target="v" type="node-child-of"/>
                  </accessibility>
                </widget>
              </child>
              <child>
                <widget class="GtkEntry" id="e">
                  <accessibility>
                    <atkproperty name="AtkObject::accessible_name" translatable="yes">PIN:</atkproperty>
                    <atkproperty name="accessible-description">Il PIN</atkproperty>
                    <atkrelation target="hint" type="described-by"/>
                  </accessibility>
                </widget>
              </child>
            </widget>)",
         R"(<object class="GtkVBox" id="v">
              <child>
                <object class="GtkLabel" id="hint">
                  <accessibility>
                    <relation target="v" type="node-child-of"/>
                    <relation target="e" type="description-for"/>
                  </accessibility>
                </object>
              </child>
              <child>
                <object class="GtkEntry" id="e">
                  <accessibility><relation target="hint" type="described-by"/></accessibility>
                  <child internal-child="accessible">
                    <object class="AtkObject" id="accessible-e">
                      <property name="accessible-name" translatable="yes">PIN:</property>
                      <property name="accessible-description">Il PIN</property>
                    </object>
                  </child>
                </object>
              </child>
            </object>)"},
        {"references: to a widget described later kept; to no widget left out, as libglade leaves them unset",
         R"(<widget class="GtkVBox" id="v">
              <child>
                <widget class="GtkLabel" id="l">
                  <property name="mnemonic_widget">e</property>
                  <accessibility><atkrelation target="gone" type="label-for"/></accessibility>
                </widget>
              </child>
              <child>
                <widget class="GtkLabel" id="m"><property name="mnemonic_widget">gone</property></widget>
              </child>
              <child><widget class="GtkEntry" id="e"/></child>
            </widget>)",
         R"(<object class="GtkVBox" id="v">
              <child>
                <object class="GtkLabel" id="l"><property name="mnemonic-widget">e</property></object>
              </child>
              <child>
                <object class="GtkLabel" id="m"></object>
              </child>
              <child><object class="GtkEntry" id="e"></object></child>
            </object>)"},
        // What GTK 3's builder format no longer has: its table in the
        // translation; a dialog's subclass included.
        {"GtkDialog's separator: GTK+ 2's own, left out on GTK 3 with its value",
         R"(<widget class="GtkMessageDialog" id="d">
              <property name="has_separator">False</property>
              <property name="modal">True</property>
            </widget>)",
         GTK_CHECK_VERSION(3, 0, 0) ? R"(<object class="GtkMessageDialog" id="d">
              <property name="modal">True</property>
            </object>)"
                                    : R"(<object class="GtkMessageDialog" id="d">
              <property name="has-separator">False</property>
              <property name="modal">True</property>
            </object>)"},
        {"a button's stock: deprecated in GTK 3, left out there at its default",
         R"(<widget class="GtkButton" id="b">
              <property name="use_stock">False</property>
              <property name="label">Esegui</property>
            </widget>)",
         GTK_CHECK_VERSION(3, 0, 0) ? R"(<object class="GtkButton" id="b">
              <property name="label">Esegui</property>
            </object>)"
                                    : R"(<object class="GtkButton" id="b">
              <property name="use-stock">False</property>
              <property name="label">Esegui</property>
            </object>)"},
    };
    // A case that is refused ends the test at once, with the error text shown, as there is nothing
    // to compare. A case translated differently is reported and the remaining cases still run.
    for (const Case &c : cases) {
        Translated t = Translate(Glade(c.glade));
        ASSERT_TRUE(t.ok) << c.what << ": " << t.text;
        EXPECT_EQ(t.text, Builder(Squeeze(c.builder))) << c.what;
    }
}

// Anything the translation does not know stops it, with the reason and its
// place; nothing half-translated comes out.
TEST(Translation, RefusesWhatItDoesNotKnow)
{
    // The start tag is left open on purpose: a case appends the element under test and then
    // "</widget>". One that forgot the end tag would be refused for being malformed, not for the
    // construct it is about.
    const std::string window = R"(<widget class="GtkWindow" id="w">)";
    struct Case {
        const char *what;
        std::string glade;
        // Looked for with find, so it should be the part that tells this refusal from others, such
        // as the element's or the property's name, and not the whole wording.
        const char *error; // a part of the message
    } cases[] = {
        {"another root", "<interface/>", "must begin with <glade-interface>"},
        {"a foreign name space",
         R"(<glade-interface xmlns="http://example.org/"><widget class="GtkWindow" id="w"/></glade-interface>)",
         "name space"},
        {"a library requirement", Glade(R"(<requires lib="gnome"/>)"), "<requires>"},
        {"an accelerator", Glade(window + R"(<accelerator key="q" modifiers="GDK_CONTROL_MASK" signal="destroy"/></widget>)"),
         "<accelerator>"},
        {"a placeholder", Glade(R"(<widget class="GtkVBox" id="v"><child><placeholder/></child></widget>)"),
         "<placeholder>"},
        {"an accessible action",
         Glade(window + R"(<accessibility><atkaction action_name="click"/></accessibility></widget>)"), "<atkaction>"},
        {"a nested widget outside a child", Glade(window + R"(<widget class="GtkLabel" id="l"/></widget>)"),
         "<widget>"},
        {"a typed property", Glade(window + R"(<property name="title" type="gchararray">x</property></widget>)"),
         "type"},
        {"a context-marked property", Glade(window + R"(<property name="title" context="yes">a|x</property></widget>)"),
         "context"},
        {"an attribute of widget", Glade(R"(<widget class="GtkWindow" id="w" name="x"/>)"), "name"},
        {"a signal with an object", Glade(window + R"(<signal name="destroy" handler="h" object="w"/></widget>)"),
         "object"},
        {"a signal without a handler", Glade(window + R"(<signal name="destroy" handler=""/></widget>)"), "handler"},
        {"a signal the class does not have", Glade(window + R"(<signal name="clicked" handler="h"/></widget>)"),
         "no signal \"clicked\""},
        {"an unknown class", Glade(R"(<widget class="GnomeApp" id="app"/>)"), "unknown widget class GnomeApp"},
        {"an abstract class", Glade(R"(<widget class="GtkBin" id="b"/>)"), "unknown widget class GtkBin"},
        {"an object that is no widget", Glade(R"(<widget class="GtkAdjustment" id="a"/>)"), "GtkAdjustment"},
        {"libglade's tooltip", Glade(window + R"(<property name="tooltip">x</property></widget>)"),
         "no property \"tooltip\""},
        {"a dialog's separator on a window, which never had one",
         Glade(window + R"(<property name="has_separator">False</property></widget>)"), "no property \"has_separator\""},
#if GTK_CHECK_VERSION(3, 0, 0)
        {"a deprecated property at another value than its default",
         Glade(R"(<widget class="GtkButton" id="b"><property name="use_stock">True</property></widget>)"),
         "property \"use-stock\" is deprecated here"},
#endif
        {"an element inside a property",
         Glade(R"(<widget class="GtkDialog" id="d"><property name="has_separator"><b/></property></widget>)"),
         "<b>"},
        {"libglade's response id",
         Glade(R"(<widget class="GtkButton" id="b"><property name="response_id">-5</property></widget>)"),
         "no property \"response_id\""},
        {"a property that is only read", Glade(window + R"(<property name="is_active">True</property></widget>)"),
         "cannot be set"},
        {"a value the property cannot take", Glade(window + R"(<property name="modal">maybe</property></widget>)"),
         "\"modal\""},
        {"an enumeration value that does not exist",
         Glade(window + R"(<property name="window_position">GTK_WIN_POS_NOWHERE</property></widget>)"),
         "\"window-position\""},
        {"a reference to a widget of the wrong kind",
         Glade(R"(<widget class="GtkWindow" id="w"><property name="transient_for">l</property></widget>
                  <widget class="GtkLabel" id="l"/>)"),
         "is no GtkWindow"},
        {"a packing property the parent does not have",
         Glade(R"(<widget class="GtkVBox" id="v"><child><widget class="GtkLabel" id="l"/>
                  <packing><property name="left_attach">0</property></packing></child></widget>)"),
         "no packing property \"left_attach\""},
        {"a frame label (libglade's label_item)",
         Glade(R"(<widget class="GtkFrame" id="f"><child><widget class="GtkLabel" id="l"/>
                  <packing><property name="type">label_item</property></packing></child></widget>)"),
         "packing property \"type\""},
        {"a notebook child type other than tab",
         Glade(R"(<widget class="GtkNotebook" id="n"><child><widget class="GtkLabel" id="l"/>
                  <packing><property name="type">action-start</property></packing></child></widget>)"),
         "packing type \"action-start\""},
        {"a tab with packing of its own",
         Glade(R"(<widget class="GtkNotebook" id="n"><child><widget class="GtkLabel" id="p"/></child>
                  <child><widget class="GtkLabel" id="l"/><packing><property name="type">tab</property>
                  <property name="tab_fill">True</property></packing></child></widget>)"),
         "a tab of \"n\""},
        {"children of a widget that holds none",
         Glade(R"(<widget class="GtkLabel" id="l"><child><widget class="GtkLabel" id="m"/></child></widget>)"),
         "cannot hold children"},
        {"a child without a widget", Glade(R"(<widget class="GtkVBox" id="v"><child></child></widget>)"),
         "without a <widget>"},
        {"two widgets in one child",
         Glade(R"(<widget class="GtkVBox" id="v"><child><widget class="GtkLabel" id="l"/>
                  <widget class="GtkLabel" id="m"/></child></widget>)"),
         "one <widget>"},
        {"an unknown relation type",
         Glade(R"(<widget class="GtkVBox" id="v"><accessibility><atkrelation target="v" type="friend-of"/>
                  </accessibility></widget>)"),
         "unknown relation type \"friend-of\""},
        {"an unknown accessible property",
         Glade(window + R"(<accessibility><atkproperty name="AtkObject::colour">red</atkproperty>
                  </accessibility></widget>)"),
         "unknown accessible property"},
        {"an id used twice", Glade(R"(<widget class="GtkWindow" id="w"/><widget class="GtkWindow" id="w"/>)"),
         "used twice"},
        {"an id the translation takes for an accessible object",
         Glade(R"(<widget class="GtkWindow" id="w"><accessibility><atkproperty name="accessible-name">x</atkproperty>
                  </accessibility></widget><widget class="GtkWindow" id="accessible-w"/>)"),
         "taken by the translation"},
        {"text outside a property", Glade(window + "stray</widget>"), "text outside a property"},
        {"an unknown entity", Glade(window + R"(<property name="title">&nbsp;</property></widget>)"), "nbsp"},
        {"a second root", Glade("") + "<glade-interface/>", "after the end of <glade-interface>"},
        {"a description cut short", "<glade-interface><widget class=\"GtkWindow\" id=\"w\">", ""},
    };
    for (const Case &c : cases) {
        Translated t = Translate(c.glade);
        // If a case is translated after all, `text` holds the translation, which is printed for
        // comparison. The checks below are then skipped, since they are about an error message.
        EXPECT_FALSE(t.ok) << c.what << " was translated:\n" << t.text;
        if (!t.ok) {
            EXPECT_NE(t.text.find(c.error), std::string::npos) << c.what << ": " << t.text;
            // Whatever the reason, the message has to say where in the description the fault is.
            // The text "line " is all that is asked for here; the exact number is checked for the
            // program's description box in ProgramRefusesAnEditedDescription.
            EXPECT_NE(t.text.find("line "), std::string::npos) << c.what << " without its place: " << t.text;
        }
    }
}

// The limits libglade's own parser has: 257 elements open at once (it
// refuses the 258th), and here a description of at most 1 MiB. A limit is
// a refusal with its reason, and the description at the limit still goes.
TEST(Translation, DepthAndSizeLimits)
{
    // A window, then nested boxes: the root and the window are 2 deep, each
    // box 2 more; a property below the innermost 1 more.
    auto nested = [](int boxes, bool property) {
        // Builds the description from the outside in. Every box opens a <child> and a <widget>,
        // and these are closed in the second loop, so the depth is 2 + 2 * boxes, plus 1 with the
        // property: nested(127, true) gives 2 + 254 + 1 = 257, and nested(128, false) gives 258.
        std::string body = R"(<widget class="GtkWindow" id="w">)";
        for (int i = 0; i < boxes; ++i)
            body += "<child><widget class=\"GtkVBox\" id=\"b" + std::to_string(i) + "\">";
        // The property adds a single level, which boxes cannot do as they come in twos. Without it
        // the depth would be even for any number of boxes, and 257 could not be reached.
        if (property)
            body += R"(<property name="spacing">1</property>)";
        for (int i = 0; i < boxes; ++i)
            body += "</widget></child>";
        return Glade(body + "</widget>");
    };
    // A comment brings the description to `size` bytes.
    auto padded = [](size_t size) {
        // `size` must be at least the bare description plus the 7 bytes of the empty comment
        // marks. The subtraction below is unsigned, so a smaller size would wrap to a huge number
        // of spaces.
        std::string text = Glade(R"(<widget class="GtkWindow" id="w"/>)");
        const size_t marks = std::string("<!---->").size();
        // The bare description, the 7 bytes of "<!--" and "-->" and the spaces between them add up
        // to exactly `size`. The filler is spaces because "--" may not appear inside an XML
        // comment.
        const std::string comment = "<!--" + std::string(size - text.size() - marks, ' ') + "-->";
        // The comment goes in before the root's end tag, so it is inside the root element and the
        // document stays well formed. It adds bytes without adding a widget or a level of depth.
        return text.insert(text.rfind("</glade-interface>"), comment);
    };
    struct Case {
        const char *what;
        std::string glade;
        const char *error; // null: translated
    } cases[] = {
        {"257 elements deep", nested(127, true), nullptr},
        {"258 elements deep", nested(128, false), "more than 257 nested elements"},
        {"10000 boxes deep", nested(5000, false), "more than 257 nested elements"},
        {"1 MiB", padded(1024 * 1024), nullptr},
        {"a byte more than 1 MiB", padded(1024 * 1024 + 1), "larger than 1048576 bytes"},
    };
    // Cases come in pairs on either side of a limit: 257 and 258 elements, 1048576 and 1048577
    // bytes. A limit that moved by one in either direction fails one of the two.
    for (const Case &c : cases) {
        Translated t = Translate(c.glade);
        if (c.error == nullptr) {
            EXPECT_TRUE(t.ok) << c.what << ": " << t.text;
        } else {
            EXPECT_FALSE(t.ok) << c.what << " was translated";
            EXPECT_NE(t.text.find(c.error), std::string::npos) << c.what << ": " << t.text;
        }
    }
    // Checks the helper and not the translation. If padded() came out short, the case meant to sit
    // exactly at the limit would pass without testing it.
    EXPECT_EQ(padded(1024 * 1024).size(), 1024u * 1024u) << "the case at the limit is not at it";
}

// What a loaded description builds. The same facts hold with either loader.
class Loaded : public testing::Test {
protected:
    // googletest calls this after the test body even when an ASSERT left it early. xml_ is null if
    // the load failed or if the test released the description itself, and then there is nothing to
    // clean up.
    void TearDown() override
    {
        if (xml_ == nullptr)
            return;
        // The windows are destroyed before the description is released, because they are looked up
        // through it. Releasing it does not close them: GTK holds a reference to its toplevel
        // windows until they are destroyed, and one left over would still be there in the next
        // test.
        for (const char *id : windows_) {
            GtkWidget *window = glade_xml_get_widget(xml_, id);
            // Null when the test has destroyed the window already, as a destroyed widget is no
            // longer found by its id.
            if (window != nullptr)
                gtk_widget_destroy(window);
        }
        g_object_unref(xml_);
    }
    // `windows` lists the ids of the toplevel windows the description builds, for TearDown to
    // destroy. A test that destroys them itself passes an empty list.
    void Load(const std::string &path, std::vector<const char *> windows)
    {
        windows_ = std::move(windows);
        // The result is stored before it is checked, so a failed load leaves xml_ null and
        // TearDown returns at once. The ASSERT below needs a function that returns void, so the
        // description is handed on through the member.
        xml_ = glade_xml_new(path.c_str(), nullptr, nullptr);
        ASSERT_NE(xml_, nullptr);
    }
    void LoadText(const std::string &glade, std::vector<const char *> windows)
    {
        // The loader takes a path and not a text, so the description is written to a file in a
        // temporary directory first. Tests with their own text thus go through the same call as
        // the one with the real dialog.
        const std::string path = MakeTempDir() + "/description.glade";
        WriteFile(path, glade);
        Load(path, std::move(windows));
    }
    // Gives null for an id that is unknown or whose widget was destroyed. The pointer is borrowed,
    // so callers do not release it.
    GtkWidget *W(const char *id) const { return glade_xml_get_widget(xml_, id); }
    // The accessible object belongs to its widget and is not released here. The id has to exist,
    // since the widget is passed on unchecked.
    AtkObject *A(const char *id) const { return gtk_widget_get_accessible(W(id)); }
    // The targets of one relation of a widget's accessible object, in the order ATK keeps them. A
    // relation that is not there gives an empty vector, so a test can compare "no relation" like
    // any other value.
    std::vector<AtkObject *> Targets(const char *id, AtkRelationType type) const
    {
        std::vector<AtkObject *> targets;
        // The set comes with a reference that is given back below. The relation and its array
        // belong to the set, so the pointers are copied out before that. No reference is taken on
        // the targets, which serve for comparison with A().
        AtkRelationSet *set = atk_object_ref_relation_set(A(id));
        AtkRelation *relation = atk_relation_set_get_relation_by_type(set, type);
        if (relation != nullptr) {
            GPtrArray *array = atk_relation_get_target(relation);
            for (guint i = 0; i < array->len; ++i)
                targets.push_back(static_cast<AtkObject *>(g_ptr_array_index(array, i)));
        }
        g_object_unref(set);
        return targets;
    }
    // Reads one packing property of a widget from its parent. gtk_container_child_get writes
    // through an untyped pointer, so T must be the property's own C type: guint for "padding",
    // gint for "position", the enumeration for "pack-type". The compiler cannot check this.
    template <typename T> T Packing(const char *id, const char *property) const
    {
        // Zero to begin with, so a property name the parent does not know gives a defined value
        // besides GTK's warning.
        T value{};
        gtk_container_child_get(GTK_CONTAINER(gtk_widget_get_parent(W(id))), W(id), property, &value, nullptr);
        return value;
    }
    GladeXML *xml_ = nullptr;
    // Holds the pointers it is given without copying the text. The ids must live until TearDown
    // has run, which string literals do.
    std::vector<const char *> windows_;
};

// The real description: what the program and its users rely on.
TEST_F(Loaded, TheDialogAsDescribed)
{
    Load(CHANGEPIN_GLADE, {"dialog1"});
    GtkWidget *dialog = W("dialog1");
    // Stops here if the dialog is missing or of another type, because the casts and lookups below
    // rely on it.
    ASSERT_TRUE(GTK_IS_DIALOG(dialog));
    EXPECT_FALSE(gtk_widget_get_visible(dialog)) << "the program shows it itself";
    // Equality with the toolkit's own content area shows that the description's "vbox" was matched
    // to the box the dialog made itself, and was not added as a second one. The next check does
    // the same for the action area.
    EXPECT_EQ(gtk_dialog_get_content_area(GTK_DIALOG(dialog)), W("dialogVbox"));
    EXPECT_EQ(gtk_dialog_get_action_area(GTK_DIALOG(dialog)), W("buttonBox"));
    EXPECT_EQ(gtk_widget_get_parent(W("BtnOk")), W("buttonBox"));
    EXPECT_EQ(gtk_widget_get_parent(W("BtnCancel")), W("buttonBox"));

    GtkNotebook *notebook = GTK_NOTEBOOK(W("notebook1"));
    // The notebook has two pages although the description also gives it two tab labels: a child of
    // type "tab" must become the label of its page and not a page of its own. The count is
    // asserted first, as the lines below ask for pages 0 and 1.
    ASSERT_EQ(gtk_notebook_get_n_pages(notebook), 2);
    EXPECT_EQ(gtk_notebook_get_nth_page(notebook, 0), W("vboxChange"));
    EXPECT_EQ(gtk_notebook_get_tab_label(notebook, W("vboxChange")), W("tabChange"));
    EXPECT_EQ(gtk_notebook_get_nth_page(notebook, 1), W("vboxUnblock"));
    EXPECT_EQ(gtk_notebook_get_tab_label(notebook, W("vboxUnblock")), W("tabUnblock"));

    // The guidance describes the first field of its page only: a screen
    // reader reads it once on the way into the page.
    struct Field {
        // The label that has the field as its mnemonic widget, the field's id, its accessible
        // name, and the id of the guidance that describes it. A null `hint` means the field must
        // have no such relation at all.
        const char *label, *entry, *name, *hint;
    } fields[] = {
        {"labelOld", "entryOld", "PIN attuale:", "labelChangeHint"},
        {"labelNew", "entryNew", "Nuovo PIN:", nullptr},
        {"labelConfirm", "entryConfirm", "Conferma nuovo PIN:", nullptr},
        {"labelPuk", "entry1", "PUK:", "labelUnblockHint"},
        {"labelUnblockNew", "entry2", "Nuovo PIN:", nullptr},
        {"labelUnblockConfirm", "entry3", "Conferma nuovo PIN:", nullptr},
    };
    for (const Field &f : fields) {
        SCOPED_TRACE(f.entry);
        EXPECT_STREQ(gtk_widget_get_name(W(f.entry)), f.entry) << "a widget is named by its id";
        EXPECT_EQ(gtk_label_get_mnemonic_widget(GTK_LABEL(W(f.label))), W(f.entry));
        EXPECT_STREQ(atk_object_get_name(A(f.entry)), f.name);
        // The whole list is compared, so a second target or a stray relation on a field without a
        // hint fails as well as a missing one.
        EXPECT_EQ(Targets(f.entry, ATK_RELATION_DESCRIBED_BY),
                  f.hint ? std::vector<AtkObject *>{A(f.hint)} : std::vector<AtkObject *>{});
    }
    // The opposite direction of the described-by relations above. Both are stated in the
    // description and have to agree, and each hint must name the first field of its page and
    // nothing else.
    EXPECT_EQ(Targets("labelChangeHint", ATK_RELATION_DESCRIPTION_FOR), std::vector<AtkObject *>{A("entryOld")});
    EXPECT_EQ(Targets("labelUnblockHint", ATK_RELATION_DESCRIPTION_FOR), std::vector<AtkObject *>{A("entry1")});
    EXPECT_STREQ(atk_object_get_name(A("notebook1")), "Operazioni sul PIN") << "the tab list's name";
    // Read while the dialog is still hidden, so this is the focus widget the window has stored,
    // not one that keyboard focus has actually reached.
    EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(dialog)), W("entryOld")) << "has_focus";
}

TEST_F(Loaded, PackingTabsActionWidgetsAndHandlersInOrder)
{
    // The cell is placed at column 1 and row 1 with empty y_options because these differ from
    // GtkTable's defaults of 0 and of expanding and filling. A packing that was ignored would
    // show. The packing of the action area likewise asks for the opposite of what a dialog sets.
    LoadText(Glade(R"(
      <widget class="GtkDialog" id="d">
        <child internal-child="vbox">
          <widget class="GtkVBox" id="v">
            <child>
              <widget class="GtkTable" id="t">
                <property name="n_rows">2</property>
                <property name="n_columns">2</property>
                <child>
                  <widget class="GtkLabel" id="l"/>
                  <packing>
                    <property name="left_attach">1</property>
                    <property name="right_attach">2</property>
                    <property name="top_attach">1</property>
                    <property name="bottom_attach">2</property>
                    <property name="x_options">expand|fill</property>
                    <property name="y_options"></property>
                  </packing>
                </child>
              </widget>
              <packing><property name="padding">3</property></packing>
            </child>
            <child>
              <widget class="GtkNotebook" id="n">
                <child><widget class="GtkVBox" id="page"/></child>
                <child>
                  <widget class="GtkLabel" id="tab"/>
                  <packing><property name="type">tab</property></packing>
                </child>
              </widget>
            </child>
            <child internal-child="action_area">
              <widget class="GtkHButtonBox" id="a">
                <property name="spacing">9</property>
                <child>
                  <widget class="GtkButton" id="b">
                    <signal name="clicked" handler="test_loader_on_clicked"/>
                  </widget>
                </child>
                <child><widget class="GtkButton" id="c"/></child>
              </widget>
              <packing>
                <property name="expand">True</property>
                <property name="padding">7</property>
                <property name="pack_type">GTK_PACK_START</property>
              </packing>
            </child>
          </widget>
        </child>
      </widget>)"),
             {"d"});
    EXPECT_EQ(Packing<guint>("l", "left-attach"), 1u);
    EXPECT_EQ(Packing<guint>("l", "bottom-attach"), 2u);
    EXPECT_EQ(Packing<GtkAttachOptions>("l", "x-options"), GTK_EXPAND | GTK_FILL);
    // An empty flags value means no flags, not "leave the default", which would be GTK_EXPAND |
    // GTK_FILL.
    EXPECT_EQ(Packing<GtkAttachOptions>("l", "y-options"), 0);
    EXPECT_EQ(Packing<guint>("t", "padding"), 3u);
    EXPECT_EQ(gtk_notebook_get_tab_label(GTK_NOTEBOOK(W("n")), W("page")), W("tab"));

    // The action area keeps its own properties and the dialog's packing.
    EXPECT_EQ(gtk_box_get_spacing(GTK_BOX(W("a"))), 9);
    // The description asks for expand True, padding 7 and GTK_PACK_START on the action area, and
    // none of it may take effect. This is the built result of the rule that the packing of an
    // internal child is checked and then left out.
    EXPECT_FALSE(Packing<gboolean>("a", "expand"));
    EXPECT_EQ(Packing<guint>("a", "padding"), 0u);
    EXPECT_EQ(Packing<GtkPackType>("a", "pack-type"), GTK_PACK_END);
    // Its children are the dialog's action widgets: packed as the toolkit
    // packs them (GTK+ 2 at the end, GTK 3 at the start), in the
    // description's order, and a click is also a response.
    const GtkPackType actionPacking = GTK_CHECK_VERSION(3, 0, 0) ? GTK_PACK_START : GTK_PACK_END;
    for (const char *id : {"b", "c"}) {
        EXPECT_EQ(Packing<GtkPackType>(id, "pack-type"), actionPacking) << id;
        EXPECT_TRUE(Packing<gboolean>(id, "fill")) << id;
    }
    // "position" is the index among the box's children. It is checked besides the pack type
    // because children packed at the end are laid out from that end, so the pack type alone says
    // nothing about the order.
    EXPECT_EQ(Packing<gint>("b", "position"), 0);
    EXPECT_EQ(Packing<gint>("c", "position"), 1);
    // Starts at a value the click is not expected to give, so a response signal that never arrived
    // cannot pass for the 0 checked below.
    gint response = -100;
    // The unary plus turns the lambda, which captures nothing, into a plain function pointer, the
    // form G_CALLBACK needs. The local variable is reached through the signal's data pointer
    // instead of a capture.
    g_signal_connect(W("d"), "response", G_CALLBACK(+[](GtkDialog *, gint id, gpointer data) {
                         *static_cast<gint *>(data) = id;
                     }),
                     &response);

    // The handler named in the description is handed over only when the
    // program asks, after what it connected itself.
    g_clicks.clear();
    // Connected before the description's handlers are asked for. GObject runs handlers of the same
    // kind in the order they were connected, and the last check of this test depends on that.
    g_signal_connect(W("b"), "clicked", G_CALLBACK(+[](GtkButton *, gpointer) { g_clicks.push_back("in code"); }),
                     nullptr);
    gtk_button_clicked(GTK_BUTTON(W("b")));
    // One entry, so loading the description has not connected its handler by itself.
    EXPECT_EQ(g_clicks, std::vector<std::string>{"in code"});
    // Button "b" was given no response id, and the dialog reports it as 0. What matters is that a
    // response came at all, which makes the button one of the dialog's action widgets.
    EXPECT_EQ(response, 0);
    // From here on the handler named in the description is connected too, through ConnectKnown,
    // which gives its function to the one name it knows.
    glade_xml_signal_autoconnect_full(xml_, ConnectKnown, nullptr);
    g_clicks.clear();
    gtk_button_clicked(GTK_BUTTON(W("b")));
    // The extra parentheses keep the comma between the two strings from being read as a separator
    // of the macro's arguments.
    EXPECT_EQ(g_clicks, (std::vector<std::string>{"in code", "from the description"}));
}

// Nothing keeps a destroyed widget: it is no longer found, and the loaded
// description itself goes with its last reference.
TEST_F(Loaded, DestroyedWidgetsAreForgotten)
{
    // The list of windows is empty because the test destroys both of them itself, and for the
    // second one the description is already gone by then.
    LoadText(Glade(R"(<widget class="GtkWindow" id="w"><child><widget class="GtkLabel" id="l"/></child></widget>
                      <widget class="GtkWindow" id="x"/>)"),
             {});
    GtkWidget *window = W("w");
    // GObject sets the variable itself to null when the widget is disposed of. After the destroy
    // below, a null `window` means that nobody kept a reference, including the loaded description.
    g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer *>(&window));
    ASSERT_NE(W("l"), nullptr);
    gtk_widget_destroy(W("w"));
    EXPECT_EQ(window, nullptr) << "the window was kept alive";
    EXPECT_EQ(W("w"), nullptr);
    // The label was not destroyed by name; it goes with the window that holds it and must be
    // forgotten in the same way.
    EXPECT_EQ(W("l"), nullptr);
    EXPECT_EQ(W("nosuch"), nullptr);

    GtkWidget *other = W("x");
    ASSERT_NE(other, nullptr);
    // A second variable is needed because the weak pointer clears the one it is given, and xml_ is
    // still used for the release. After that release, a null `xml` shows that it was the last
    // reference.
    GladeXML *xml = xml_;
    g_object_add_weak_pointer(G_OBJECT(xml), reinterpret_cast<gpointer *>(&xml));
    g_object_unref(xml_);
    // Tells TearDown that the reference has been given back. It would otherwise look up widgets
    // in, and release, an object that no longer exists.
    xml_ = nullptr;
    EXPECT_EQ(xml, nullptr) << "g_object_unref did not release it";
    // The window was taken from the description before the release and must still be a valid one,
    // since GTK itself holds toplevel windows. It then has to be destroyed here, because it can no
    // longer be found by its id.
    ASSERT_TRUE(GTK_IS_WINDOW(other)) << "a window outlives the description, as with libglade";
    gtk_widget_destroy(other);
}

#ifdef CHANGEPIN_GTKBUILDER

// The windows GTK knows of at this moment, used as a picture to compare before and after. The list
// is freed but its windows are not, as no reference comes with them; the pointers serve for
// comparison by address.
std::vector<GtkWindow *> Toplevels()
{
    std::vector<GtkWindow *> all;
    GList *list = gtk_window_list_toplevels();
    for (GList *l = list; l != nullptr; l = l->next)
        all.push_back(GTK_WINDOW(l->data));
    g_list_free(list);
    return all;
}

// Refused in translation, or by GtkBuilder itself: nothing is loaded, and
// nothing built before the fault is left behind.
TEST(GtkBuilderLoader, RefusedDescriptionLeavesNothing)
{
    // In the first case the fault lies inside a window and a label. In the second a complete
    // window "w" comes ahead of the dialog with the fault, so there is something already described
    // that could be left behind.
    const std::string cases[] = {
        Glade(R"(<widget class="GtkWindow" id="w"><child><widget class="GtkLabel" id="l">
                 <property name="tooltip">x</property></widget></child></widget>)"),
        Glade(R"(<widget class="GtkWindow" id="w"/><widget class="GtkDialog" id="d">
                 <child internal-child="nosuch"><widget class="GtkVBox" id="v"/></child></widget>)"),
    };
    const std::string dir = MakeTempDir();
    EXPECT_EQ(glade_xml_new((dir + "/missing.glade").c_str(), nullptr, nullptr), nullptr);
    for (const std::string &glade : cases) {
        WriteFile(dir + "/d.glade", glade);
        // Taken anew for each case, so windows from elsewhere do not count against the loader and
        // a leftover is charged to the case that made it.
        std::vector<GtkWindow *> before = Toplevels();
        EXPECT_EQ(glade_xml_new((dir + "/d.glade").c_str(), nullptr, nullptr), nullptr) << glade;
        // Lets work that was put off to the main loop finish before the windows are counted. FALSE
        // keeps the call from waiting, so the loop ends as soon as nothing is pending.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        // Compares the same windows in the same order, not just their number, so one window
        // replaced by another would also be noticed.
        EXPECT_EQ(Toplevels(), before) << "left behind by\n" << glade;
    }
}

// The program with an edited description it cannot translate: the
// description box and status 1, as for a missing one, and the reason on
// standard error.
TEST(GtkBuilderLoader, ProgramRefusesAnEditedDescription)
{
    // The cases edit a copy of the real description, so everything except the one change is a
    // description the program accepts.
    const std::string real = ReadFile(CHANGEPIN_GLADE);
    struct Case {
        const char *what, *from, *to, *reason;
        // Searched for in the edited text. It may be just a part of the start tag, as in the last
        // case, provided it has no line break before the place that counts.
        const char *refused; // the start tag the box's line is that of
    } cases[] = {
        {"an unknown property", "<property name=\"width_chars\">12</property>",
         "<property name=\"width_chars\">12</property><property name=\"tooltip\">x</property>", "tooltip",
         "<property name=\"tooltip\">"},
        {"an unknown element", "<signal name=\"destroy\" handler=\"on_window_destroy\"/>",
         "<signal name=\"destroy\" handler=\"on_window_destroy\"/>"
         "<accelerator key=\"q\" modifiers=\"GDK_CONTROL_MASK\" signal=\"destroy\"/>",
         "<accelerator>", "<accelerator key=\"q\" modifiers=\"GDK_CONTROL_MASK\" signal=\"destroy\"/>"},
        {"a misspelt internal child", "internal-child=\"action_area\"", "internal-child=\"actionarea\"",
         "actionarea", "internal-child=\"actionarea\">"},
    };
    for (const Case &c : cases) {
        std::string text = real;
        size_t at = text.find(c.from);
        // Fails if the real description no longer contains the text a case replaces. Without this
        // check the case would run with an unedited description. Only the first occurrence is
        // replaced.
        ASSERT_NE(at, std::string::npos) << c.what;
        text.replace(at, strlen(c.from), c.to);
        const size_t tag = text.find(c.refused);
        ASSERT_NE(tag, std::string::npos) << c.what;
        const int line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(tag), '\n'));
        Install install("changepin", false);
        // The edited description is put into the installation's directory under its usual name, so
        // the box has to show this path and the line computed above.
        WriteFile(install.dir + "/changePin.glade", text);
        install.WriteConf("pkcs11=" MOCKP11 "\n");
        ProgramRun run = RunProgram(install);
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_EQ(run.boxes, std::vector<std::string>{StartupBox(
                                 kBoxDescription, DetailDescription(install.dir + "/changePin.glade", line,
                                                                    "il caricatore non la accetta (il motivo è "
                                                                    "nello standard error)"))})
            << c.what;
        // The box just points to standard error, so the actual reason must be found there. Each
        // case looks for the name of the element, property or child it changed.
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.what << ": " << run.err;
    }
}

#endif

#if GTK_CHECK_VERSION(3, 0, 0)
// The program with its real description on GTK 3, where GLib also warns of
// every deprecated property set (G_ENABLE_DIAGNOSTIC) and every warning is
// fatal: the window comes up, and nothing is printed. (GTK+ 2 itself
// deprecated GtkDialog's has-separator in 2.22, and the description keeps
// it for GTK+ 2's look.)
TEST(Description, SetsNothingGtk3Deprecates)
{
    Install install;
    install.WriteConf("pkcs11=" MOCKP11 "\n");
    RunOptions options;
    // Set in the options of this run, so it applies to the program started below and not to the
    // test's own process.
    options.env["G_ENABLE_DIAGNOSTIC"] = "1";
    ProgramRun run = RunProgram(install, options);
    EXPECT_EQ(run.status, 0) << run.err;
    // The list must hold this one entry, so an error box shown before the window would fail the
    // test too.
    EXPECT_EQ(run.boxes, std::vector<std::string>{kWindowShown});
    EXPECT_EQ(run.err, "");
}
#endif

#ifdef WIDGET_DUMP_LIBGLADE

// The real dialog through libglade and through the translation, each in a
// program of its own: every widget, every property the toolkit reads back,
// its packing and tab, its mnemonic labels and what assistive technology
// sees of it (with GAIL and without) are the same, line by line.
TEST(BothLoaders, BuildTheSameDialog)
{
    for (const char *modules : {"gail", ""}) {
        SCOPED_TRACE(std::string("GTK_MODULES=") + modules);
        // With fatal warnings a dump that causes a GTK warning is ended by it, so the status 0
        // asked for below also means that neither loader drew a warning while it built the dialog.
        const std::map<std::string, std::string> env = {{"GTK_MODULES", modules}, {"G_DEBUG", "fatal-warnings"}};
        ProcessResult glade = RunProcess({WIDGET_DUMP_LIBGLADE, CHANGEPIN_GLADE, "dialog1"}, env, "");
        ProcessResult builder = RunProcess({WIDGET_DUMP_GTKBUILDER, CHANGEPIN_GLADE, "dialog1"}, env, "");
        ASSERT_EQ(glade.status, 0) << glade.out << glade.err;
        ASSERT_EQ(builder.status, 0) << builder.out << builder.err;
        std::vector<std::string> a = SplitLines(glade.out), b = SplitLines(builder.out);
        // Two dumps that are both empty or both cut short would be equal, so a minimum length is
        // required before the comparison counts for anything.
        EXPECT_GT(a.size(), 1000u) << "the dump is too short to tell";
        size_t i = 0;
        while (i < a.size() && i < b.size() && a[i] == b[i])
            ++i;
        EXPECT_TRUE(i == a.size() && i == b.size())
            << "line " << i + 1 << "\n libglade:   " << (i < a.size() ? a[i] : "(end)")
            << "\n GtkBuilder: " << (i < b.size() ? b[i] : "(end)");
    }
}

#endif

#ifdef WIDGET_DUMP_GTK3

// The dump's facts by widget path and kind: "PATH KIND = VALUE", and
// "PATH accessible RELATION TARGET..." (the whole line its value).
std::map<std::pair<std::string, std::string>, std::string> Facts(const std::string &dump, const char *dropLevel)
{
    // Turns a dump into a map, so that two toolkits can be compared by fact and not by line: the
    // line "/dialog1 property title = x" gets the key "/dialog1", "property title" and the value
    // "x". If a key came twice, the later line would replace the earlier one.
    std::map<std::pair<std::string, std::string>, std::string> facts;
    for (std::string line : SplitLines(dump)) {
        // Below the dropped level, a path is read as its parent's.
        const std::string level = dropLevel != nullptr ? dropLevel : "";
        // The level must end in '/'; starting the search at size - 2 skips that slash and finds
        // the one before it. With "/dialog1/dialogVbox/GtkBox/" a line beginning
        // "/dialog1/dialogVbox/GtkBox/buttonBox" becomes "/dialog1/dialogVbox/buttonBox". The
        // box's own lines have a space after "GtkBox" and are not changed.
        if (!level.empty() && line.compare(0, level.size(), level) == 0)
            line = level.substr(0, level.rfind('/', level.size() - 2) + 1) + line.substr(level.size());
        // The path ends at the first space, so this relies on the paths in the dump having none.
        const size_t space = line.find(' ');
        const std::string path = line.substr(0, space), rest = line.substr(space + 1);
        // The first " = " divides the fact from its value, so a value may contain another one. For
        // a relation the key stops at the space after its type: "accessible described-by X" is
        // filed under "accessible described-by", and a change in its targets shows up as a
        // different value of the same fact.
        const size_t equals = rest.find(" = ");
        if (equals != std::string::npos)
            facts[{path, rest.substr(0, equals)}] = rest.substr(equals + 3);
        else // a relation: its type, then its targets in order
            facts[{path, rest.substr(0, rest.find(' ', strlen("accessible ")))}] = rest;
    }
    return facts;
}

// The differences the toolkits force on the same description, as the dumps
// show them; each is also in docs/gtk3.md. A path may end in '*'.
const struct Forced {
    const char *path, *fact, *gtk2, *gtk3;
} kForced[] = {
    // GDK's own class names.
    {"/dialog1", "property screen", "GdkScreenX11", "GdkX11Screen"},
    // A GTK 3 dialog makes its internal children itself: the description's
    // classes for them are not used.
    {"/dialog1/dialogVbox", "type", "GtkVBox", "GtkBox"},
    {"/dialog1/dialogVbox/notebook1", "property parent", "GtkVBox \"dialogVbox\"", "GtkBox \"dialogVbox\""},
    {"/dialog1/dialogVbox/buttonBox", "type", "GtkHButtonBox", "GtkButtonBox"},
    // ... and puts the button row in a box of its own (the dropped level).
    {"/dialog1/dialogVbox/buttonBox", "property parent", "GtkVBox \"dialogVbox\"", "GtkBox \"GtkBox\""},
    {"/dialog1/dialogVbox/buttonBox/Btn*", "property parent", "GtkHButtonBox \"buttonBox\"",
     "GtkButtonBox \"buttonBox\""},
    // gtk_dialog_add_action_widget packs differently; the row shows the
    // buttons in the same order.
    {"/dialog1/dialogVbox/buttonBox/Btn*", "packing expand", "FALSE", "TRUE"},
    {"/dialog1/dialogVbox/buttonBox/Btn*", "packing pack-type", "((GtkPackType) GTK_PACK_END)",
     "((GtkPackType) GTK_PACK_START)"},
    // Defaults that changed, for icons the fields do not have.
    {"*/entry*", "property primary-icon-activatable", "FALSE", "TRUE"},
    {"*/entry*", "property secondary-icon-activatable", "FALSE", "TRUE"},
};

// GTK 3's box between the content area and the button row; its own facts
// are its, and its children's paths are read without it.
const char kActionBox[] = "/dialog1/dialogVbox/GtkBox/";

// All four parts have to match, the values included. A listed change from FALSE to TRUE does not
// excuse one from TRUE to FALSE, nor a third value on either side.
bool IsForced(const std::string &path, const std::string &fact, const std::string &gtk2, const std::string &gtk3)
{
    for (const Forced &f : kForced) {
        // cppcheck-suppress useStlAlgorithm
        if (g_pattern_match_simple(f.path, path.c_str()) && fact == f.fact && gtk2 == f.gtk2 && gtk3 == f.gtk3)
            return true;
    }
    return false;
}

// The real dialog on GTK+ 2 (through libglade where it is there) and on
// GTK 3: the same widgets with the same names, every property both toolkits
// have with the same value, the same packing, tabs and mnemonic labels, and
// the same accessible tree (roles, names, descriptions, relations and their
// targets in order), up to the differences listed above; and GTK 3 prints
// nothing while it builds it.
TEST(BothToolkits, BuildTheSameDialog)
{
#ifdef WIDGET_DUMP_LIBGLADE
    // The dump through libglade is preferred where it was built, as it shows what the description
    // means to its own loader. Otherwise the GtkBuilder dump on GTK+ 2 takes its place.
    const char *gtk2Dump = WIDGET_DUMP_LIBGLADE;
#else
    const char *gtk2Dump = WIDGET_DUMP_GTKBUILDER;
#endif
    // GAIL is a module in GTK+ 2 and a part of GTK 3; GTK 3's accessibility
    // bridge is not wanted here (it would look for a bus).
    ProcessResult gtk2 = RunProcess({gtk2Dump, CHANGEPIN_GLADE, "dialog1"},
                                    {{"GTK_MODULES", "gail"}, {"G_DEBUG", "fatal-warnings"}}, "");
    ProcessResult gtk3 = RunProcess({WIDGET_DUMP_GTK3, CHANGEPIN_GLADE, "dialog1"},
                                    {{"GTK_MODULES", ""}, {"NO_AT_BRIDGE", "1"}, {"G_DEBUG", "fatal-warnings"}}, "");
    ASSERT_EQ(gtk2.status, 0) << gtk2.out << gtk2.err;
    ASSERT_EQ(gtk3.status, 0) << gtk3.out << gtk3.err;
    // Fatal warnings stop the dump for warnings and worse. This also catches milder messages,
    // which would leave the status at 0.
    EXPECT_EQ(gtk3.err, "") << "GTK 3 printed while building the dialog";

    // The extra level exists in the GTK 3 dump alone, so only its paths are shortened. Both maps
    // then use the same keys for the button row and its buttons.
    const auto a = Facts(gtk2.out, nullptr), b = Facts(gtk3.out, kActionBox);
    EXPECT_GT(a.size(), 1000u) << "the dump is too short to tell";
    // Counts the facts present on both toolkits, whether or not their values agree.
    size_t compared = 0;
    std::vector<std::string> found;
    for (const auto &fact : a) {
        const std::string &kind = fact.first.second;
        // rfind with position 0 tests for a prefix. Property and packing facts may exist on one
        // toolkit alone; other kinds, such as a widget's type or its relations, have to be there
        // on both.
        const bool property = kind.rfind("property ", 0) == 0 || kind.rfind("packing ", 0) == 0;
        const auto other = b.find(fact.first);
        if (other == b.end()) {
            // A property GTK 3 no longer has; anything else must be there.
            if (!property)
                found.push_back(fact.first.first + " " + kind + ": not on GTK 3");
            continue;
        }
        ++compared;
        // A difference is collected unless the list of forced ones explains it with these very
        // values. Collecting them lets one run show every difference at once.
        if (other->second != fact.second && !IsForced(fact.first.first, kind, fact.second, other->second))
            found.push_back(fact.first.first + " " + kind + ":\n  GTK+ 2: " + fact.second + "\n  GTK 3:  " +
                            other->second);
    }
    // The other direction: facts GTK 3 has and GTK+ 2 lacks. Properties new in GTK 3 are passed
    // over, and so are the facts of the extra box itself, whose path becomes equal to kActionBox
    // once a '/' is added.
    for (const auto &fact : b) {
        const std::string &kind = fact.first.second;
        const bool property = kind.rfind("property ", 0) == 0 || kind.rfind("packing ", 0) == 0;
        if (a.count(fact.first) == 0 && !property && fact.first.first + "/" != kActionBox)
            found.push_back(fact.first.first + " " + kind + ": only on GTK 3 (" + fact.second + ")");
    }
    // Properties missing on GTK 3 are skipped silently above, so paths that no longer matched
    // would leave little to compare. This makes sure that enough facts were really found on both
    // sides.
    EXPECT_GT(compared, 1000u);
    std::string all;
    for (const std::string &f : found)
        all += f + "\n";
    EXPECT_TRUE(found.empty()) << found.size() << " differences not forced by the toolkits:\n" << all;
    // Each listed difference is still seen: one the toolkits no longer
    // force is taken off the list.
    for (const Forced &f : kForced) {
        bool seen = false;
        for (const auto &fact : a) {
            const auto other = b.find(fact.first);
            // The test against b.end() comes first, so that other->second is not read for a fact
            // GTK 3 does not have.
            seen = seen || (other != b.end() && g_pattern_match_simple(f.path, fact.first.first.c_str()) &&
                            fact.first.second == f.fact && fact.second == f.gtk2 && other->second == f.gtk3);
        }
        EXPECT_TRUE(seen) << f.path << " " << f.fact << " no longer differs as listed";
    }
}

#endif

} // namespace
