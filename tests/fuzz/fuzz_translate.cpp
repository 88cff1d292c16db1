// libFuzzer target: the translation of a libglade description into
// GtkBuilder's format (TranslateGladeToBuilder) over any bytes. A refusal
// must be clean: no text, an error of GMarkup's domain with a message. What
// is accepted must read back, through GMarkup, as GtkBuilder's format: one
// <interface>, and below it only the elements GtkBuilder reads, each where
// it reads it and with the attributes it needs, text only in properties,
// and never deeper than the description's limit allows.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <gtk/gtk.h>

#include "descriptioncheck.h"
#include "gladetranslate.h"

namespace {

// Where each element of GtkBuilder's format may stand, and what it needs.
struct Rule {
    const char *element;
    const char *parents; // space-separated; "" for the root
    const char *required[3];
};

const Rule kRules[] = {
    {"interface", "", {NULL}},
    {"object", "interface child", {"class", "id", NULL}},
    {"property", "object packing", {"name", NULL}},
    {"signal", "object", {"name", "handler", NULL}},
    {"child", "object", {NULL}},
    {"packing", "child", {NULL}},
    {"accessibility", "object", {NULL}},
    {"relation", "accessibility", {"target", "type", NULL}},
};

struct Check {
    GPtrArray *open; // element names, innermost last
    guint deepest;
    int roots;
};

void Fault(const char *what, const char *detail)
{
    fprintf(stderr, "translation: %s: %s\n", what, detail);
    abort();
}

bool ListHas(const char *list, const char *word)
{
    const size_t n = strlen(word);
    for (const char *p = list; *p != '\0';) {
        const char *end = strchr(p, ' ');
        const size_t len = end != NULL ? static_cast<size_t>(end - p) : strlen(p);
        if (len == n && strncmp(p, word, n) == 0)
            return true;
        p += len;
        while (*p == ' ')
            ++p;
    }
    return false;
}

void OnStart(GMarkupParseContext * /* context */, const gchar *element, const gchar **names,
             const gchar ** /* values */, gpointer data, GError ** /* error */)
{
    Check *check = static_cast<Check *>(data);
    const char *parent = check->open->len > 0
                             ? static_cast<const char *>(g_ptr_array_index(check->open, check->open->len - 1))
                             : "";
    const Rule *rule = NULL;
    for (const Rule &r : kRules) {
        if (strcmp(r.element, element) == 0)
            rule = &r;
    }
    if (rule == NULL)
        Fault("an element GtkBuilder does not read", element);
    if (parent[0] == '\0' ? rule->parents[0] != '\0' : !ListHas(rule->parents, parent))
        Fault("an element out of place", element);
    if (parent[0] == '\0' && ++check->roots > 1)
        Fault("a second root", element);
    for (const char *const *need = rule->required; *need != NULL; ++need) {
        bool found = false;
        for (const gchar **n = names; *n != NULL; ++n)
            found = found || strcmp(*n, *need) == 0;
        if (!found)
            Fault("a required attribute missing", *need);
    }
    g_ptr_array_add(check->open, const_cast<gchar *>(rule->element));
    if (check->open->len > check->deepest)
        check->deepest = check->open->len;
}

void OnEnd(GMarkupParseContext * /* context */, const gchar * /* element */, gpointer data, GError ** /* error */)
{
    Check *check = static_cast<Check *>(data);
    g_ptr_array_remove_index(check->open, check->open->len - 1);
}

void OnText(GMarkupParseContext * /* context */, const gchar *text, gsize length, gpointer data,
            GError ** /* error */)
{
    const Check *check = static_cast<const Check *>(data);
    const char *in = check->open->len > 0
                         ? static_cast<const char *>(g_ptr_array_index(check->open, check->open->len - 1))
                         : "";
    if (strcmp(in, "property") == 0)
        return;
    for (gsize i = 0; i < length; ++i) {
        if (!g_ascii_isspace(text[i]))
            Fault("text outside a property", in);
    }
}

} // namespace

// No display is needed: the translation only looks the toolkit's classes,
// properties and signals up.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    GtkBuilder *builder = gtk_builder_new();
    GError *error = NULL;
    gchar *out = TranslateGladeToBuilder(builder, reinterpret_cast<const gchar *>(data), static_cast<gssize>(size),
                                         &error);
    g_object_unref(builder);
    if (out == NULL) {
        if (error == NULL || error->domain != G_MARKUP_ERROR || error->message == NULL || error->message[0] == '\0')
            Fault("a refusal without its reason", error != NULL ? error->message : "(no error)");
        g_error_free(error);
        return 0;
    }
    if (error != NULL)
        Fault("a translation with an error set", error->message);

    static const char kHeader[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    if (strncmp(out, kHeader, strlen(kHeader)) != 0)
        Fault("no XML declaration", out);
    Check check = {g_ptr_array_new(), 0, 0};
    const GMarkupParser parser = {OnStart, OnEnd, OnText, NULL, NULL};
    GMarkupParseContext *context = g_markup_parse_context_new(&parser, static_cast<GMarkupParseFlags>(0), &check, NULL);
    GError *bad = NULL;
    if (!g_markup_parse_context_parse(context, out, -1, &bad) || !g_markup_parse_context_end_parse(context, &bad))
        Fault("what it emits is not well formed", bad->message);
    g_markup_parse_context_free(context);
    if (check.roots != 1)
        Fault("no <interface>", out);
    // Each element of the description gives at most two (a widget with
    // accessible properties adds <child><object>); the root is one for one.
    if (check.deepest > 2 * kMaxDescriptionDepth)
        Fault("deeper than the description may be", out);
    g_ptr_array_free(check.open, TRUE);
    g_free(out);
    return 0;
}
