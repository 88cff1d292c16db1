#include "texts.h"

namespace {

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

std::string ErrorBox(const char *text)
{
    return BoxLine("error", text);
}

std::string InfoBox(const char *text)
{
    return BoxLine("info", text);
}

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
