// Benchmark floor: a program that loads a GtkBuilder description (the first
// argument) and maps its "window1". Nothing else. Built against GTK+ 2 and
// against GTK 3 (bench_floor_builder, bench_floor_builder3).
#include <gtk/gtk.h>

int main(int argc, char **argv)
{
    gtk_init(&argc, &argv);
    if (argc < 2)
        return 2;
    GtkBuilder *builder = gtk_builder_new();
    if (!gtk_builder_add_from_file(builder, argv[1], NULL))
        return 1;
    GtkWidget *window = GTK_WIDGET(gtk_builder_get_object(builder, "window1"));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show(window);
    gtk_main();
    g_object_unref(builder);
    return 0;
}
