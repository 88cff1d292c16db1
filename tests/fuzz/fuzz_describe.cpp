// libFuzzer target: the libglade build's check of the dialog description
// (CheckDescriptionFile, its light reader) over any bytes. A refusal must
// carry its reason; what it accepts is read again by libxml2, libglade's own
// parser, and must hold none of what would make libglade run code or crash:
// one root, no <requires>, every <widget> with an id and a class, no Custom
// class, no creation_function, the PIN fields GtkEntry, no id twice, no
// deeper than the limit.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <gtk/gtk.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include "descriptioncheck.h"
#include "memfile.h"

namespace {

void Fault(const char *what, const char *detail)
{
    fprintf(stderr, "description check: %s: %s\n", what, detail);
    abort();
}

const char *const kPinFields[] = {"entryOld", "entryNew", "entryConfirm", "entry1", "entry2", "entry3"};

// The value of `node`'s attribute `name`, as libxml2 read it, or null.
const char *Attribute(const xmlNode *node, const char *name)
{
    for (const xmlAttr *a = node->properties; a != NULL; a = a->next) {
        if (strcmp(reinterpret_cast<const char *>(a->name), name) == 0)
            return a->children != NULL ? reinterpret_cast<const char *>(a->children->content) : "";
    }
    return NULL;
}

void Walk(const xmlNode *node, guint depth, GHashTable *ids)
{
    for (; node != NULL; node = node->next) {
        if (node->type != XML_ELEMENT_NODE)
            continue;
        const char *name = reinterpret_cast<const char *>(node->name);
        if (depth + 1 > kMaxDescriptionDepth)
            Fault("deeper than the limit", name);
        if (strcmp(name, "requires") == 0)
            Fault("a <requires> accepted", "");
        if (strcmp(name, "widget") == 0) {
            const char *id = Attribute(node, "id");
            const char *className = Attribute(node, "class");
            if (id == NULL || className == NULL)
                Fault("a <widget> without id or class accepted", id != NULL ? id : "");
            if (strcmp(className, "Custom") == 0)
                Fault("a Custom widget accepted", id);
            for (const char *field : kPinFields) {
                if (strcmp(id, field) == 0 && strcmp(className, "GtkEntry") != 0)
                    Fault("a PIN field of another class accepted", className);
            }
            if (!g_hash_table_add(ids, g_strdup(id)))
                Fault("an id given twice accepted", id);
        }
        if (strcmp(name, "property") == 0) {
            const char *property = Attribute(node, "name");
            if (property != NULL && strcmp(property, "creation_function") == 0)
                Fault("a creation_function accepted", "");
        }
        Walk(node->children, depth + 1, ids);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int * /* argc */, char *** /* argv */)
{
    // The classes a description names, registered as libglade registers
    // them before it reads one.
    static const char *const kClasses[] = {"GtkWindow", "GtkDialog", "GtkImage", "GtkEntry", "GtkSpinButton",
                                           "GtkLabel", "GtkButton", "GtkNotebook", "GtkVBox", "GtkTable",
                                           "GtkExpander", "GtkLayout"};
    GtkBuilder *builder = gtk_builder_new();
    for (const char *name : kClasses)
        gtk_builder_get_type_from_name(builder, name);
    g_object_unref(builder);
    return 0;
}

// No display is needed: the check only looks the toolkit's classes up.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    DescriptionFault fault = {};
    const bool accepted = CheckDescriptionFile(MemFileWith(data, size), &fault);
    if (!accepted) {
        if (fault.what[0] == '\0' || !g_utf8_validate(fault.what, -1, NULL))
            Fault("a refusal without its reason", fault.what);
        guint lines = 1;
        for (size_t i = 0; i < size; ++i)
            lines += data[i] == '\n';
        if (fault.line < 0 || static_cast<guint>(fault.line) > lines)
            Fault("a refusal at a line the text does not have", fault.what);
        return 0;
    }
    if (fault.what[0] != '\0')
        Fault("accepted with a reason set", fault.what);
    // What libglade's parser makes of it: where libxml2 refuses the text,
    // libglade loads nothing.
    xmlDoc *doc = xmlReadMemory(reinterpret_cast<const char *>(data), static_cast<int>(size), "fuzz.glade", NULL,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (doc == NULL)
        return 0;
    GHashTable *ids = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, NULL);
    Walk(xmlDocGetRootElement(doc), 0, ids);
    int roots = 0;
    for (const xmlNode *node = doc->children; node != NULL; node = node->next)
        roots += node->type == XML_ELEMENT_NODE;
    if (roots != 1)
        Fault("not one root", "");
    g_hash_table_destroy(ids);
    xmlFreeDoc(doc);
    return 0;
}
