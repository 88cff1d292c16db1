// The light reader of the description's XML (see descriptionscan.h): one
// walk over the text, decoding in place, with a fixed stack of open elements.
#include "descriptionscan.h"

#include <string.h>
#include <strings.h>

#include "descriptioncheck.h"

namespace
{

// The most attributes one element may have here; libglade's elements have
// at most five.
const int kMaxAttributes = 32;

struct Reader {
    char *text, *end;
    char *p;        // the next byte to read
    char *counted;  // lines are counted up to here
    int line;
    const MarkupHandler *handler;
    void *data;
    const char *open[kMaxDescriptionDepth + 1]; // the open elements' names, outermost first
    unsigned depth;
    bool rootSeen;
};

// Counts the lines up to `to`, which must not be before what was counted.
void CountTo(Reader *r, const char *to)
{
    for (; r->counted < to; ++r->counted) {
        if (*r->counted == '\n')
            ++r->line;
    }
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Name characters as XML has them, any character beyond ASCII included (the
// text is valid UTF-8 already).
bool IsNameStart(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

bool IsNameChar(unsigned char c)
{
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// A character XML allows in a document.
bool IsXmlChar(unsigned long c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Writes `c` as UTF-8 at `out`; returns the byte after it.
char *PutUtf8(char *out, unsigned long c)
{
    if (c < 0x80) {
        *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | (c >> 6));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (c >> 12));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (c >> 18));
        *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Decodes the reference at `in` (at its '&', before `end`) to `out`; null
// when it is not one of the predefined entities or a character reference.
// Sets *in past it and returns the byte after what was written.
char *PutReference(char **in, const char *end, char *out)
{
    static const struct {
        const char *name;
        char c;
    } kEntities[] = {{"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"quot;", '"'}, {"apos;", '\''}};
    const char *s = *in + 1;
    if (s < end && *s == '#') {
        ++s;
        const bool hex = s < end && *s == 'x';
        if (hex)
            ++s;
        unsigned long c = 0;
        const char *digits = s;
        for (; s < end && *s != ';'; ++s) {
            int digit = -1;
            if (*s >= '0' && *s <= '9')
                digit = *s - '0';
            else if (hex && *s >= 'a' && *s <= 'f')
                digit = *s - 'a' + 10;
            else if (hex && *s >= 'A' && *s <= 'F')
                digit = *s - 'A' + 10;
            if (digit < 0)
                return NULL;
            c = c * (hex ? 16 : 10) + static_cast<unsigned long>(digit);
            if (c > 0x10FFFF)
                return NULL;
        }
        if (s == digits || s >= end || !IsXmlChar(c))
            return NULL;
        *in = const_cast<char *>(s) + 1;
        return PutUtf8(out, c);
    }
    for (const auto &entity : kEntities) {
        const size_t n = strlen(entity.name);
        if (static_cast<size_t>(end - s) >= n && memcmp(s, entity.name, n) == 0) {
            *in = const_cast<char *>(s) + n;
            *out = entity.c;
            return out + 1;
        }
    }
    return NULL;
}

// Decodes [from, to) in place as character data: references, line ends
// made '\n', and in an attribute value each white space made a blank, as
// XML reads them. Returns the decoded end, or null when it holds what
// XML forbids there.
char *Decode(char *from, const char *to, bool attribute)
{
    char *out = from;
    for (char *in = from; in < to;) {
        const unsigned char c = static_cast<unsigned char>(*in);
        if (c == '&') {
            out = PutReference(&in, to, out);
            if (out == NULL)
                return NULL;
            continue;
        }
        if (c == '<' || (c < 0x20 && c != '\t' && c != '\n' && c != '\r'))
            return NULL;
        if (!attribute && c == ']' && to - in >= 3 && in[1] == ']' && in[2] == '>')
            return NULL;
        if (c == '\r') {
            *out++ = attribute ? ' ' : '\n';
            in += in + 1 < to && in[1] == '\n' ? 2 : 1;
            continue;
        }
        *out++ = attribute && (c == '\t' || c == '\n') ? ' ' : static_cast<char>(c);
        ++in;
    }
    return out;
}

// The end of a tag that began at `from`: its '>', quotes respected; null
// when there is none.
char *TagEnd(char *from, const char *end)
{
    char quote = '\0';
    for (char *s = from; s < end; ++s) {
        if (quote != '\0') {
            if (*s == quote)
                quote = '\0';
        } else if (*s == '"' || *s == '\'') {
            quote = *s;
        } else if (*s == '>') {
            return s;
        }
    }
    return NULL;
}

char *Find(char *from, const char *end, const char *what)
{
    const size_t n = strlen(what);
    for (char *s = from; s + n <= end; ++s) {
        if (memcmp(s, what, n) == 0)
            return s;
    }
    return NULL;
}

bool StartsWith(const char *from, const char *end, const char *what)
{
    const size_t n = strlen(what);
    return static_cast<size_t>(end - from) >= n && memcmp(from, what, n) == 0;
}

// The XML declaration's encoding, if it names one, must be UTF-8: libglade's
// parser would read any other as that encoding.
bool DeclarationIsUtf8(char *from, char *to)
{
    char *at = Find(from, to, "encoding");
    if (at == NULL)
        return true;
    char *s = at + strlen("encoding");
    while (s < to && IsSpace(*s))
        ++s;
    if (s >= to || *s != '=')
        return false;
    ++s;
    while (s < to && IsSpace(*s))
        ++s;
    if (s >= to || (*s != '"' && *s != '\''))
        return false;
    const char quote = *s++;
    const char *close = static_cast<const char *>(memchr(s, quote, static_cast<size_t>(to - s)));
    if (close == NULL)
        return false;
    const size_t n = static_cast<size_t>(close - s);
    return (n == 5 && strncasecmp(s, "UTF-8", 5) == 0) || (n == 4 && strncasecmp(s, "UTF8", 4) == 0);
}

enum Step : unsigned char { kNext, kStop, kBad };

// A start tag at r->p (its '<'), up to `close` (its '>').
Step ReadStartTag(Reader *r, char *close)
{
    CountTo(r, close);
    char *s = r->p + 1;
    char *name = s;
    if (!IsNameStart(static_cast<unsigned char>(*s)))
        return kBad;
    while (s < close && IsNameChar(static_cast<unsigned char>(*s)))
        ++s;
    const char *names[kMaxAttributes + 1];
    const char *values[kMaxAttributes + 1];
    int count = 0;
    bool empty = false;
    char *nameEnd = s;
    for (;;) {
        const bool spaced = s < close && IsSpace(*s);
        while (s < close && IsSpace(*s))
            ++s;
        if (s == close)
            break;
        if (*s == '/' && s + 1 == close) {
            empty = true;
            break;
        }
        if (!spaced || !IsNameStart(static_cast<unsigned char>(*s)) || count == kMaxAttributes)
            return kBad;
        const char *attribute = s;
        while (s < close && IsNameChar(static_cast<unsigned char>(*s)))
            ++s;
        char *attributeEnd = s;
        while (s < close && IsSpace(*s))
            ++s;
        if (s >= close || *s != '=')
            return kBad;
        ++s;
        while (s < close && IsSpace(*s))
            ++s;
        if (s >= close || (*s != '"' && *s != '\''))
            return kBad;
        const char quote = *s++;
        char *value = s;
        char *valueEnd = static_cast<char *>(memchr(s, quote, static_cast<size_t>(close - s)));
        if (valueEnd == NULL)
            return kBad;
        s = valueEnd + 1;
        char *decoded = Decode(value, valueEnd, true);
        if (decoded == NULL)
            return kBad;
        *attributeEnd = '\0';
        *decoded = '\0';
        for (int i = 0; i < count; ++i) {
            // cppcheck-suppress useStlAlgorithm
            if (strcmp(names[i], attribute) == 0)
                return kBad;
        }
        names[count] = attribute;
        values[count] = value;
        ++count;
    }
    names[count] = NULL;
    values[count] = NULL;
    *nameEnd = '\0';
    if (r->depth == 0 && r->rootSeen && r->handler->start == NULL)
        return kBad;
    if (r->depth > kMaxDescriptionDepth)
        return kBad;
    const char *parent = r->depth > 0 ? r->open[r->depth - 1] : "";
    r->rootSeen = true;
    if (r->handler->start != NULL && !r->handler->start(r->data, name, names, values, parent, r->line))
        return kStop;
    r->p = close + 1;
    if (empty)
        return r->handler->end == NULL || r->handler->end(r->data, name, r->line) ? kNext : kStop;
    r->open[r->depth++] = name;
    return kNext;
}

Step ReadEndTag(Reader *r, char *close)
{
    CountTo(r, close);
    const char *s = r->p + 2;
    const char *name = s;
    while (s < close && IsNameChar(static_cast<unsigned char>(*s)))
        ++s;
    const size_t n = static_cast<size_t>(s - name);
    while (s < close && IsSpace(*s))
        ++s;
    if (s != close || r->depth == 0)
        return kBad;
    const char *open = r->open[r->depth - 1];
    if (strlen(open) != n || memcmp(open, name, n) != 0)
        return kBad;
    --r->depth;
    r->p = close + 1;
    return r->handler->end == NULL || r->handler->end(r->data, open, r->line) ? kNext : kStop;
}

// Text up to the next '<' (or the end): only blanks outside the root.
Step ReadText(Reader *r)
{
    char *to = static_cast<char *>(memchr(r->p, '<', static_cast<size_t>(r->end - r->p)));
    if (to == NULL)
        to = r->end;
    const int line = r->line;
    CountTo(r, to);
    char *from = r->p;
    r->p = to;
    if (r->depth == 0) {
        for (const char *s = from; s < to; ++s) {
            if (!IsSpace(*s))
                return kBad;
        }
        return kNext;
    }
    const char *decoded = Decode(from, to, false);
    if (decoded == NULL)
        return kBad;
    if (decoded > from && r->handler->text != NULL &&
        !r->handler->text(r->data, from, static_cast<size_t>(decoded - from), line))
        return kStop;
    return kNext;
}

// A comment, CDATA section, processing instruction or document type at
// r->p.
Step ReadOther(Reader *r)
{
    if (StartsWith(r->p, r->end, "<!--")) {
        char *close = Find(r->p + 4, r->end, "--");
        if (close == NULL || close + 2 >= r->end || close[2] != '>')
            return kBad; // unclosed, or "--" inside
        CountTo(r, close + 3);
        r->p = close + 3;
        return kNext;
    }
    if (StartsWith(r->p, r->end, "<![CDATA[")) {
        char *from = r->p + 9;
        char *close = Find(from, r->end, "]]>");
        if (close == NULL || r->depth == 0)
            return kBad;
        const int line = r->line;
        CountTo(r, close + 3);
        r->p = close + 3;
        for (const char *s = from; s < close; ++s) {
            const unsigned char c = static_cast<unsigned char>(*s);
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                return kBad;
        }
        if (close > from && r->handler->text != NULL &&
            !r->handler->text(r->data, from, static_cast<size_t>(close - from), line))
            return kStop;
        return kNext;
    }
    if (StartsWith(r->p, r->end, "<?")) {
        char *close = Find(r->p + 2, r->end, "?>");
        if (close == NULL)
            return kBad;
        const bool declaration = StartsWith(r->p, r->end, "<?xml") && r->p + 5 < r->end && IsSpace(r->p[5]);
        if (declaration && (r->p != r->text || !DeclarationIsUtf8(r->p, close)))
            return kBad;
        CountTo(r, close + 2);
        r->p = close + 2;
        return kNext;
    }
    if (StartsWith(r->p, r->end, "<!DOCTYPE")) {
        char *close = TagEnd(r->p, r->end);
        // Declarations of its own could define entities libglade's parser
        // would read differently.
        if (close == NULL || r->rootSeen || r->depth > 0 || memchr(r->p, '[', static_cast<size_t>(close - r->p)))
            return kBad;
        CountTo(r, close + 1);
        r->p = close + 1;
        return kNext;
    }
    return kBad;
}

} // namespace

MarkupResult ReadMarkup(char *text, size_t length, const MarkupHandler *handler, void *data, int *line)
{
    Reader r = {};
    r.text = text;
    r.end = text + length;
    r.p = text;
    r.counted = text;
    r.line = 1;
    r.handler = handler;
    r.data = data;
    // A byte order mark, UTF-8's only.
    if (StartsWith(r.p, r.end, "\xEF\xBB\xBF")) {
        r.p += 3;
        r.text = r.p;
    }
    Step step = kNext;
    while (step == kNext && r.p < r.end) {
        if (*r.p != '<') {
            step = ReadText(&r);
        } else if (r.p + 1 < r.end && (r.p[1] == '!' || r.p[1] == '?')) {
            step = ReadOther(&r);
        } else {
            char *close = TagEnd(r.p, r.end);
            if (close == NULL)
                step = kBad;
            else if (r.p + 1 < r.end && r.p[1] == '/')
                step = ReadEndTag(&r, close);
            else
                step = ReadStartTag(&r, close);
        }
    }
    if (line != NULL)
        *line = r.line;
    if (step == kStop)
        return kMarkupStopped;
    if (step == kBad || r.depth > 0 || !r.rootSeen)
        return kMarkupMalformed;
    return kMarkupRead;
}
