// changePin: change or unblock the user PIN of a smart card through its
// PKCS#11 module.
#include <gtk/gtk.h>
#include <stddef.h>

#include "descriptioncheck.h"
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
        DescriptionFault fault = {};
        GladeXML *builder = getBuilder(&fault);
        GtkWidget *window = SetupDialog(builder, &fault);
        if (window == NULL) {
            // Without a window nothing could end the main loop. Whatever the
            // refused description showed goes before the box does.
            GList *shown = gtk_window_list_toplevels();
            for (const GList *l = shown; l != NULL; l = l->next)
                gtk_widget_hide(static_cast<GtkWidget *>(l->data));
            g_list_free(shown);
            ShowDescriptionError(kMsgDescription, fault.file, fault.line, fault.what);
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
