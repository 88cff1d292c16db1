// The program's texts, written out here on their own for the tests to
// compare with: a copy taken from the program could not see a text change.
#include "texts.h"

namespace {

// Builds the lines that tests expect from the box recorder. Text passes through Escaped and
// BoxLine into ErrorBox or InfoBox, and StartupBox appends the secondary text as a further column.
// Escaping keeps a box on one line and leaves real tabs as column separators only. The remaining
// functions compose secondary texts from the constants in the header, with raw line breaks that
// are escaped when the box line is made.
std::string Escaped(const std::string &text)
{
    std::string out;
    for (const char *c = text.c_str(); *c != '\0'; ++c) {
        if (*c == '\n')
            out += "\\n";
        else if (*c == '\t')
            out += "\\t";
        else if (*c == '\\')
            out += "\\\\";
        else
            out += *c;
    }
    return out;
}

std::string BoxLine(const char *kind, const char *text)
{
    return std::string(kind) + "\t" + Escaped(text);
}

} // namespace

// The header's box constants call this before main, so it must not depend on objects that are
// themselves built at start-up.
std::string ErrorBox(const char *text)
{
    return BoxLine("error", text);
}

std::string InfoBox(const char *text)
{
    return BoxLine("info", text);
}

// boxLine is already escaped; escaping it again would turn its separating tab into text and double
// its backslashes.
std::string StartupBox(const std::string &boxLine, const std::string &secondary)
{
    return boxLine + "\t" + Escaped(secondary);
}

std::string DetailDescription(const std::string &file, int line, const std::string &what)
{
    return text::kDetailFile + file + (line > 0 ? text::kDetailLine + std::to_string(line) : std::string()) + ": " +
           what + ".";
}

std::string DetailNamed(const std::string &conf, const std::string &module)
{
    return text::kDetailConf + conf + text::kDetailModule + module;
}

std::string DetailNoValue(const std::string &conf)
{
    return text::kDetailConf + conf + text::kDetailModule + text::kDetailDefault;
}

std::string DetailNoFile(const std::string &conf)
{
    return text::kDetailConf + conf + text::kDetailNoFile + text::kDetailModule + text::kDetailDefault;
}

std::string ErrorBox(const char *text, const std::string &secondary)
{
    return StartupBox(ErrorBox(text), secondary);
}

// Bounds 1 and 1 take the singular, 8 and 8 give "8 caratteri", and 5 and 8 give "da 5 a 8
// caratteri". The bounds are not checked for order.
std::string LengthRule(unsigned long min, unsigned long max, bool multiByte)
{
    std::string rule;
    if (min == 1 && max == 1)
        rule = "Il nuovo PIN deve avere 1 carattere.";
    else if (min == max)
        rule = "Il nuovo PIN deve avere " + std::to_string(min) + " caratteri.";
    else
        rule = "Il nuovo PIN deve avere da " + std::to_string(min) + " a " + std::to_string(max) + " caratteri.";
    return multiByte ? rule + " " + text::kRuleMultiByte : rule;
}

// A null tries adds neither text nor line break, so the result then equals kBoxPinWrong.
std::string PinWrongBox(const char *tries)
{
    return ErrorBox(text::kPinWrong, std::string(text::kHintPinWrong) + (tries ? std::string("\n") + tries : ""));
}

std::string PukWrongBox(const char *tries)
{
    return ErrorBox(text::kPukWrong, std::string(text::kHintPukWrong) + (tries ? std::string("\n") + tries : ""));
}

std::string PinInvalidBox(unsigned long min, unsigned long max, bool multiByte)
{
    return ErrorBox(text::kPinInvalid, std::string(text::kHintPinInvalid) + "\n" + LengthRule(min, max, multiByte));
}

// Leaves multiByte at its default, so the note on longer characters is never added here.
std::string KeypadPinInvalidBox(unsigned long min, unsigned long max)
{
    return ErrorBox(text::kPinInvalid, std::string(text::kHintKeypadPinInvalid) + "\n" + LengthRule(min, max));
}
