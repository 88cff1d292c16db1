// The pool that holds the typed secrets and the entry buffer over it: the
// buffer must edit text exactly as GTK's own buffer does, and leave no byte
// of a deleted or freed text behind in the pool.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "securemem.h"

namespace {

// The block behind a buffer's text, up to its end.
std::string Block(GtkEntryBuffer *buffer)
{
    return std::string(gtk_entry_buffer_get_text(buffer), kSecureBlockSize);
}

bool AllZeroFrom(const std::string &block, size_t from)
{
    return block.find_first_not_of('\0', from) == std::string::npos;
}

struct Edit {
    bool insert;
    guint position;
    const char *text; // insert: what is inserted
    gint count;       // delete: characters, -1 to the end
};

// Inserts and deletes at the start, the middle and the end, in characters
// of one to four bytes, past the end and with -1.
const Edit kEdits[] = {
    {true, 0, "1234", 0},           {true, 2, "\xc3\xa9\xe2\x82\xac", 0}, {true, 99, "\xf0\x9f\x94\x91z", 0},
    {false, 1, nullptr, 2},         {false, 0, nullptr, 1},               {true, 1, "ab", 0},
    {false, 3, nullptr, -1},        {true, 0, "Qx", 0},                   {false, 40, nullptr, 3},
    {false, 0, nullptr, -1},        {true, 0, "\xe2\x82\xac\xe2\x82\xac", 0},
};

TEST(SecureEntryBuffer, EditsLikeGtksOwnBufferAndWipesWhatItDeletes)
{
    GtkEntryBuffer *secure = NewSecureEntryBuffer();
    GtkEntryBuffer *plain = gtk_entry_buffer_new(NULL, 0);
    guint inserted = 0, deleted = 0;
    g_signal_connect_swapped(secure, "inserted-text", G_CALLBACK(+[](guint *n) { ++*n; }), &inserted);
    g_signal_connect_swapped(secure, "deleted-text", G_CALLBACK(+[](guint *n) { ++*n; }), &deleted);
    guint insertsWanted = 0, deletesWanted = 0;
    for (const Edit &e : kEdits) {
        SCOPED_TRACE(std::string(e.insert ? "insert " : "delete ") + std::to_string(e.position));
        if (e.insert) {
            EXPECT_EQ(gtk_entry_buffer_insert_text(secure, e.position, e.text, -1),
                      gtk_entry_buffer_insert_text(plain, e.position, e.text, -1));
            ++insertsWanted;
        } else {
            const guint before = gtk_entry_buffer_get_length(plain);
            EXPECT_EQ(gtk_entry_buffer_delete_text(secure, e.position, e.count),
                      gtk_entry_buffer_delete_text(plain, e.position, e.count));
            deletesWanted += before != gtk_entry_buffer_get_length(plain) ? 1 : 0;
        }
        EXPECT_STREQ(gtk_entry_buffer_get_text(secure), gtk_entry_buffer_get_text(plain));
        EXPECT_EQ(gtk_entry_buffer_get_length(secure), gtk_entry_buffer_get_length(plain));
        EXPECT_EQ(gtk_entry_buffer_get_bytes(secure), gtk_entry_buffer_get_bytes(plain));
        // Nothing of a deleted text behind the end.
        EXPECT_TRUE(AllZeroFrom(Block(secure), gtk_entry_buffer_get_bytes(secure)));
    }
    // The entry redraws and moves its cursor on these signals.
    EXPECT_EQ(inserted, insertsWanted);
    EXPECT_EQ(deleted, deletesWanted);

    // The way the program empties a field.
    gtk_entry_buffer_set_text(secure, "Hq4Zr7OldPin", -1);
    gtk_entry_buffer_set_text(secure, "", -1);
    EXPECT_TRUE(AllZeroFrom(Block(secure), 0));
    g_object_unref(plain);
    g_object_unref(secure);
}

// A text longer than the block keeps what fits, in whole characters, and
// the field's max-length still applies.
TEST(SecureEntryBuffer, TakesWhatFitsTheBlock)
{
    GtkEntryBuffer *buffer = NewSecureEntryBuffer();
    std::string text;
    for (size_t i = 0; i < kSecureBlockSize; ++i)
        text += "\xe2\x82\xac"; // three bytes each
    const guint room = static_cast<guint>((kSecureBlockSize - 1) / 3);
    EXPECT_EQ(gtk_entry_buffer_insert_text(buffer, 0, text.c_str(), -1), room);
    EXPECT_EQ(gtk_entry_buffer_get_bytes(buffer), room * 3u);
    EXPECT_TRUE(g_utf8_validate(gtk_entry_buffer_get_text(buffer), -1, NULL));
    EXPECT_EQ(gtk_entry_buffer_insert_text(buffer, 0, "a", -1), 0u) << "the block is full";
    gtk_entry_buffer_set_text(buffer, "", -1);
    gtk_entry_buffer_set_max_length(buffer, 4);
    EXPECT_EQ(gtk_entry_buffer_insert_text(buffer, 0, "123456", -1), 4u);
    EXPECT_STREQ(gtk_entry_buffer_get_text(buffer), "1234");
    g_object_unref(buffer);
}

// Each buffer has a block of its own; a freed block is wiped and can be
// had again; when all are in use a buffer takes no text, and no text goes
// anywhere else.
TEST(SecurePool, BlocksAreWipedOnFreeAndNeverShared)
{
    std::vector<char *> blocks;
    for (char *b = SecureAlloc(); b != nullptr; b = SecureAlloc())
        blocks.push_back(b);
    ASSERT_GE(blocks.size(), 6u) << "room for the six fields";
    for (size_t i = 1; i < blocks.size(); ++i)
        EXPECT_GE(static_cast<size_t>(blocks[i] - blocks[i - 1]), kSecureBlockSize);

    GtkEntryBuffer *starved = NewSecureEntryBuffer();
    EXPECT_EQ(gtk_entry_buffer_insert_text(starved, 0, "1234", -1), 0u);
    EXPECT_STREQ(gtk_entry_buffer_get_text(starved), "");
    g_object_unref(starved);

    char *last = blocks.back();
    blocks.pop_back();
    std::string(kSecureBlockSize - 1, 'P').copy(last, kSecureBlockSize - 1);
    SecureFree(last);
    EXPECT_TRUE(AllZeroFrom(std::string(last, kSecureBlockSize), 0)) << "a freed block is wiped";

    GtkEntryBuffer *buffer = NewSecureEntryBuffer();
    EXPECT_EQ(gtk_entry_buffer_get_text(buffer), last) << "the freed block serves the next buffer";
    gtk_entry_buffer_set_text(buffer, "Vt9Kx2NewPin", -1);
    g_object_unref(buffer);
    EXPECT_TRUE(AllZeroFrom(std::string(last, kSecureBlockSize), 0)) << "a finalised buffer's text is wiped";
    for (char *b : blocks)
        SecureFree(b);
}

// A child made by fork (a helper the toolkit or a module spawns) gets the
// pool zeroed, while the parent keeps its text and the child still gets the
// rest of the parent's memory: the same text outside the pool is there.
TEST(SecurePool, AForkedChildSeesThePoolZeroed)
{
    const char secret[] = "Vt9Kx2ForkPin";
    GtkEntryBuffer *buffer = NewSecureEntryBuffer();
    gtk_entry_buffer_set_text(buffer, secret, -1);
    const char *inPool = gtk_entry_buffer_get_text(buffer);
    ASSERT_STREQ(inPool, secret);
    const std::string outside(secret);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only async-signal-safe work here: read, and say what was seen in
        // the exit status.
        size_t poolBytes = 0;
        for (size_t i = 0; i < kSecureBlockSize; ++i)
            poolBytes += inPool[i] != '\0';
        const bool outsideKept = outside == secret;
        _exit((poolBytes == 0 ? 0 : 1) | (outsideKept ? 0 : 2));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    const int seen = WEXITSTATUS(status);
    EXPECT_EQ(seen & 1, 0) << "the child read the secret in the pool";
    EXPECT_EQ(seen & 2, 0) << "the child did not get the parent's memory outside the pool";
    EXPECT_STREQ(gtk_entry_buffer_get_text(buffer), secret) << "the parent's text stays";
    g_object_unref(buffer);
}

} // namespace
