// changePin: change or unblock the user PIN of a smart card through its
// PKCS#11 module.
#include <gtk/gtk.h>
#include <stddef.h>

#include "dialog.h"
#include "gladeloader.h" // IWYU pragma: keep (GladeXML: ours, or libglade's through it)
#include "messages.h"
#include "options.h"
#include "securemem.h"
#include "token.h"

int main(int argc, char **argv)
{
    // Before anything can be typed.
    ProtectProcess();

    // Before the toolkit, which ends the process when there is no display.
    const int iAnswered = AnswerInfoOption(argc, argv, stdout);
    if (iAnswered >= 0)
        return iAnswered;

    int iRet = 0;
    // First, because module start-up may already need a message box.
    gtk_init(&argc, &argv);

    if (!InitP11()) {
        iRet = 1;
    } else {
        GladeXML *builder = getBuilder();
        GtkWidget *window = SetupDialog(builder);
        if (window == NULL) {
            // Without a window nothing could end the main loop.
            ShowMessageError(kMsgDescription);
            iRet = 1;
        } else {
            gtk_widget_show(window);
            gtk_main();
            iRet = 0;
        }
        if (builder != NULL)
            g_object_unref(builder);
    }

    FinalizeP11();
    return iRet;
}
