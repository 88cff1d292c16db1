#include "texts.h"

namespace {

std::string BoxLine(const char *kind, const char *text)
{
    std::string out = std::string(kind) + "\t";
    for (const char *c = text; *c != '\0'; ++c) {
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

} // namespace

std::string ErrorBox(const char *text)
{
    return BoxLine("error", text);
}

std::string InfoBox(const char *text)
{
    return BoxLine("info", text);
}
