// Benchmark floor: a GTK+ 2 program that loads a libglade description
// (the first argument) and maps its "window1". Nothing else.
#include <glade/glade.h>
#include <gtk/gtk.h>

int main(int argc, char **argv)
{
    gtk_init(&argc, &argv);
    if (argc < 2)
        return 2;
    GladeXML *xml = glade_xml_new(argv[1], NULL, NULL);
    if (xml == NULL)
        return 1;
    GtkWidget *window = glade_xml_get_widget(xml, "window1");
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show(window);
    gtk_main();
    g_object_unref(xml);
    return 0;
}
