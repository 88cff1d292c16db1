// The locked, undumped pool for typed secrets and the entry buffer that
// keeps the PIN fields' text in it, wiped whenever text is deleted or freed.
#include "securemem.h"

#include <errno.h>
#include <linux/prctl.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <glib-object.h>
#include <gtk/gtk.h>
#include <stddef.h>

const size_t kSecureBlockSize = 1024;

namespace {

// Six fields need six blocks; the rest is room for a buffer made anew.
const size_t kSecureBlocks = 16;
const size_t kPoolSize = kSecureBlockSize * kSecureBlocks;

char *g_pool = NULL;
bool g_poolLocked = false;
bool g_blockUsed[kSecureBlocks];

// A wipe the compiler may not drop because the memory is freed after it.
void Wipe(void *at, size_t len)
{
    volatile unsigned char *p = static_cast<volatile unsigned char *>(at);
    for (size_t i = 0; i < len; ++i)
        p[i] = 0;
}

bool MakePool()
{
    // An anonymous mapping takes -1 for its file.
    // cppcheck-suppress invalidFunctionArg
    void *pool = mmap(NULL, kPoolSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pool == MAP_FAILED) {
        g_debug("secure memory: mmap failed: %s", g_strerror(errno));
        return false;
    }
    // Not in a core, a gcore or a child made by fork.
    if (madvise(pool, kPoolSize, MADV_DONTDUMP) != 0)
        g_debug("secure memory: MADV_DONTDUMP refused: %s", g_strerror(errno));
    if (madvise(pool, kPoolSize, MADV_WIPEONFORK) != 0)
        g_debug("secure memory: MADV_WIPEONFORK refused: %s", g_strerror(errno));
    g_poolLocked = mlock(pool, kPoolSize) == 0;
    if (!g_poolLocked)
        g_debug("secure memory: not locked, may reach swap: %s", g_strerror(errno));
    g_pool = static_cast<char *>(pool);
    return true;
}

// The entry buffer: the text in a block, its length in bytes and in
// characters. Without a block it stays empty.
struct SecureEntryBuffer {
    GtkEntryBuffer parent;
    char *text;
    size_t bytes;
    guint chars;
};

struct SecureEntryBufferClass {
    GtkEntryBufferClass parent_class;
};

GType secure_entry_buffer_get_type();
G_DEFINE_TYPE(SecureEntryBuffer, secure_entry_buffer, GTK_TYPE_ENTRY_BUFFER)

SecureEntryBuffer *Secure(GtkEntryBuffer *buffer)
{
    return G_TYPE_CHECK_INSTANCE_CAST(buffer, secure_entry_buffer_get_type(), SecureEntryBuffer);
}

const gchar *SecureGetText(GtkEntryBuffer *buffer, gsize *n_bytes)
{
    const SecureEntryBuffer *self = Secure(buffer);
    if (n_bytes != NULL)
        *n_bytes = self->bytes;
    return self->text != NULL ? self->text : "";
}

guint SecureGetLength(GtkEntryBuffer *buffer)
{
    return Secure(buffer)->chars;
}

guint SecureInsertText(GtkEntryBuffer *buffer, guint position, const gchar *chars, guint n_chars)
{
    SecureEntryBuffer *self = Secure(buffer);
    if (self->text == NULL)
        return 0;
    // Whole characters only, as many as the block still holds.
    const size_t room = kSecureBlockSize - 1 - self->bytes;
    size_t len = 0;
    guint taken = 0;
    while (taken < n_chars) {
        const size_t next = static_cast<size_t>(g_utf8_next_char(chars + len) - (chars + len));
        if (len + next > room)
            break;
        len += next;
        ++taken;
    }
    if (taken == 0)
        return 0;
    const size_t at = static_cast<size_t>(g_utf8_offset_to_pointer(self->text, position) - self->text);
    memmove(self->text + at + len, self->text + at, self->bytes - at);
    memcpy(self->text + at, chars, len);
    self->bytes += len;
    self->chars += taken;
    self->text[self->bytes] = '\0';
    gtk_entry_buffer_emit_inserted_text(buffer, position, chars, taken);
    return taken;
}

guint SecureDeleteText(GtkEntryBuffer *buffer, guint position, guint n_chars)
{
    SecureEntryBuffer *self = Secure(buffer);
    if (position > self->chars)
        position = self->chars;
    if (n_chars > self->chars - position)
        n_chars = self->chars - position;
    if (n_chars == 0)
        return 0;
    const size_t start = static_cast<size_t>(g_utf8_offset_to_pointer(self->text, position) - self->text);
    const size_t end = static_cast<size_t>(g_utf8_offset_to_pointer(self->text, position + n_chars) - self->text);
    memmove(self->text + start, self->text + end, self->bytes - end);
    // What the move leaves behind the new end is the deleted text's last copy.
    Wipe(self->text + self->bytes - (end - start), end - start);
    self->bytes -= end - start;
    self->chars -= n_chars;
    self->text[self->bytes] = '\0';
    gtk_entry_buffer_emit_deleted_text(buffer, position, n_chars);
    return n_chars;
}

void SecureFinalize(GObject *object)
{
    SecureEntryBuffer *self = Secure(GTK_ENTRY_BUFFER(object));
    SecureFree(self->text);
    self->text = NULL;
    self->bytes = 0;
    self->chars = 0;
    G_OBJECT_CLASS(secure_entry_buffer_parent_class)->finalize(object);
}

void secure_entry_buffer_init(SecureEntryBuffer *self)
{
    self->text = SecureAlloc();
    self->bytes = 0;
    self->chars = 0;
}

void secure_entry_buffer_class_init(SecureEntryBufferClass *klass)
{
    G_OBJECT_CLASS(klass)->finalize = SecureFinalize;
    GtkEntryBufferClass *buffer = GTK_ENTRY_BUFFER_CLASS(klass);
    buffer->get_text = SecureGetText;
    buffer->get_length = SecureGetLength;
    buffer->insert_text = SecureInsertText;
    buffer->delete_text = SecureDeleteText;
}

} // namespace

void ProtectProcess()
{
    // A process that is not dumpable writes no core and can be attached
    // only with CAP_SYS_PTRACE; the limit covers a core pattern that
    // ignores the flag.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    const struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

char *SecureAlloc()
{
    if (g_pool == NULL && !MakePool())
        return NULL;
    for (size_t i = 0; i < kSecureBlocks; ++i) {
        if (!g_blockUsed[i]) {
            g_blockUsed[i] = true;
            char *block = g_pool + i * kSecureBlockSize;
            Wipe(block, kSecureBlockSize);
            return block;
        }
    }
    g_debug("secure memory: all %zu blocks in use", kSecureBlocks);
    return NULL;
}

void SecureFree(const char *block)
{
    if (block == NULL || g_pool == NULL || block < g_pool || block >= g_pool + kPoolSize)
        return;
    const size_t i = static_cast<size_t>(block - g_pool) / kSecureBlockSize;
    Wipe(g_pool + i * kSecureBlockSize, kSecureBlockSize);
    g_blockUsed[i] = false;
}

int SecureMemoryLocked()
{
    return g_poolLocked ? 1 : 0;
}

GtkEntryBuffer *NewSecureEntryBuffer()
{
    return GTK_ENTRY_BUFFER(g_object_new(secure_entry_buffer_get_type(), NULL));
}
