// The translation of a libglade 2 description into GtkBuilder's format, in
// memory, element by element, refusing what GtkBuilder would read otherwise.
#include "gladetranslate.h"

#include <string.h>

#include <stdio.h>
#include <stdlib.h>

#include "descriptioncheck.h"
#include "descriptionscan.h"

namespace
{

// Compared as a plain string with the root element's xmlns attribute; nothing is fetched. A root
// without the attribute is accepted too.
const char kGladeNamespace[] = "http://glade.gnome.org/glade-2.0.dtd";
// The accessible object of widget ID gets the id kAccessiblePrefix ID.
const char kAccessiblePrefix[] = "accessible-";

// In C++ the OR of two enum values is an int, so it is cast back to the type the collecting
// function takes. An absent optional string is delivered as null.
const GMarkupCollectType kOptionalString =
    static_cast<GMarkupCollectType>(G_MARKUP_COLLECT_STRING | G_MARKUP_COLLECT_OPTIONAL);
// An absent optional boolean is delivered as FALSE, so absence and an explicit "no" look the same
// to the caller.
const GMarkupCollectType kOptionalBoolean =
    static_cast<GMarkupCollectType>(G_MARKUP_COLLECT_BOOLEAN | G_MARKUP_COLLECT_OPTIONAL);

// The kind of the innermost frame decides which elements may come next and what is done at the
// closing tag. A property inside a packing also gets a Property frame, so its end handler has to
// look at the frame below to tell the two apart.
enum class Kind : unsigned char {
    Interface, Widget, Child, Packing, Property, Dropped, Signal, Accessibility, AtkProperty, AtkRelation
};

// Translated text made of pieces, so that a finished widget is handed to
// its parent without copying it again: the translation stays linear in the
// depth of the description.
struct Piece {
    // Owned by the piece: whoever frees the piece frees the string with it.
    GString *text;
    Piece *next;
};

// Head and tail are either both null or both set. All zeros is therefore a valid empty list, which
// is what a freshly pushed frame relies on.
struct Pieces {
    Piece *head, *tail;
};

// Takes over `text`; the caller must not free it or go on using it after the list may have been
// freed.
void AppendPiece(Pieces *to, GString *text)
{
    Piece *piece = g_new(Piece, 1);
    piece->text = text;
    piece->next = NULL;
    if (to->tail != NULL)
        to->tail->next = piece;
    else
        to->head = piece;
    to->tail = piece;
}

// Moves all of `from` to the end of `to`.
void MovePieces(Pieces *to, Pieces *from)
{
    // Without this return an empty `from` would set the tail of a filled `to` to null, and the
    // next append would then overwrite the head and lose the pieces already there.
    if (from->head == NULL)
        return;
    if (to->tail != NULL)
        to->tail->next = from->head;
    else
        to->head = from->head;
    to->tail = from->tail;
    // The source must end up empty: its frame is freed soon after the move, and would otherwise
    // free pieces that now belong to the destination.
    from->head = from->tail = NULL;
}

// Leaves a valid empty list behind, so the list can be filled again or freed a second time without
// harm. The next pointer is read before its piece is released.
void FreePieces(Pieces *pieces)
{
    for (Piece *piece = pieces->head; piece != NULL;) {
        Piece *next = piece->next;
        g_string_free(piece->text, TRUE);
        g_free(piece);
        piece = next;
    }
    pieces->head = pieces->tail = NULL;
}

// One open element. A widget collects its parts apart, because GtkBuilder
// wants an object's properties before its children, and a child's packing
// (which may make it a notebook tab) before its object is written.
struct Frame {
    // Selects which of the groups below are in use. Fields of the other groups stay zero, and
    // FreeFrame depends on that.
    Kind kind;
    // Widget.
    GType type;
    // A counted reference, held for as long as the widget is open. The property specifications
    // found through it are borrowed by the property frames above, which are popped before this
    // one.
    GObjectClass *klass;
    gchar *id;
    // True when the widget stands for a child its parent creates itself. Such an object already
    // exists at load, so construct-only properties are refused for it.
    bool internal;
    GString *properties, *signals, *relations, *accessible;
    Pieces children;
    // Child.
    gchar *internalChild;
    // The child's finished widget, already translated. It waits here until the child's packing has
    // been read, because the opening tag written before it may need the tab mark.
    Pieces object;
    GString *packing;
    bool hasWidget, hasPacking, tab;
    // Property and AtkProperty.
    gchar *name; // canonical
    // Null in two cases: a notebook's tab mark, which is no real property, and a dropped property
    // that the running toolkit's class lacks.
    GParamSpec *pspec;
    bool translatable;
    gchar *comments;
    GString *value;
};

// A reference to a widget (a mnemonic widget, a relation's target), which
// may be described later: written as a mark, kMark then its index and
// kMarkEnd, and at the end replaced by its text, or by nothing when the
// description has no such widget (as libglade leaves it unset).
const char kMark = '\x01';
const char kMarkEnd = '\x02';

struct Reference {
    gchar *text;   // what the translation says when the widget is there
    gchar *target; // its id; null for a group, written when any mark in its text is
    GType type;    // what the widget must be, or G_TYPE_INVALID
    gchar *widget, *property; // where, for the error
    int line, column;
};

void FreeReference(gpointer data)
{
    Reference *reference = static_cast<Reference *>(data);
    g_free(reference->text);
    g_free(reference->target);
    g_free(reference->widget);
    g_free(reference->property);
    g_free(reference);
}

struct Translation {
    GtkBuilder *builder;
    GHashTable *ids;         // id -> class name, of every widget read so far
    GHashTable *accessibles; // the ids given to accessible objects
    GPtrArray *references;   // Reference *, resolved once all is read
    GPtrArray *stack;
    Pieces out;
    bool rootSeen; // GLib's parser takes more than one root element
    guint dialogs; // open widgets that are dialogs
    const MarkupHandler *check; // the description's check, told each element first, or null
    void *checkData;
    GMarkupParseContext *context;
};

// Writes a mark for a reference to `target` to `out`.
void AppendReference(Translation *t, GString *out, GString *text, const gchar *target, GType type,
                     const gchar *widget, const gchar *property)
{
    Reference *reference = g_new0(Reference, 1);
    reference->text = g_string_free(text, FALSE);
    reference->target = g_strdup(target);
    reference->type = type;
    reference->widget = g_strdup(widget);
    reference->property = g_strdup(property);
    g_markup_parse_context_get_position(t->context, &reference->line, &reference->column);
    g_string_append_printf(out, "%c%u%c", kMark, t->references->len, kMarkEnd);
    g_ptr_array_add(t->references, reference);
}

// Counts from the innermost frame: with three frames open, depth 0 is the last pushed, depth 2 the
// first, and depth 3 gives null. The stack owns the result, which is valid until that frame is
// popped.
Frame *Top(const Translation *t, guint depth = 0)
{
    if (t->stack->len <= depth)
        return NULL;
    return static_cast<Frame *>(g_ptr_array_index(t->stack, t->stack->len - 1 - depth));
}

void FreeString(GString *s)
{
    if (s != NULL)
        g_string_free(s, TRUE);
}

// Given to the stack as its free function, so it runs both when an element closes and when a
// failed parse leaves frames open. It must cope with a frame of any kind, whose unused members are
// null.
void FreeFrame(gpointer data)
{
    Frame *f = static_cast<Frame *>(data);
    if (f->klass != NULL)
        g_type_class_unref(f->klass);
    g_free(f->id);
    g_free(f->internalChild);
    g_free(f->name);
    g_free(f->comments);
    FreeString(f->properties);
    FreeString(f->signals);
    FreeString(f->relations);
    FreeString(f->accessible);
    FreePieces(&f->children);
    FreePieces(&f->object);
    FreeString(f->packing);
    FreeString(f->value);
    g_free(f);
}

Frame *Push(Translation *t, Kind kind)
{
    // Zeroed memory gives null pointers, false flags and empty lists. The array stores pointers,
    // so frames do not move when it grows, and a pointer to a parent frame stays good after a
    // push.
    Frame *f = g_new0(Frame, 1);
    f->kind = kind;
    g_ptr_array_add(t->stack, f);
    return f;
}

// Takes `message`; Place() adds the line and character.
void Fail(GError **error, GMarkupError code, gchar *message)
{
    g_set_error_literal(error, G_MARKUP_ERROR, code, message);
    g_free(message);
}

// The place in the description, before an error set by a callback (the
// parser's own errors carry it already).
void Place(GMarkupParseContext *context, GError **error)
{
    // Runs after every callback, so the usual case is that there is no error and nothing to add.
    if (error == NULL || *error == NULL)
        return;
    int line = 0, column = 0;
    g_markup_parse_context_get_position(context, &line, &column);
    // On a line break the parser already counts the next line, though the
    // tag just read ends before it.
    if (column == 1 && line > 1)
        g_prefix_error(error, "line %d: ", line - 1);
    else
        g_prefix_error(error, "line %d, char %d: ", line, column);
}

// GObject names are the same with '-' or '_'; GtkBuilder's own files use '-'.
gchar *Canonical(const gchar *name)
{
    // Works on a copy, as the parser's attribute strings are not ours to change; the caller frees
    // the result. "has_separator" becomes "has-separator".
    gchar *canonical = g_strdup(name);
    for (gchar *c = canonical; *c != '\0'; ++c) {
        if (*c == '_')
            *c = '-';
    }
    return canonical;
}

void AppendEscaped(GString *out, const gchar *text)
{
    // The parser has already resolved entities, so an ampersand arrives here as a bare character.
    // Written back unescaped it would break the markup that GtkBuilder parses next.
    gchar *escaped = g_markup_escape_text(text, -1);
    g_string_append(out, escaped);
    g_free(escaped);
}

void AppendAttribute(GString *out, const char *name, const gchar *value)
{
    // Only the value is escaped. The attribute name goes out as given, so it must be a literal
    // that needs no escaping.
    g_string_append_printf(out, " %s=\"", name);
    AppendEscaped(out, value);
    g_string_append_c(out, '"');
}

GType ReferencedType(const Translation *t, const gchar *id)
{
    // The table covers the whole description, so a widget described further on is found as well.
    // An unknown id and an unknown class both give G_TYPE_INVALID, and callers treat them alike.
    const gchar *className = static_cast<const gchar *>(g_hash_table_lookup(t->ids, id));
    return className == NULL ? G_TYPE_INVALID : gtk_builder_get_type_from_name(t->builder, className);
}

// Whether every reference names a widget of its kind; null when it does,
// else the first that does not, with its place.
bool ReferencesHold(const Translation *t, GError **error)
{
    for (guint i = 0; i < t->references->len; ++i) {
        const Reference *reference = static_cast<const Reference *>(g_ptr_array_index(t->references, i));
        const GType target = reference->target != NULL ? ReferencedType(t, reference->target) : G_TYPE_INVALID;
        if (target == G_TYPE_INVALID || reference->type == G_TYPE_INVALID || g_type_is_a(target, reference->type))
            continue;
        g_set_error(error, G_MARKUP_ERROR, G_MARKUP_ERROR_INVALID_CONTENT,
                    "line %d, char %d: widget \"%s\": property \"%s\": \"%s\" is no %s", reference->line,
                    reference->column, reference->widget, reference->property, reference->target,
                    g_type_name(reference->type));
        return false;
    }
    return true;
}

// Appends to `out` the text at *s up to the next mark (or `end`), and
// returns that mark's reference, *s past it; null at the end.
const Reference *NextMark(const Translation *t, const char **s, const char *end, GString *out)
{
    const char *mark = static_cast<const char *>(memchr(*s, kMark, static_cast<size_t>(end - *s)));
    if (mark == NULL) {
        g_string_append_len(out, *s, end - *s);
        *s = end;
        return NULL;
    }
    g_string_append_len(out, *s, mark - *s);
    char *after = NULL;
    const unsigned long index = strtoul(mark + 1, &after, 10);
    *s = after + 1; // past kMarkEnd
    return static_cast<const Reference *>(g_ptr_array_index(t->references, index));
}

bool IsThere(const Translation *t, const Reference *reference)
{
    return reference->target != NULL && ReferencedType(t, reference->target) != G_TYPE_INVALID;
}

// Appends `text` to `whole`, each mark replaced by its reference's text, or
// by nothing when the widget is not there. A group's text holds marks of
// plain references, and is written only when one of them is there.
void AppendResolved(const Translation *t, GString *whole, const char *text, size_t length)
{
    const char *s = text;
    const char *end = text + length;
    while (s < end) {
        const Reference *reference = NextMark(t, &s, end, whole);
        if (reference == NULL)
            break;
        if (reference->target != NULL) {
            if (IsThere(t, reference))
                g_string_append(whole, reference->text);
            continue;
        }
        GString *group = g_string_new(NULL);
        bool any = false;
        const char *g = reference->text;
        const char *groupEnd = g + strlen(g);
        while (g < groupEnd) {
            const Reference *inner = NextMark(t, &g, groupEnd, group);
            if (inner != NULL && IsThere(t, inner)) {
                g_string_append(group, inner->text);
                any = true;
            }
        }
        if (any)
            g_string_append_len(whole, group->str, static_cast<gssize>(group->len));
        g_string_free(group, TRUE);
    }
}

// The settings of the libglade format that the running toolkit's classes no
// longer have, or have deprecated (GTK 3 warns when one is set): left out
// of the translation. A property GTK 3 lacks goes with its value unread, as
// GTK 3 does what it asked for by itself or not at all; a deprecated one
// only with its default value, which leaving it out keeps. Each row: the
// class (and its subclasses), the property's canonical name, and the first
// GTK major version without it.
struct DroppedProperty {
    const char *className;
    const char *property;
    guint since;
};

const DroppedProperty kDroppedProperties[] = {
    {"GtkDialog", "has-separator", 3}, // GTK 3 draws no separator above the buttons
    {"GtkButton", "use-stock", 3},     // GTK 3 deprecates stock items
};

bool IsDropped(GType type, const gchar *canonical)
{
    for (const DroppedProperty &row : kDroppedProperties) {
        // Zero while no class of that name is registered. The widget's own class was referenced
        // before its properties are read, so its ancestors are registered, and an unregistered row
        // cannot apply to it.
        const GType owner = g_type_from_name(row.className);
        // cppcheck-suppress useStlAlgorithm
        if (gtk_major_version >= row.since && owner != 0 && g_type_is_a(type, owner) &&
            strcmp(canonical, row.property) == 0)
            return true;
    }
    return false;
}

// A deprecated property is left out only when it keeps its default: any
// other value would be lost.
void EndDropped(const Translation *t, const Frame *f, GError **error)
{
    // The class has no such property, so there is neither a type to convert the value to nor a
    // default to compare it with.
    if (f->pspec == NULL)
        return;
    GValue parsed = G_VALUE_INIT, fallback = G_VALUE_INIT;
    const bool ok = gtk_builder_value_from_string(t->builder, f->pspec, f->value->str, &parsed, NULL) != FALSE;
    g_value_init(&fallback, G_PARAM_SPEC_VALUE_TYPE(f->pspec));
    g_param_value_set_default(f->pspec, &fallback);
    // The order matters: `parsed` may be compared only after a successful conversion. Under GTK 3
    // a button's use-stock of "False" equals the default and is left out, while "True" ends the
    // translation with an error.
    if (!ok || g_param_values_cmp(f->pspec, &parsed, &fallback) != 0)
        Fail(error, G_MARKUP_ERROR_INVALID_CONTENT,
             g_strdup_printf("widget \"%s\": property \"%s\" is deprecated here; only its default is translated",
                             Top(t, 1)->id, f->name));
    // After a failed conversion `parsed` holds no value to release, whereas `fallback` was
    // initialised in either case.
    if (ok)
        g_value_unset(&parsed);
    g_value_unset(&fallback);
}

// Accepts whole words in either case: "Yes" gives true, while "on" or a word with a space around
// it is no match. Without a match it returns false and leaves `*value` as it was.
bool ParseBoolean(const gchar *text, bool *value)
{
    static const char *const kTrue[] = {"yes", "true", "y", "t", "1"};
    static const char *const kFalse[] = {"no", "false", "n", "f", "0"};
    // A loop that answers as soon as a word matches reads more plainly than
    // std::any_of with a lambda that writes the answer.
    for (const char *word : kTrue) {
        // cppcheck-suppress useStlAlgorithm
        if (g_ascii_strcasecmp(text, word) == 0) {
            *value = true;
            return true;
        }
    }
    for (const char *word : kFalse) {
        // cppcheck-suppress useStlAlgorithm
        if (g_ascii_strcasecmp(text, word) == 0) {
            *value = false;
            return true;
        }
    }
    return false;
}

// ---- Elements -------------------------------------------------------------

void StartInterface(Translation *t, const gchar *element, const gchar **names, const gchar **values, GError **error)
{
    // The stack is empty both before the root opens and after it closes; this flag is what tells
    // the two apart. With it a second root is refused even if it has the right name.
    if (t->rootSeen) {
        Fail(error, G_MARKUP_ERROR_INVALID_CONTENT,
             g_strdup_printf("<%s> after the end of <glade-interface>", element));
        return;
    }
    t->rootSeen = true;
    if (strcmp(element, "glade-interface") != 0) {
        Fail(error, G_MARKUP_ERROR_UNKNOWN_ELEMENT,
             g_strdup_printf("the description must begin with <glade-interface>, not <%s>", element));
        return;
    }
    const gchar *xmlns = NULL;
    // An attribute that is not in the list is an error too, and the collecting function sets it.
    // That is why this and the similar returns in the other start handlers report nothing
    // themselves.
    if (!g_markup_collect_attributes(element, names, values, error, kOptionalString, "xmlns", &xmlns,
                                     G_MARKUP_COLLECT_INVALID))
        return;
    if (xmlns != NULL && strcmp(xmlns, kGladeNamespace) != 0) {
        Fail(error, G_MARKUP_ERROR_INVALID_CONTENT, g_strdup_printf("unknown name space \"%s\"", xmlns));
        return;
    }
    Push(t, Kind::Interface);
}

void StartWidget(Translation *t, const gchar *element, const gchar **names, const gchar **values, GError **error)
{
    const gchar *className = NULL, *id = NULL;
    if (!g_markup_collect_attributes(element, names, values, error, G_MARKUP_COLLECT_STRING, "class", &className,
                                     G_MARKUP_COLLECT_STRING, "id", &id, G_MARKUP_COLLECT_INVALID))
        return;
    Frame *parent = Top(t);
    if (parent->kind == Kind::Child) {
        if (parent->hasWidget || parent->hasPacking) {
            Fail(error, G_MARKUP_ERROR_INVALID_CONTENT,
                 g_strdup_printf("a <child> holds one <widget>, before its <packing>"));
            return;
        }
        parent->hasWidget = true;
    }
    if (g_hash_table_contains(t->ids, id)) {
        Fail(error, G_MARKUP_ERROR_INVALID_CONTENT, g_strdup_printf("widget id \"%s\" is used twice", id));
        return;
    }
    if (g_hash_table_contains(t->accessibles, id)) {
        Fail(error, G_MARKUP_ERROR_INVALID_CONTENT, g_strdup_printf("widget id \"%s\" is taken by the translation", id));
        return;
    }
    const GType type = gtk_builder_get_type_from_name(t->builder, className);
    if (type == G_TYPE_INVALID || !g_type_is_a(type, GTK_TYPE_WIDGET) || G_TYPE_IS_ABSTRACT(type)) {
        Fail(error, G_MARKUP_ERROR_INVALID_CONTENT,
             g_strdup_printf("widget \"%s\": unknown widget class %s", id, className));
        return;
    }
    g_hash_table_insert(t->ids, g_strdup(id), g_strdup(className));
    Frame *f = Push(t, Kind::Widget);
    f->type = type;
    f->klass = static_cast<GObjectClass *>(g_type_class_ref(type));
    f->id = g_strdup(id);
    f->internal = parent->kind == Kind::Child && parent->internalChild != NULL;
    if (g_type_is_a(type, GTK_TYPE_DIALOG))
        ++t->dialogs;
    f->properties = g_string_new(NULL);
    f->signals = g_string_new(NULL);
    f->relations = g_string_new(NULL);
    f->accessible = g_string_new(NULL);
}

// The internal children the description names: a dialog's box and its
// button row (which libglade places inside the box), below a dialog. Another
// one is refused here: GtkBuilder refuses it too, but GTK 2.24.33 (Debian
// 13) then leaks its parser's state.
bool KnownInternalChild(const Translation *t, const gchar *name)
{
    if (strcmp(name, "vbox") != 0 && strcmp(name, "action_area") != 0)
        return false;
    // Any open dialog will do, not just the direct parent: the button row is described inside the
    // box, whose own parent is the dialog, and the count is still 1 there.
    return t->dialogs > 0;
}

void StartChild(Translation *t, const gchar *element, const gchar **names, const gchar **values, GError **error)
{
    const gchar *internalChild = NULL;
    if (!g_markup_collect_attributes(element, names, values, error, kOptionalString, "internal-child", &internalChild,
                                     G_MARKUP_COLLECT_INVALID))
        return;
    const Frame *widget = Top(t);
    // Only an ordinary child needs a container as its parent; an internal one is judged by its
    // name and the open dialogs below.
    if (internalChild == NULL && !g_type_is_a(widget->type, GTK_TYPE_CONTAINER)) {
        Fail(error, G_MARKUP_ERROR_INVALID_CONTENT,
             g_strdup_printf("widget \"%s\" (%s) cannot hold children", widget->id, g_type_name(widget->type)));
        return;
    }
    if (internalChild != NULL && !KnownInternalChild(t, internalChild)) {
        Fail(error, G_MARKUP_ERROR_INVALID_CONTENT,
             g_strdup_printf("widget \"%s\" (%s) has no internal child \"%s\"", widget->id,
                             g_type_name(widget->type), internalChild));
        return;
    }
    Frame *f = Push(t, Kind::Child);
    f->internalChild = g_strdup(internalChild);
    f->packing = g_string_new(NULL);
}

void StartPacking(Translation *t, const gchar *element, const gchar **names, const gchar **values, GError **error)
{
    // With no attributes allowed, the end marker takes the place of the first type, and the null
    // fills the name parameter that the function's signature still requires.
    if (!g_markup_collect_attributes(element, names, values, error, G_MARKUP_COLLECT_INVALID, NULL))
        return;
    Frame *child = Top(t);
    // The widget must come first, and a second packing is refused, so the packing collected in the
    // child's frame comes from one element.
    if (!child->hasWidget || child->hasPacking) {
        Fail(error, G_MARKUP_ERROR_INVALID_CONTENT, g_strdup_printf("one <packing> after the child's <widget>"));
        return;
    }
    child->hasPacking = true;
    Push(t, Kind::Packing);
}

// The property of a widget, a packing property (of the widget's parent), or
// a property of the widget's accessible object.
void StartProperty(Translation *t, const gchar *element, const gchar **names, const gchar **values, Kind kind,
                   GError **error)
{
    const gchar *name = NULL, *comments = NULL;
    gboolean translatable = FALSE, hasContext = FALSE;
    if (!g_markup_collect_attributes(element, names, values, error, G_MARKUP_COLLECT_STRING, "name", &name,
                                     kOptionalBoolean, "translatable", &translatable, kOptionalBoolean, "context",
                                     &hasContext, kOptionalString, "comments", &comments, G_MARKUP_COLLECT_INVALID))
        return;
    // Only a true value is refused; context="no" asks for nothing and passes.
    if (hasContext) {
        Fail(error, G_MARKUP_ERROR_UNKNOWN_ATTRIBUTE,
             g_strdup_printf("property \"%s\": context=\"yes\" is not translated", name));
        return;
    }

    GParamSpec *pspec = NULL;
    gchar *canonical = NULL;
    if (kind == Kind::Property) {
        const Frame *widget = Top(t);
        canonical = Canonical(name);
        pspec = g_object_class_find_property(widget->klass, canonical);
        // A row in the table is not enough: a property that the class still has and does not mark
        // as deprecated is translated like any other.
        if ((pspec == NULL || (pspec->flags & G_PARAM_DEPRECATED) != 0) && IsDropped(widget->type, canonical)) {
            Frame *f = Push(t, Kind::Dropped);
            // The frame takes over the canonical name here and frees it when popped; the error
            // paths below have to free it themselves.
            f->name = canonical;
            f->pspec = pspec;
            f->value = g_string_new(NULL);
            return;
        }
        if (pspec == NULL) {
            Fail(error, G_MARKUP_ERROR_INVALID_CONTENT,
                 g_strdup_printf("widget \"%s\": %s has no property \"%s\"", widget->id, g_type_name(widget->type),
                                 name));
        } else if ((pspec->flags & G_PARAM_WRITABLE) == 0 ||
                   (widget->internal && (pspec->flags & G_PARAM_CONSTRUCT_ONLY) != 0)) {
            Fail(error, G_MARKUP_ERROR_INVALID_CONTENT,
                 g_strdup_printf("widget \"%s\": property \"%s\" cannot be set here", widget->id, name));
            // Leads to the shared exit below, which frees the name and pushes no frame.
            pspec = NULL;
        }
    } else if (kind == Kind::Packing) {
        // Packing: <packing> above <child> above the parent widget.
        const Frame *parent = Top(t, 2);
        // The property's own frame is not pushed yet, so the parent widget is two frames down here
        // but three down in EndProperty.
        canonical = Canonical(name);
        if (strcmp(canonical, "type") == 0 && g_type_is_a(parent->type, GTK_TYPE_NOTEBOOK)) {
            pspec = NULL; // libglade's own mark of a notebook tab, checked at its end
        } else {
            // Packing properties belong to the container, so they are looked up in the parent's
            // class and not in that of the packed widget.
            pspec = gtk_container_class_find_child_property(parent->klass, canonical);
            if (pspec == NULL || (pspec->flags & G_PARAM_WRITABLE) == 0) {
                Fail(error, G_MARKUP_ERROR_INVALID_CONTENT,
                     g_strdup_printf("a child of \"%s\": %s has no packing property \"%s\"", parent->id,
                                     g_type_name(parent->type), name));
                // Returns directly instead of using the shared exit: there a null specification
                // under the name "type" passes as the tab mark, so an unknown "type" in a
                // container other than a notebook would get through.
                g_free(canonical);
                return;
            }
        }
    } else {
        const Frame *widget = Top(t, 1);
        // The prefix is optional: "AtkObject::accessible_name" and "accessible_name" both end up
        // as "accessible-name".
        const gchar *plain = g_str_has_prefix(name, "AtkObject::") ? name + strlen("AtkObject::") : name;
        canonical = Canonical(plain);
        GObjectClass *atk = static_cast<GObjectClass *>(g_type_class_ref(ATK_TYPE_OBJECT));
        pspec = g_object_class_find_property(atk, canonical);
        g_type_class_unref(atk);
        // A property that holds an object is refused as well, so an accessible property never
        // reaches the reference lookup in EndProperty.
        if (pspec == NULL || (pspec->flags & G_PARAM_WRITABLE) == 0 || G_IS_PARAM_SPEC_OBJECT(pspec)) {
            Fail(error, G_MARKUP_ERROR_INVALID_CONTENT,
                 g_strdup_printf("widget \"%s\": unknown accessible property \"%s\"", widget->id, name));
            pspec = NULL;
        }
    }
    // From here on a null specification means one thing only, the tab mark of a notebook page.
    if (pspec == NULL && !(kind == Kind::Packing && strcmp(canonical, "type") == 0)) {
        g_free(canonical);
        return;
    }
    // A packing property is stored as Property; the Packing frame directly below it keeps the
    // difference.
    Frame *f = Push(t, kind == Kind::AtkProperty ? Kind::AtkProperty : Kind::Property);
    f->name = canonical;
    f->pspec = pspec;
    f->translatable = translatable != FALSE;
    f->comments = g_strdup(comments);
    f->value = g_string_new(NULL);
}

void StartSignal(Translation *t, const gchar *element, const gchar **names, const gchar **values, GError **error)
{
    // `after` is taken as text so that a bad value can be reported with its widget and signal. The
    // modification time is collected only so that its presence is no error; its value is not used.
    const gchar *name = NULL, *handler = NULL, *after = NULL, *lastModification = NULL;
    if (!g_markup_collect_attributes(element, names, values, error, G_MARKUP_COLLECT_STRING, "name", &name,
                                     G_MARKUP_COLLECT_STRING, "handler", &handler, kOptionalString, "after", &after,
                                     kOptionalString, "last_modification_time", &lastModification,
                                     G_MARKUP_COLLECT_INVALID))
        return;
    Frame *widget = Top(t);
    gchar *canonical = Canonical(name);
    guint id = 0;
    GQuark detail = 0;
    bool isAfter = false;
    // Checks the name against the widget's type, including inherited signals. The canonical form
    // is used, so "delete_event" is looked up and written as "delete-event"; a detail after "::"
    // is accepted where the signal allows one.
    if (!g_signal_parse_name(canonical, widget->type, &id, &detail, TRUE)) {
        Fail(error, G_MARKUP_ERROR_INVALID_CONTENT,
             g_strdup_printf("widget \"%s\": %s has no signal \"%s\"", widget->id, g_type_name(widget->type), name));
    } else if (handler[0] == '\0') {
        Fail(error, G_MARKUP_ERROR_INVALID_CONTENT,
             g_strdup_printf("widget \"%s\": signal \"%s\" without a handler", widget->id, name));
    } else if (after != NULL && !ParseBoolean(after, &isAfter)) {
        Fail(error, G_MARKUP_ERROR_INVALID_CONTENT,
             g_strdup_printf("widget \"%s\": signal \"%s\": after=\"%s\"", widget->id, name, after));
    } else {
        // Written at the opening tag, since all the data is in the attributes. Appending keeps the
        // signals in the order of the description.
        g_string_append(widget->signals, "<signal");
        AppendAttribute(widget->signals, "name", canonical);
        AppendAttribute(widget->signals, "handler", handler);
        if (isAfter)
            AppendAttribute(widget->signals, "after", "yes");
        g_string_append(widget->signals, "/>");
        // The frame carries no data, but the closing tag pops one in any case; without it the
        // widget's frame would be popped instead.
        Push(t, Kind::Signal);
    }
    g_free(canonical);
}

void StartRelation(Translation *t, const gchar *element, const gchar **names, const gchar **values, GError **error)
{
    const gchar *target = NULL, *type = NULL;
    if (!g_markup_collect_attributes(element, names, values, error, G_MARKUP_COLLECT_STRING, "target", &target,
                                     G_MARKUP_COLLECT_STRING, "type", &type, G_MARKUP_COLLECT_INVALID))
        return;
    Frame *widget = Top(t, 1);
    const AtkRelationType relation = atk_relation_type_for_name(type);
    if (relation == ATK_RELATION_NULL) {
        Fail(error, G_MARKUP_ERROR_INVALID_CONTENT,
             g_strdup_printf("widget \"%s\": unknown relation type \"%s\"", widget->id, type));
        return;
    }
    // GtkBuilder adds a widget's relations last first: written in reverse,
    // the targets come in the description's order, as with libglade.
    GString *markup = g_string_new("<relation");
    AppendAttribute(markup, "target", target);
    AppendAttribute(markup, "type", atk_relation_type_get_name(relation));
    g_string_append(markup, "/>");
    GString *mark = g_string_new(NULL);
    AppendReference(t, mark, markup, target, G_TYPE_INVALID, widget->id, type);
    g_string_prepend(widget->relations, mark->str);
    g_string_free(mark, TRUE);
    Push(t, Kind::AtkRelation);
}

void Start(const gchar *element, const gchar **names, const gchar **values, gpointer data, GError **error)
{
    Translation *t = static_cast<Translation *>(data);
    const Frame *top = Top(t);
    // Every element open holds a frame. libglade (libxml2) stops at the
    // same depth, and GtkBuilder would build any depth until the stack ends.
    if (t->stack->len >= kMaxDescriptionDepth) {
        Fail(error, G_MARKUP_ERROR_INVALID_CONTENT,
             g_strdup_printf("more than %u nested elements", kMaxDescriptionDepth));
        return;
    }
    if (top == NULL) {
        StartInterface(t, element, names, values, error);
        return;
    }
    // The same element name can mean different things: "property" sets the widget itself directly
    // below a widget, and its place in the container below a packing. Frames of properties,
    // signals and relations match no branch, so an element nested in one is refused.
    const Kind kind = top->kind;
    if ((kind == Kind::Interface || kind == Kind::Child) && strcmp(element, "widget") == 0)
        StartWidget(t, element, names, values, error);
    else if (kind == Kind::Widget && strcmp(element, "property") == 0)
        StartProperty(t, element, names, values, Kind::Property, error);
    else if (kind == Kind::Widget && strcmp(element, "signal") == 0)
        StartSignal(t, element, names, values, error);
    else if (kind == Kind::Widget && strcmp(element, "child") == 0)
        StartChild(t, element, names, values, error);
    else if (kind == Kind::Widget && strcmp(element, "accessibility") == 0) {
        if (g_markup_collect_attributes(element, names, values, error, G_MARKUP_COLLECT_INVALID, NULL))
            Push(t, Kind::Accessibility);
    } else if (kind == Kind::Child && strcmp(element, "packing") == 0)
        StartPacking(t, element, names, values, error);
    else if (kind == Kind::Packing && strcmp(element, "property") == 0)
        StartProperty(t, element, names, values, Kind::Packing, error);
    else if (kind == Kind::Accessibility && strcmp(element, "atkproperty") == 0)
        StartProperty(t, element, names, values, Kind::AtkProperty, error);
    else if (kind == Kind::Accessibility && strcmp(element, "atkrelation") == 0)
        StartRelation(t, element, names, values, error);
    else
        Fail(error, G_MARKUP_ERROR_UNKNOWN_ELEMENT, g_strdup_printf("element <%s> is not translated here", element));
}

// A property's value, checked as GtkBuilder will read it.
void EndProperty(Translation *t, Frame *f, GError **error)
{
    // Above a property: its widget; a packing, its child and the parent
    // widget; an accessibility and its widget.
    const Frame *holder = Top(t, 1);
    const bool packing = holder->kind == Kind::Packing;
    Frame *child = packing ? Top(t, 2) : NULL;
    Frame *widget = packing ? Top(t, 3) : (holder->kind == Kind::Accessibility ? Top(t, 2) : Top(t, 1));
    if (widget == NULL || (packing && child == NULL))
        return;
    const gchar *value = f->value->str;

    if (packing && f->pspec == NULL) { // libglade's notebook tab mark
        if (strcmp(value, "tab") != 0) {
            Fail(error, G_MARKUP_ERROR_INVALID_CONTENT,
                 g_strdup_printf("a child of \"%s\": packing type \"%s\" is not translated", widget->id, value));
            return;
        }
        child->tab = true;
        return;
    }
    GString *out = packing ? child->packing : (f->kind == Kind::AtkProperty ? widget->accessible : widget->properties);

    if (G_IS_PARAM_SPEC_OBJECT(f->pspec)) {
        if (packing) {
            Fail(error, G_MARKUP_ERROR_INVALID_CONTENT,
                 g_strdup_printf("packing property \"%s\" is not translated", f->name));
            return;
        }
        // Checked and written once every widget is known.
        GString *text = g_string_new("<property");
        AppendAttribute(text, "name", f->name);
        g_string_append_c(text, '>');
        AppendEscaped(text, value);
        g_string_append(text, "</property>");
        AppendReference(t, out, text, value, G_PARAM_SPEC_VALUE_TYPE(f->pspec), widget->id, f->name);
        return;
    } else {
        GValue parsed = G_VALUE_INIT;
        GError *bad = NULL;
        if (!gtk_builder_value_from_string(t->builder, f->pspec, value, &parsed, &bad)) {
            Fail(error, G_MARKUP_ERROR_INVALID_CONTENT,
                 g_strdup_printf("widget \"%s\": property \"%s\": %s", widget->id, f->name,
                                 bad != NULL ? bad->message : "invalid value"));
            g_clear_error(&bad);
            return;
        }
        g_value_unset(&parsed);
    }
    g_string_append(out, "<property");
    AppendAttribute(out, "name", f->name);
    if (f->translatable)
        AppendAttribute(out, "translatable", "yes");
    if (f->comments != NULL)
        AppendAttribute(out, "comments", f->comments);
    g_string_append_c(out, '>');
    AppendEscaped(out, value);
    g_string_append(out, "</property>");
}

void EndWidget(Translation *t, Frame *f, GError **error)
{
    if (g_type_is_a(f->type, GTK_TYPE_DIALOG))
        --t->dialogs;
    GString *object = g_string_new("<object");
    AppendAttribute(object, "class", g_type_name(f->type));
    AppendAttribute(object, "id", f->id);
    g_string_append_c(object, '>');
    g_string_append_len(object, f->properties->str, static_cast<gssize>(f->properties->len));
    g_string_append_len(object, f->signals->str, static_cast<gssize>(f->signals->len));
    if (f->relations->len > 0) { // written only when one of the targets is there
        GString *group = g_string_new(NULL);
        g_string_printf(group, "<accessibility>%s</accessibility>", f->relations->str);
        AppendReference(t, object, group, NULL, G_TYPE_INVALID, f->id, "accessibility");
    }
    if (f->accessible->len > 0) {
        gchar *id = g_strconcat(kAccessiblePrefix, f->id, NULL);
        if (g_hash_table_contains(t->ids, id))
            Fail(error, G_MARKUP_ERROR_INVALID_CONTENT,
                 g_strdup_printf("widget id \"%s\" is taken by the translation", id));
        // The table keeps the copy and frees it with itself; cppcheck 2.17
        // does not know that g_hash_table_add takes it.
        // cppcheck-suppress leakNoVarFunctionCall
        g_hash_table_add(t->accessibles, g_strdup(id));
        g_string_append(object, "<child internal-child=\"accessible\"><object class=\"AtkObject\"");
        AppendAttribute(object, "id", id);
        g_string_append_printf(object, ">%s</object></child>", f->accessible->str);
        g_free(id);
    }
    Frame *parent = Top(t, 1);
    Pieces *to = parent->kind == Kind::Child ? &parent->object : &t->out;
    AppendPiece(to, object);
    MovePieces(to, &f->children);
    AppendPiece(to, g_string_new("</object>"));
}

void EndChild(const Translation *t, Frame *f, GError **error)
{
    Frame *parent = Top(t, 1);
    // Needed before anything is written, since a child element without an object would otherwise
    // be produced.
    if (!f->hasWidget) {
        Fail(error, G_MARKUP_ERROR_INVALID_CONTENT,
             g_strdup_printf("a <child> of \"%s\" without a <widget>", parent->id));
        return;
    }
    // The tab mark excludes packing properties and an internal child, whichever of them was read
    // first; that can be judged only now that the whole child is known.
    if (f->tab && (f->packing->len > 0 || f->internalChild != NULL)) {
        Fail(error, G_MARKUP_ERROR_INVALID_CONTENT,
             g_strdup_printf("a tab of \"%s\" with packing of its own", parent->id));
        return;
    }
    GString *open = g_string_new("<child");
    if (f->internalChild != NULL)
        AppendAttribute(open, "internal-child", f->internalChild);
    if (f->tab)
        AppendAttribute(open, "type", "tab");
    g_string_append_c(open, '>');
    // The finished child goes to the end of the parent's list, so siblings keep their order, which
    // decides how many containers arrange them.
    AppendPiece(&parent->children, open);
    MovePieces(&parent->children, &f->object);
    GString *close = g_string_new(NULL);
    // libglade leaves an internal child as its parent packed it: the packing
    // is checked but not applied.
    if (f->packing->len > 0 && f->internalChild == NULL)
        g_string_append_printf(close, "<packing>%s</packing>", f->packing->str);
    g_string_append(close, "</child>");
    AppendPiece(&parent->children, close);
}

void End(gpointer data, GError **error)
{
    Translation *t = static_cast<Translation *>(data);
    // Not null, because the parser reports a closing tag only for an element whose start handler
    // succeeded, and each of those pushed a frame.
    Frame *f = Top(t);
    switch (f->kind) {
    case Kind::Widget:
        EndWidget(t, f, error);
        break;
    case Kind::Child:
        EndChild(t, f, error);
        break;
    case Kind::Property:
    case Kind::AtkProperty:
        EndProperty(t, f, error);
        break;
    case Kind::Packing:
        // A tab mark leaves the packing text empty, so the flag must be tested too, or a packing
        // holding nothing but the mark would be taken for an empty one.
        if (!Top(t, 1)->tab && Top(t, 1)->packing->len == 0) {
            // <packing> must hold at least one property.
            Fail(error, G_MARKUP_ERROR_INVALID_CONTENT, g_strdup_printf("an empty <packing>"));
        }
        break;
    case Kind::Dropped:
        EndDropped(t, f, error);
        break;
    case Kind::Interface:
    case Kind::Signal:
    case Kind::Accessibility:
    case Kind::AtkRelation:
        break;
    }
    // Pops and frees the frame, so it has to come after the handler, and `f` must not be used past
    // it. What the handler moved to another frame is no longer in its lists and survives.
    g_ptr_array_remove_index(t->stack, t->stack->len - 1);
}

void Text(const gchar *text, gsize length, gconstpointer data, GError **error)
{
    const Translation *t = static_cast<const Translation *>(data);
    Frame *f = Top(t);
    if (f != NULL && (f->kind == Kind::Property || f->kind == Kind::AtkProperty || f->kind == Kind::Dropped)) {
        // Appends instead of assigning, since the parser may deliver one value in several parts.
        // The text is not null-terminated, so the length has to be passed along.
        g_string_append_len(f->value, text, static_cast<gssize>(length));
        return;
    }
    // Indentation and line breaks between elements are let through; the first other character is
    // an error.
    for (gsize i = 0; i < length; ++i) {
        if (!g_ascii_isspace(text[i])) {
            Fail(error, G_MARKUP_ERROR_INVALID_CONTENT, g_strdup_printf("text outside a property"));
            return;
        }
    }
}

// The line as the check counts it: on a line break the parser already
// counts the next line, though the tag just read ends before it.
int CheckLine(GMarkupParseContext *context)
{
    int line = 0, column = 0;
    g_markup_parse_context_get_position(context, &line, &column);
    return column == 1 && line > 1 ? line - 1 : line;
}

// Stops the parse for the check, which has its reason already.
void Refused(GError **error)
{
    g_set_error_literal(error, G_MARKUP_ERROR, G_MARKUP_ERROR_INVALID_CONTENT, "refused by the check");
}

void OnStart(GMarkupParseContext *context, const gchar *element, const gchar **names, const gchar **values,
             gpointer data, GError **error)
{
    Translation *t = static_cast<Translation *>(data);
    if (t->check != NULL) {
        const GSList *stack = g_markup_parse_context_get_element_stack(context);
        const gchar *parent = stack->next != NULL ? static_cast<const gchar *>(stack->next->data) : "";
        if (!t->check->start(t->checkData, element, names, values, parent, CheckLine(context))) {
            Refused(error);
            return;
        }
    }
    Start(element, names, values, data, error);
    Place(context, error);
}

void OnEnd(GMarkupParseContext *context, const gchar *element, gpointer data, GError **error)
{
    Translation *t = static_cast<Translation *>(data);
    if (t->check != NULL && !t->check->end(t->checkData, element, CheckLine(context))) {
        Refused(error);
        return;
    }
    End(data, error);
    Place(context, error);
}

// GLib's GMarkupParser fixes the parameter types.
// cppcheck-suppress constParameterCallback
void OnText(GMarkupParseContext *context, const gchar *text, gsize length, gpointer data, GError **error)
{
    const Translation *t = static_cast<const Translation *>(data);
    if (t->check != NULL && !t->check->text(t->checkData, text, length, CheckLine(context))) {
        Refused(error);
        return;
    }
    Text(text, length, data, error);
    Place(context, error);
}

} // namespace

gchar *TranslateCheckedGladeToBuilder(GtkBuilder *builder, const gchar *text, gssize length,
                                      const MarkupHandler *check, void *checkData, int *stoppedAt, GError **error)
{
    const size_t size = length < 0 ? strlen(text) : static_cast<size_t>(length);
    if (size > kMaxDescriptionBytes) {
        Fail(error, G_MARKUP_ERROR_INVALID_CONTENT,
             g_strdup_printf("the description is larger than %zu bytes", kMaxDescriptionBytes));
        return NULL;
    }
    Translation t = {builder,
                     g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free),
                     g_hash_table_new_full(g_str_hash, g_str_equal, g_free, NULL),
                     g_ptr_array_new_with_free_func(FreeReference),
                     g_ptr_array_new_with_free_func(FreeFrame),
                     {NULL, NULL},
                     false,
                     0,
                     check,
                     checkData,
                     NULL};
    AppendPiece(&t.out, g_string_new("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<interface>"));

    const GMarkupParser translate = {OnStart, OnEnd, OnText, NULL, NULL};
    t.context = g_markup_parse_context_new(&translate, static_cast<GMarkupParseFlags>(0), &t, NULL);
    GError *refused = NULL;
    bool ok = g_markup_parse_context_parse(t.context, text, static_cast<gssize>(size), &refused) &&
              g_markup_parse_context_end_parse(t.context, &refused);
    if (stoppedAt != NULL)
        *stoppedAt = CheckLine(t.context);
    g_markup_parse_context_free(t.context);
    g_ptr_array_free(t.stack, TRUE);
    if (ok)
        ok = ReferencesHold(&t, &refused);
    if (!ok) {
        g_propagate_error(error, refused);
        FreePieces(&t.out);
    } else {
        AppendPiece(&t.out, g_string_new("</interface>\n"));
    }
    GString *whole = ok ? g_string_new(NULL) : NULL;
    for (const Piece *piece = t.out.head; ok && piece != NULL; piece = piece->next)
        AppendResolved(&t, whole, piece->text->str, piece->text->len);
    FreePieces(&t.out);
    g_ptr_array_free(t.references, TRUE);
    g_hash_table_destroy(t.accessibles);
    g_hash_table_destroy(t.ids);
    return whole != NULL ? g_string_free(whole, FALSE) : NULL;
}

gchar *TranslateGladeToBuilder(GtkBuilder *builder, const gchar *text, gssize length, GError **error)
{
    return TranslateCheckedGladeToBuilder(builder, text, length, NULL, NULL, NULL, error);
}
