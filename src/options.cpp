// --help and --version, answered before the toolkit starts, so that they
// need no display and load no module.
#include "options.h"

#include <stdio.h>
#include <string.h>

namespace {

const char kUsage[] = "Usage: changePin [--help | --version] [GTK+ options]\n"
                      "Changes or unblocks the user PIN of a smart card through the card's\n"
                      "PKCS#11 module, in a dialog window.\n"
                      "\n"
                      "The module is named on the first line of the configuration file, the\n"
                      "program's own path followed by .conf (the package's is /etc/changePin.conf):\n"
                      "  pkcs11=PATH-OF-THE-MODULE\n"
                      "\n"
                      "  --help     show this text and exit\n"
                      "  --version  show the version and exit\n"
                      "\n"
                      "See changePin(1).\n";

// The macro must expand to a string literal, since adjacent literals are joined here.
const char kVersion[] = "changePin " CHANGEPIN_VERSION "\n";

} // namespace

int AnswerInfoOption(int argc, char **argv, FILE *out)
{
    const char *text = NULL;
    // Starts past the program name and stops at the first match: "--version --help" prints only
    // the version.
    for (int i = 1; i < argc && text == NULL; ++i) {
        if (strcmp(argv[i], "--help") == 0)
            text = kUsage;
        else if (strcmp(argv[i], "--version") == 0)
            text = kVersion;
    }
    if (text == NULL)
        return -1;
    // Kept because a failed write must still give 1 when the later flush succeeds.
    const bool written = fputs(text, out) >= 0;
    // A full disk or a closed pipe is only seen at the flush.
    return fflush(out) == 0 && written ? 0 : 1;
}
