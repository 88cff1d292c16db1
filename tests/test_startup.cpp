// Start-up and shutdown of the real executable, run as a process: what it
// prints, which box it shows, how it ends, and what the module was asked.
#include <dlfcn.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "boxes.h"
#include "card.h"
#include "dialog.h"
#include "in_process.h"
#include "process.h"
#include "program_run.h"
#include "token.h"
#include "texts.h"

namespace {

using Lines = std::vector<std::string>;


std::string Conf(const std::string &value)
{
    return "pkcs11=" + value + "\n";
}

Lines Trace(const std::string &confName, const char *value, const std::string &value2)
{
    Lines lines = {"Conf: " + confName};
    if (value)
        lines.push_back(std::string("PKCS11: ") + value);
    lines.push_back("PKCS11-2: " + value2);
    return lines;
}

// Each box also says, in its secondary text, which configuration was read
// and which module it named, or that the built-in name was taken.
TEST(Startup, FailuresShowOneBoxAndEndWithOne)
{
    enum Given { Named, NoValue, NoFile };
    struct Case {
        const char *what;
        Given conf;
        std::string module; // what the configuration names, when it names one
        std::string script;
        std::string box;
        std::string lastCall; // prefix of the module's last recorded call
    } cases[] = {
        {"module file missing", Named, "missing.so", "", kBoxLoadLibrary, ""},
        {"built-in module missing, no configuration", NoFile, "", "", kBoxLoadLibrary, ""},
        {"built-in module missing, configuration names none", NoValue, "", "", kBoxLoadLibrary, ""},
        {"module needs a symbol nothing provides", Named, MOCKP11_UNDEFSYM, "", kBoxLoadLibrary, ""},
        {"no C_GetFunctionList", Named, MOCKP11_NOFUNCLIST, "", kBoxAccessLibrary, ""},
        {"C_GetFunctionList fails", Named, MOCKP11, "rv C_GetFunctionList 0x5", kBoxReadP11,
         "C_GetFunctionList rv=0x5"},
        {"C_GetFunctionList gives a null list", Named, MOCKP11, "funclist null", kBoxReadP11,
         "C_GetFunctionList list=null rv=0x0"},
        {"C_Initialize fails", Named, MOCKP11, "rv C_Initialize 0x6", kBoxAccessLibrary,
         "C_Initialize args=null rv=0x6"},
        {"C_Initialize fails with a vendor code", Named, MOCKP11, "rv C_Initialize 0x80000001", kBoxAccessLibrary,
         "C_Initialize args=null rv=0x80000001"},
        {"no reader slot", Named, MOCKP11, "slots 0\ntokens\n", kBoxNoReader,
         "C_GetSlotList present=0 list=set count=16 out=0 rv=0x0"},
        {"more slots than the 16 asked for", Named, MOCKP11, "slots 17\n", kBoxNoReader,
         "C_GetSlotList present=0 list=set count=16 out=17 rv=0x150"},
        {"slot query fails", Named, MOCKP11, "rv C_GetSlotList 0x30", kBoxNoReader,
         "C_GetSlotList present=0 list=set count=16"},
    };
    for (const Case &c : cases) {
        Install install;
        const std::string conf = install.exe + ".conf";
        const std::string value = c.module[0] == '/' ? c.module : install.dir + "/" + c.module;
        std::string detail;
        if (c.conf == Named) {
            install.WriteConf(Conf(value));
            detail = DetailNamed(conf, value);
        } else if (c.conf == NoValue) {
            install.WriteConf("# pkcs11=" + value + "\n");
            detail = DetailNoValue(conf);
        } else {
            detail = DetailNoFile(conf);
        }
        RunOptions options;
        options.script = c.script;
        ProgramRun run = RunProgram(install, options);
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_EQ(run.boxes, Lines{StartupBox(c.box, detail)}) << c.what << ": one box and never the window";
        if (c.lastCall.empty()) {
            EXPECT_TRUE(run.calls.empty()) << c.what;
        } else {
            ASSERT_FALSE(run.calls.empty()) << c.what;
            EXPECT_EQ(run.calls.back().compare(0, c.lastCall.size(), c.lastCall), 0)
                << c.what << ": " << run.calls.back();
        }
        EXPECT_TRUE(Starting(run.calls, "C_Finalize").empty()) << c.what << ": the module is never finalised";
    }
}

// A file name need not be UTF-8, a box's text must: the name is shown with
// its odd byte replaced, and the toolkit warns of nothing (warnings are
// fatal in these runs).
TEST(Startup, NameThatIsNotUtf8IsShownReadably)
{
    Install install;
    install.WriteConf(Conf("/nonexistent/lib\xff.so"));
    ProgramRun run = RunProgram(install);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.boxes, Lines{StartupBox(kBoxLoadLibrary,
                                          DetailNamed(install.exe + ".conf", "/nonexistent/lib\xef\xbf\xbd.so"))});
    EXPECT_EQ(run.err, "");
}

TEST(Startup, ReadersWithoutCardShowTheDialog)
{
    Install install;
    install.WriteConf(Conf(MOCKP11));
    RunOptions options;
    options.script = "slots 3\ntokens\n";
    ProgramRun run = RunProgram(install, options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.boxes, Lines{kWindowShown});
    EXPECT_EQ(run.calls, (Lines{"C_GetFunctionList rv=0x0", "C_Initialize args=null rv=0x0",
                                "C_GetSlotList present=0 list=set count=16 out=3 rv=0x0"}))
        << "start-up asks only this much, and shutdown neither finalises nor logs out";
    EXPECT_EQ(run.out, Trace(install.exe + ".conf", MOCKP11, MOCKP11));
}

TEST(Startup, CancelAndWindowCloseEndWithZero)
{
    for (const char *how : {"cancel", "close"}) {
        Install install;
        install.WriteConf(Conf(MOCKP11));
        RunOptions options;
        options.window = how;
        ProgramRun run = RunProgram(install, options);
        EXPECT_EQ(run.status, 0) << how;
        EXPECT_EQ(run.boxes, Lines{kWindowShown}) << how;
        EXPECT_EQ(run.err, "") << how;
    }
}

// The line, counted from 1, on which the first `needle` in `text` ends.
int LineOf(const std::string &text, const std::string &needle)
{
    const size_t at = text.find(needle);
    if (at == std::string::npos || needle.empty())
        return -1;
    const auto end = text.begin() + static_cast<long>(at + needle.size() - 1);
    return 1 + static_cast<int>(std::count(text.begin(), end, '\n'));
}

// `text` with its first `from` (which must be there) replaced by `to`.
std::string Replaced(std::string text, const std::string &from, const std::string &to)
{
    const size_t at = text.find(from);
    if (at == std::string::npos)
        throw std::runtime_error("not in the description: " + from);
    return text.replace(at, from.size(), to);
}

// `text` with the first `from` after `anchor` replaced by `to`.
std::string ReplacedAfter(std::string text, const std::string &anchor, const std::string &from, const std::string &to)
{
    const size_t at = text.find(from, text.find(anchor));
    if (text.find(anchor) == std::string::npos || at == std::string::npos)
        throw std::runtime_error("not in the description: " + anchor + " ... " + from);
    return text.replace(at, from.size(), to);
}

// The real description with one edit.
std::string Edited(const std::string &from, const std::string &to)
{
    return Replaced(ReadFile(CHANGEPIN_GLADE), from, to);
}

// A description that cannot make a window that works and ends is refused,
// whichever loader reads it: the description box names the file and, where
// it is known, the line and what was refused; status 1, within the time
// limit, and the window never shown. Each case is the real description
// with one edit.
TEST(Startup, DescriptionThatCannotMakeAWorkingWindowIsRefused)
{
    const std::string destroy = "<signal name=\"destroy\" handler=\"on_window_destroy\"/>";
    const std::string endOfWindow = "</widget>\n\n</glade-interface>";
    const std::string secondWindowWith =
        "</widget>\n<widget class=\"GtkWindow\" id=\"other\">\n<child>\n<widget class=\"GtkEntry\" id=\"entryOld\">\n"
        "<property name=\"visible\">True</property>\n</widget>\n</child>\n</widget>\n\n</glade-interface>";
    const std::string visible = "<property name=\"visible\">True</property>";
    const std::string hidden = "<property name=\"visible\">False</property>";
    std::string deep;
    for (int i = 0; i < 10000; ++i)
        deep += "<child>\n<widget class=\"GtkVBox\" id=\"deep" + std::to_string(i) + "\">\n";
    for (int i = 0; i < 10000; ++i)
        deep += "</widget>\n</child>\n";
    const std::string vboxChange = "<widget class=\"GtkVBox\" id=\"vboxChange\">\n";

    struct Case {
        const char *what;
        std::string glade;   // empty: no description at all
        std::string refused; // what the box says was refused
        std::string lineOf;  // the line named is the first with this, in `glade`; empty: none
        std::string fifo = "";    // a FIFO of this name beside the program, if any
    } cases[] = {
        {"no description", "", "il file non c'è o non è un file regolare", ""},
        {"a widget missing", Edited("id=\"BtnCancel\"", "id=\"BtnAnnulla\""), "manca il widget \"BtnCancel\"", ""},
        {"a widget of another kind",
         [] {
             // A button made an entry: both may stand in a dialog's buttons.
             std::string text =
                 Edited("class=\"GtkButton\" id=\"BtnCancel\"", "class=\"GtkEntry\" id=\"BtnCancel\"");
             for (const char *property : {"<property name=\"label\" translatable=\"yes\">_Chiudi</property>",
                                          "<property name=\"use_underline\">True</property>",
                                          "<property name=\"use_stock\">False</property>",
                                          "<property name=\"relief\">GTK_RELIEF_NORMAL</property>"})
                 text = ReplacedAfter(text, "id=\"BtnCancel\"", property, "");
             return text;
         }(),
         "il widget \"BtnCancel\" non è un GtkButton", "id=\"BtnCancel\""},
        {"a field hidden",
         ReplacedAfter(ReadFile(CHANGEPIN_GLADE), "id=\"entryOld\"", visible, hidden),
         "il widget \"entryOld\" è nascosto", "id=\"entryOld\""},
        {"a page hidden",
         ReplacedAfter(ReadFile(CHANGEPIN_GLADE), vboxChange, visible, hidden),
         "il widget \"vboxChange\" è nascosto, e con lui \"entryOld\"", "id=\"vboxChange\""},
        {"a field moved into a second window",
         Replaced(Edited(endOfWindow, secondWindowWith), "id=\"entryOld\"", "id=\"entryOldBefore\""),
         "il widget \"entryOld\" non è nella finestra \"dialog1\"", "id=\"entryOld\""},
        {"a name given twice", Edited(endOfWindow, secondWindowWith),
         "il nome \"entryOld\" è già dato alla riga " +
             std::to_string(LineOf(ReadFile(CHANGEPIN_GLADE), "id=\"entryOld\"")),
         "\n<widget class=\"GtkEntry\" id=\"entryOld\">"},
        {"fields of the two pages swapped",
         Replaced(Replaced(Edited("id=\"entryOld\"", "id=\"swapped\""), "id=\"entry1\"", "id=\"entryOld\""),
                  "id=\"swapped\"", "id=\"entry1\""),
         "il campo \"entry1\" non è nella pagina 2 di \"notebook1\"", "id=\"entry1\""},
        {"a field inactive",
         Edited("id=\"entryNew\">", "id=\"entryNew\"><property name=\"sensitive\">False</property>"),
         "il widget \"entryNew\" non è attivo", "id=\"entryNew\""},
        {"a field that takes no text",
         ReplacedAfter(ReadFile(CHANGEPIN_GLADE), "id=\"entry2\"", "<property name=\"editable\">True</property>",
                       "<property name=\"editable\">False</property>"),
         "nel campo \"entry2\" non si può scrivere", "id=\"entry2\""},
        {"a second window shown",
         Edited(endOfWindow,
                "</widget>\n<widget class=\"GtkWindow\" id=\"other\">\n" + visible + "\n</widget>\n</glade-interface>"),
         "la finestra \"other\" si aprirebbe accanto a \"dialog1\"", "id=\"other\">\n" + visible},
        {"no destroy binding", Edited(destroy, ""),
         "manca il legame del segnale \"destroy\" di \"dialog1\" a on_window_destroy", "id=\"dialog1\""},
        {"a handler of libc's", Edited("handler=\"on_window_destroy\"", "handler=\"abort\""),
         "il gestore \"abort\" non è del programma", "handler=\"abort\""},
        {"a handler of ours on another signal",
         Edited(destroy, destroy + "\n<signal name=\"show\" handler=\"onClickBtnCancel\"/>"),
         "il gestore \"onClickBtnCancel\" non va con questo segnale", "handler=\"onClickBtnCancel\""},
#ifdef CHANGEPIN_GTKBUILDER
        // The translation refuses a signal that names an object itself.
        {"a handler given an object",
         Edited(destroy, "<signal name=\"destroy\" handler=\"on_window_destroy\" object=\"BtnOk\"/>"),
         "il caricatore non la accetta (il motivo è nello standard error)", "handler=\"on_window_destroy\""},
#else
        {"a handler given an object",
         Edited(destroy, "<signal name=\"destroy\" handler=\"on_window_destroy\" object=\"BtnOk\"/>"),
         "il gestore \"on_window_destroy\" non prende un oggetto", "handler=\"on_window_destroy\""},
#endif
        {"10000 nested boxes", Edited(vboxChange, vboxChange + deep), "più di 257 elementi annidati",
         "id=\"deep124\""},
        {"more than 1 MiB",
         Edited("</glade-interface>", "<!--" + std::string(1024 * 1024, ' ') + "-->\n</glade-interface>"),
         "il file è più grande di 1048576 byte", ""},
        {"not well formed", Edited("</glade-interface>", "</glade-interfacce>"), "il testo non è XML ben formato",
         "</glade-interfacce>"},
        {"a window icon that is a FIFO", Edited("id=\"dialog1\">", "id=\"dialog1\">\n<property name=\"icon\">fifo</property>"),
         "\"fifo\" non c'è o non è un file regolare", "<property name=\"icon\">", "fifo"},
        {"an image file that is a FIFO",
         Edited("<widget class=\"GtkLabel\" id=\"labelChangeHint\">",
                "<widget class=\"GtkImage\" id=\"image\">\n<property name=\"file\">fifo</property>\n</widget>\n</child>\n"
                "<child>\n<widget class=\"GtkLabel\" id=\"labelChangeHint\">"),
         "\"fifo\" non c'è o non è un file regolare", "<property name=\"file\">", "fifo"},
        // Opened without waiting for a writer: a FIFO would hold the
        // program before any window or box.
        {"the description a FIFO", "", "il file non c'è o non è un file regolare", "", "changePin.glade"},
    };
    for (const Case &c : cases) {
        Install install("changepin", false);
        install.WriteConf(Conf(MOCKP11));
        if (!c.glade.empty())
            WriteFile(install.dir + "/changePin.glade", c.glade);
        if (!c.fifo.empty()) {
            ASSERT_EQ(mkfifo((install.dir + "/" + c.fifo).c_str(), 0600), 0) << c.what;
        }
        RunOptions options;
        options.timeoutSeconds = 30;
        ProgramRun run = RunProgram(install, options);
        const int line = c.lineOf.empty() ? 0 : LineOf(c.glade, c.lineOf);
        ASSERT_NE(line, -1) << c.what;
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_EQ(run.boxes, Lines{StartupBox(kBoxDescription,
                                              DetailDescription(install.dir + "/changePin.glade", line, c.refused))})
            << c.what;
    }
}

// What would make the loader run code of the description's choosing, crash,
// or build a field the holder cannot see, is refused the same way, with
// either loader. Without these refusals libglade loaded the library, called
// the function or crashed, and accepted the rest.
TEST(Startup, DescriptionThatWouldRunCodeOrHideAFieldIsRefused)
{
    const std::string hint = "<widget class=\"GtkLabel\" id=\"labelChangeHint\">";
    // One more widget on the first page, before its guidance.
    const auto withWidget = [&](const std::string &widget) {
        return Edited(hint, widget + "\n</child>\n<child>\n" + hint);
    };
    const std::string endOfWindow = "</widget>\n\n</glade-interface>";
    const auto withTopLevel = [&](const std::string &widget) {
        return Edited(endOfWindow, "</widget>\n" + widget + "\n</glade-interface>");
    };
    // The field `id` wrapped in a container that is shown, ends after the
    // field's own widget, and takes the field's packing.
    const auto wrapped = [](const std::string &id, const std::string &container) {
        const std::string field = "<widget class=\"GtkEntry\" id=\"" + id + "\">";
        const std::string text = Edited(field, container + "\n<property name=\"visible\">True</property>\n<child>\n" +
                                                   field);
        return ReplacedAfter(text, field, "</widget>", "</widget>\n</child>\n</widget>");
    };
    struct Case {
        const char *what;
        std::string glade;
        std::string refused;
        std::string lineOf; // the line named is the first with this
    } cases[] = {
        {"a library required",
         Edited("<glade-interface>", "<glade-interface>\n<requires lib=\"" + std::string(MOCKP11) + "\"/>"),
         "<requires> caricherebbe la libreria \"" + std::string(MOCKP11) + "\"", "<requires"},
        {"a Custom widget", withWidget("<widget class=\"Custom\" id=\"custom1\">\n<property name=\"creation_function\">abort"
                                       "</property>\n</widget>"),
         "il widget \"custom1\" è di classe Custom, che chiama una funzione del programma", "id=\"custom1\""},
        {"a creation function on a label",
         withWidget("<widget class=\"GtkLabel\" id=\"label9\">\n<property name=\"creation_function\">abort</property>\n"
                    "</widget>"),
         "la proprietà creation_function chiama una funzione del programma", "creation_function"},
        {"a widget without id", withWidget("<widget class=\"GtkLabel\">\n</widget>"), "un <widget> senza id",
         "<widget class=\"GtkLabel\">"},
        {"a widget without class", withWidget("<widget id=\"label9\">\n</widget>"),
         "il widget \"label9\" senza class", "id=\"label9\""},
        {"a top-level widget without id", withTopLevel("<widget class=\"GtkWindow\">\n</widget>"),
         "un <widget> senza id", "<widget class=\"GtkWindow\">"},
        {"a top-level widget without class", withTopLevel("<widget id=\"window9\"/>"),
         "il widget \"window9\" senza class", "id=\"window9\""},
        {"a second root element", Edited("</glade-interface>", "</glade-interface>\n<glade-interface/>"),
         "un secondo elemento radice, <glade-interface>", "<glade-interface/>"},
        {"a spin button for a PIN",
         Edited("<widget class=\"GtkEntry\" id=\"entryOld\">", "<widget class=\"GtkSpinButton\" id=\"entryOld\">"),
         "il campo \"entryOld\" è un GtkSpinButton, non un GtkEntry", "id=\"entryOld\""},
        {"a field in a collapsed expander", wrapped("entryOld", "<widget class=\"GtkExpander\" id=\"fold\">"),
         "il campo \"entryOld\" non si vede quando la sua pagina è aperta", "id=\"entryOld\""},
        {"a field of page 2 in a collapsed expander", wrapped("entry2", "<widget class=\"GtkExpander\" id=\"fold\">"),
         "il campo \"entry2\" non si vede quando la sua pagina è aperta", "id=\"entry2\""},
        {"a field in a box of no size", wrapped("entryNew", "<widget class=\"GtkLayout\" id=\"flat\">"),
         "il campo \"entryNew\" non si vede quando la sua pagina è aperta", "id=\"entryNew\""},
        // Read as the loader's parser reads them: references decoded, text
        // joined across comments and CDATA.
        {"a Custom class written with a reference", withWidget("<widget class=\"Cus&#116;om\" id=\"custom1\"/>"),
         "il widget \"custom1\" è di classe Custom, che chiama una funzione del programma", "id=\"custom1\""},
        {"a second window shown, true written with a reference and a comment",
         withTopLevel("<widget class=\"GtkWindow\" id=\"other\">\n<property name=\"visible\">&#84;r<!-- -->ue"
                      "</property>\n</widget>"),
         "la finestra \"other\" si aprirebbe accanto a \"dialog1\"", "id=\"other\">\n<property"},
        // GLib's parser, GtkBuilder's, takes no CDATA for text: the value is
        // empty there, which no boolean is.
        {"a second window shown, true in a CDATA section",
         withTopLevel("<widget class=\"GtkWindow\" id=\"other\">\n<property name=\"visible\"><![CDATA[yes]]>"
                      "</property>\n</widget>"),
#ifdef CHANGEPIN_GTKBUILDER
         "il caricatore non la accetta (il motivo è nello standard error)",
#else
         "la finestra \"other\" si aprirebbe accanto a \"dialog1\"",
#endif
         "id=\"other\">\n<property"},
#ifndef CHANGEPIN_GTKBUILDER
        // What libglade's parser would read otherwise than the check.
        {"an encoding other than UTF-8",
         Edited("encoding=\"UTF-8\"", "encoding=\"ISO-8859-1\""), "il testo non è XML ben formato",
         "encoding="},
        {"a document type with declarations of its own",
         Edited("<glade-interface>", "<!DOCTYPE glade-interface [<!ENTITY t \"True\">]>\n<glade-interface>"),
         "il testo non è XML ben formato", "<!DOCTYPE"},
#endif
    };
    for (const Case &c : cases) {
        Install install("changepin", false);
        install.WriteConf(Conf(MOCKP11));
        WriteFile(install.dir + "/changePin.glade", c.glade);
        RunOptions options;
        options.timeoutSeconds = 30;
        ProgramRun run = RunProgram(install, options);
        const int line = LineOf(c.glade, c.lineOf);
        ASSERT_NE(line, -1) << c.what;
        EXPECT_EQ(run.status, 1) << c.what << "\n" << run.err;
        EXPECT_EQ(run.boxes, Lines{StartupBox(kBoxDescription,
                                              DetailDescription(install.dir + "/changePin.glade", line, c.refused))})
            << c.what;
    }
}

// The size limit at its edge: a description of exactly the most bytes read
// opens the window, one byte more is refused.
TEST(Startup, DescriptionOfTheLargestSizeIsRead)
{
    const size_t most = 1024 * 1024;
    const std::string real = ReadFile(CHANGEPIN_GLADE);
    const std::string wrapper = "<!---->\n";
    ASSERT_LT(real.size() + wrapper.size(), most);
    for (const size_t size : {most, most + 1}) {
        const std::string glade = Edited("</glade-interface>", "<!--" + std::string(size - real.size() - wrapper.size(), ' ') +
                                                                   "-->\n</glade-interface>");
        ASSERT_EQ(glade.size(), size);
        Install install("changepin", false);
        install.WriteConf(Conf(MOCKP11));
        WriteFile(install.dir + "/changePin.glade", glade);
        ProgramRun run = RunProgram(install);
        if (size == most) {
            EXPECT_EQ(run.status, 0) << size << "\n" << run.err;
            EXPECT_EQ(run.boxes, Lines{kWindowShown}) << size;
        } else {
            EXPECT_EQ(run.status, 1) << size;
            EXPECT_EQ(run.boxes, Lines{StartupBox(kBoxDescription,
                                                  DetailDescription(install.dir + "/changePin.glade", 0,
                                                                    "il file è più grande di 1048576 byte"))})
                << size;
        }
    }
}

// A second window's "visible" read as the loaders read a boolean: every way
// of writing true is refused before the loader shows it, every way of
// writing false lets the dialog open.
TEST(Startup, SecondWindowShownIsRefusedHoweverTrueIsWritten)
{
    const std::string endOfWindow = "</widget>\n\n</glade-interface>";
    for (const char *value : {"True", "true", "TRUE", "T", "t", "yes", "Yes", "YES", "y", "Y", "1", "False", "false",
                              "FALSE", "F", "f", "no", "No", "n", "N", "0"}) {
        const std::string property = "<property name=\"visible\">" + std::string(value) + "</property>";
        const std::string glade = Edited(endOfWindow, "</widget>\n<widget class=\"GtkWindow\" id=\"other\">\n" +
                                                          property + "\n</widget>\n</glade-interface>");
        const bool shown = strchr("TtYy1", value[0]) != nullptr;
        Install install("changepin", false);
        install.WriteConf(Conf(MOCKP11));
        WriteFile(install.dir + "/changePin.glade", glade);
        ProgramRun run = RunProgram(install);
        if (shown) {
            EXPECT_EQ(run.status, 1) << value;
            EXPECT_EQ(run.boxes,
                      Lines{StartupBox(kBoxDescription,
                                       DetailDescription(install.dir + "/changePin.glade",
                                                         LineOf(glade, "id=\"other\">\n" + property),
                                                         "la finestra \"other\" si aprirebbe accanto a \"dialog1\""))})
                << value;
        } else {
            EXPECT_EQ(run.status, 0) << value << "\n" << run.err;
            EXPECT_EQ(run.boxes, Lines{kWindowShown}) << value;
        }
    }
}

// A refused name too long for the box's text is cut between characters: a
// label takes only UTF-8 (a warning, fatal here, would end the program).
TEST(Startup, LongRefusedNameIsCutBetweenCharacters)
{
    // An odd number of bytes before the two-byte characters, so that the
    // text's 511 bytes would end inside one.
    std::string name = "x";
    for (int i = 0; i < 400; ++i)
        name += "\xc3\xa8"; // è
    // Two top-level labels of that name, the second refused.
    const std::string first = "<widget class=\"GtkLabel\" id=\"" + name + "\"></widget>";
    const std::string second = "<widget class=\"GtkLabel\" id=\"" + name + "\"/>";
    const std::string glade = Edited("</widget>\n\n</glade-interface>",
                                     "</widget>\n" + first + "\n" + second + "\n</glade-interface>");
    Install install("changepin", false);
    install.WriteConf(Conf(MOCKP11));
    WriteFile(install.dir + "/changePin.glade", glade);
    ProgramRun run = RunProgram(install);
    EXPECT_EQ(run.status, 1);
    ASSERT_EQ(run.boxes.size(), 1u);
    const std::string start = StartupBox(
        kBoxDescription,
        DetailDescription(install.dir + "/changePin.glade", LineOf(glade, name + "\"/>"), "il nome \"x\xc3\xa8"));
    const std::string &box = run.boxes[0];
    EXPECT_EQ(box.compare(0, start.size() - 1, start, 0, start.size() - 1), 0) << box;
    EXPECT_TRUE(g_utf8_validate(box.c_str(), -1, nullptr)) << box;
    EXPECT_LT(box.size(), start.size() + name.size()) << "not cut";
}

// What start-up does with the configuration: the trace lines, the module it
// loads (the test module, so the dialog shows, or the built-in name, which
// is on no search path here) and what the box says. The rules of the read
// itself are the unit table of test_confread.
TEST(Config, StartupUsesTheValueRead)
{
    const std::string mock = MOCKP11;
    const std::string missing = "/nonexistent/lib.so";
    struct Case {
        const char *what;
        bool hasFile;
        std::string content;
        const char *traced; // the "PKCS11: " value, null when not printed
        std::string traced2;
        bool loadsMock;
    } cases[] = {
        {"no file", false, "", nullptr, "", false},
        {"key and path", true, "pkcs11=" + mock + "\n", mock.c_str(), mock, true},
        {"a name that does not load", true, "pkcs11=" + missing + " tail\n", missing.c_str(), missing, false},
        {"no value", true, "PKCS11=" + mock + "\n", "", "", false},
    };
    for (const Case &c : cases) {
        Install install;
        if (c.hasFile)
            install.WriteConf(c.content);
        ProgramRun run = RunProgram(install);
        EXPECT_EQ(run.out, Trace(install.exe + ".conf", c.traced, c.traced2)) << c.what;
        EXPECT_EQ(run.status, c.loadsMock ? 0 : 1) << c.what;
        const std::string conf = install.exe + ".conf";
        const std::string detail = !c.hasFile          ? DetailNoFile(conf)
                                   : c.traced2.empty() ? DetailNoValue(conf)
                                                       : DetailNamed(conf, c.traced2);
        EXPECT_EQ(run.boxes, Lines{c.loadsMock ? kWindowShown : StartupBox(kBoxLoadLibrary, detail)}) << c.what;
    }
}

// Start-up reads with the buffer's own limit: a value that fills it is used,
// one that does not fit is dropped, never cut to a different name.
TEST(Config, ValueLongerThanTheBufferIsDropped)
{
    for (size_t length : {1023u, 1024u}) {
        Install install;
        WriteFile(install.dir + "/m.so", ReadFile(MOCKP11));
        // Repeated slashes pad an absolute path to any length.
        std::string value = install.dir + std::string(length - install.dir.size() - 4, '/') + "m.so";
        install.WriteConf(Conf(value));
        ProgramRun run = RunProgram(install);
        bool fits = length <= 1023;
        EXPECT_EQ(run.status, fits ? 0 : 1) << length;
        EXPECT_EQ(run.out, Trace(install.exe + ".conf", fits ? value.c_str() : "", fits ? value : "")) << length;
    }
}

TEST(Config, RelativeModulePathIsTakenFromTheExecutablesDirectory)
{
    Install install;
    ASSERT_EQ(mkdir((install.dir + "/lib").c_str(), 0755), 0);
    WriteFile(install.dir + "/lib/mock.so", ReadFile(MOCKP11));
    WriteFile(install.dir + "/mock.so", ReadFile(MOCKP11));

    install.WriteConf(Conf("lib/mock.so"));
    ProgramRun run = RunProgram(install); // from an empty working directory elsewhere
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.boxes, Lines{kWindowShown});

    install.WriteConf(Conf("mock.so"));
    run = RunProgram(install);
    EXPECT_EQ(run.boxes, Lines{StartupBox(kBoxLoadLibrary, DetailNamed(install.exe + ".conf", "mock.so"))})
        << "a bare name is looked for on the loader's path only";
}

TEST(Config, DefaultModuleIsFoundOnTheLoaderPath)
{
    Install install;
    const std::string libs = MakeTempDir("libs");
    WriteFile(libs + "/libqarnixpki.so", ReadFile(MOCKP11));
    RunOptions options;
    options.env["LD_LIBRARY_PATH"] = libs;
    ProgramRun run = RunProgram(install, options);
    EXPECT_EQ(run.out, Trace(install.exe + ".conf", nullptr, ""));
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(run.calls.empty());
}

TEST(OwnPath, DirectoryWithBlanks)
{
    Install install("a dir  with blanks");
    install.WriteConf(Conf(MOCKP11));
    ProgramRun run = RunProgram(install);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, Trace(install.exe + ".conf", MOCKP11, MOCKP11));
    EXPECT_EQ(run.boxes, Lines{kWindowShown});
}

// A directory whose executable path ("<dir>/changePin") is `length` long.
std::string DirForExePathLength(size_t length)
{
    std::string dir = MakeTempDir("long");
    const size_t target = length - std::string("/changePin").size();
    while (dir.size() < target) {
        const size_t left = target - dir.size();
        size_t part = std::min<size_t>(200, left - 1);
        if (left - 1 - part == 1) // a last part of one character would need two: "/x"
            --part;
        dir += "/" + std::string(part, 'd');
        if (mkdir(dir.c_str(), 0755) != 0)
            ADD_FAILURE() << "mkdir " << dir.size();
    }
    EXPECT_EQ(dir.size(), target);
    return dir;
}

// The configuration name needs the path plus ".conf" in 1024 bytes; a longer
// path is handled as one that was not found, so ".conf" is read from the
// working directory: the executable's when its path fits the buffer, the
// starting one when it does not.
TEST(OwnPath, LongExecutablePaths)
{
    for (size_t length : {1018u, 1019u, 1023u, 1024u, 1100u}) {
        std::string dir = DirForExePathLength(length);
        Install install = Install::InDir(dir);
        ASSERT_EQ(install.exe.size(), length);
        std::string start = MakeTempDir("start");
        WriteFile(start + "/changePin.glade", ReadFile(CHANGEPIN_GLADE));
        const bool confFits = length <= 1018, pathFits = length <= 1023;
        // Each place that might be read names a different module.
        install.WriteConf(Conf(MOCKP11));
        WriteFile(dir + "/.conf", Conf(pathFits ? MOCKP11 : "/nonexistent/exe-dir.so"));
        WriteFile(start + "/.conf", Conf(pathFits ? "/nonexistent/start-dir.so" : MOCKP11));
        RunOptions options;
        options.cwd = start;
        ProgramRun run = RunProgram(install, options);
        EXPECT_EQ(run.out, Trace(confFits ? install.exe + ".conf" : ".conf", MOCKP11, MOCKP11)) << length;
        EXPECT_EQ(run.status, 0) << length;
    }
}

bool IsLoaded(const char *path)
{
    void *h = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (h)
        dlclose(h);
    return h != nullptr;
}

class InProcess : public InProcessRun {
protected:
    BoxWatcher boxes_;
};

TEST_F(InProcess, ShutdownClosesTheHeldSessionThenUnloads)
{
    WriteConf(MOCKP11_RELOADABLE);
    ASSERT_EQ(QuietInitP11(), 1);
    EXPECT_EQ(hSession, 0u);
    CK_SESSION_HANDLE h = 0;
    ASSERT_EQ(pFList->C_OpenSession(100, CKF_RW_SESSION | CKF_SERIAL_SESSION, nullptr, nullptr, &h), CKR_OK);
    hSession = h;
    FinalizeP11();
    EXPECT_EQ(Calls().back(), "C_CloseSession session=1 rv=0x0");
    EXPECT_FALSE(IsLoaded(MOCKP11_RELOADABLE));

    ASSERT_EQ(QuietInitP11(), 1) << "a second start-up starts afresh";
    EXPECT_EQ(hSession, 0u);
    FinalizeP11();
    EXPECT_TRUE(Starting(Calls(), "C_CloseSession").size() == 1) << "no session, nothing to close";
    EXPECT_FALSE(IsLoaded(MOCKP11_RELOADABLE));
    EXPECT_TRUE(Starting(Calls(), "C_Finalize").empty());
    EXPECT_TRUE(Starting(Calls(), "C_Logout").empty());
    EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(InProcess, FailedStartupLeavesTheModuleForShutdownToUnload)
{
    WriteConf(MOCKP11_NOFUNCLIST);
    EXPECT_EQ(QuietInitP11(), 0);
    EXPECT_TRUE(IsLoaded(MOCKP11_NOFUNCLIST)) << "start-up undoes nothing";
    FinalizeP11();
    EXPECT_FALSE(IsLoaded(MOCKP11_NOFUNCLIST));

    WriteConf("/nonexistent/lib.so");
    EXPECT_EQ(QuietInitP11(), 0);
    EXPECT_EQ(hLib, nullptr);
    FinalizeP11(); // nothing loaded: nothing to do, and no crash
    ASSERT_EQ(boxes_.boxes.size(), 2u);
    EXPECT_EQ(boxes_.boxes[0].text, text::kAccessLibrary);
    EXPECT_EQ(boxes_.boxes[1].text, text::kLoadLibrary);
}

// Modules no one here wrote.
TEST(RealModules, OpenScWithoutReaderService)
{
    Install install;
    install.WriteConf(Conf(OPENSC_MODULE));
    RunOptions options;
    options.env = RealModuleEnv();
    // No reader service, even on a machine where one would start on demand.
    options.env["PCSCLITE_CSOCK_NAME"] = MakeTempDir("no-pcscd") + "/pcscd.comm";
    ProgramRun run = RunProgram(install, options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.boxes, Lines{StartupBox(kBoxNoReader, DetailNamed(install.exe + ".conf", OPENSC_MODULE))});
}

TEST(RealModules, SoftHsmThroughP11KitShowsTheDialog)
{
    Card card("Startup", "1234", "12345678");
    Install install;
    install.WriteConf(Conf(P11KIT_CLIENT_MODULE));
    RunOptions options;
    options.env = RealModuleEnv();
    options.env["P11_KIT_SERVER_ADDRESS"] = card.serverAddress;
    ProgramRun run = RunProgram(install, options);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.boxes, Lines{kWindowShown});
}

} // namespace
