#include "pin.h"

#include <string.h>

#include <gtk/gtk.h>

#include "gladeloader.h" // IWYU pragma: keep (GladeXML: ours, or libglade's through it)
#include "messages.h"
#include "token.h"
#include "typeahead.h"

namespace {

// What a refusal leaves for the holder to type again. A secret the card has
// refused is never left in its field: a second Enter, or a held one, would
// send it again and spend another of the card's few tries.
enum Retype : unsigned char {
    kRetypeNothing, // the card blamed no field: the texts stay
    kRetypeFirst,   // the current PIN or the PUK, wrong or blocked
    kRetypeNewPin,  // the new PIN and its confirmation
};

// The fields each Retype empties (indexed by Retype), by position on the
// page; the first of them gets the focus.
struct FieldSpan {
    int first;
    int count;
};
const FieldSpan kRetypeFields[] = {{0, 0}, {0, 1}, {1, 2}};

// What the user is told for a module's answer, and what is to be typed
// again. A null message is success; a code missing from its table gets
// kMsgCommunication and leaves the fields alone.
struct CodeMessage {
    CK_RV rv;
    const char *message;
    Retype retype;
};

const CodeMessage kChangeLoginCodes[] = {
    {CKR_OK, NULL, kRetypeNothing},
    {CKR_PIN_INCORRECT, kMsgPinWrong, kRetypeFirst},
    {CKR_PIN_INVALID, kMsgPinWrong, kRetypeFirst},
    {CKR_PIN_LEN_RANGE, kMsgPinWrong, kRetypeFirst},
    {CKR_PIN_LOCKED, kMsgPinLocked, kRetypeFirst},
};

// Past the login the current PIN has been accepted: a PIN that is invalid or
// of the wrong length can only be the new one.
const CodeMessage kSetPinCodes[] = {
    {CKR_OK, NULL, kRetypeNothing},
    {CKR_PIN_INCORRECT, kMsgPinWrong, kRetypeFirst},
    {CKR_PIN_INVALID, kMsgPinInvalid, kRetypeNewPin},
    {CKR_PIN_LEN_RANGE, kMsgPinInvalid, kRetypeNewPin},
    {CKR_PIN_LOCKED, kMsgPinLocked, kRetypeFirst},
};

const CodeMessage kSoLoginCodes[] = {
    {CKR_OK, NULL, kRetypeNothing},
    {CKR_PIN_INCORRECT, kMsgPukWrong, kRetypeFirst},
    {CKR_PIN_INVALID, kMsgPukWrong, kRetypeFirst},
    {CKR_PIN_LEN_RANGE, kMsgPukWrong, kRetypeFirst},
    {CKR_PIN_LOCKED, kMsgPukLocked, kRetypeFirst},
};

// Some modules (OpenSC on a card with a PUK but no SO PIN) accept any PUK at
// the login and check it here.
const CodeMessage kInitPinCodes[] = {
    {CKR_OK, NULL, kRetypeNothing},
    {CKR_PIN_INCORRECT, kMsgPukWrong, kRetypeFirst},
    {CKR_PIN_INVALID, kMsgPinInvalid, kRetypeNewPin},
    {CKR_PIN_LEN_RANGE, kMsgPinInvalid, kRetypeNewPin},
    {CKR_PIN_LOCKED, kMsgPukLocked, kRetypeFirst},
};

// The row of every code missing from a table; its rv is not looked at.
const CodeMessage kUnknownCode = {CKR_OK, kMsgCommunication, kRetypeNothing};

struct CodeTable {
    const CodeMessage *rows;
    size_t count;
};

template <size_t N> constexpr CodeTable Table(const CodeMessage (&rows)[N]) noexcept
{
    return CodeTable{rows, N};
}

const CodeMessage &RowFor(const CodeTable &table, CK_RV rv)
{
    for (size_t i = 0; i < table.count; ++i)
        if (table.rows[i].rv == rv)
            return table.rows[i];
    return kUnknownCode;
}

// The PIN call made once the login has been accepted; it gets the texts of
// the first field and of the new PIN.
typedef CK_RV (*PinCall)(const char *c_first, const char *c_newPin);

// What sets the two operations apart; the sequence they share is RunPinOperation.
struct PinOperation {
    const char *entryNames[3];
    CK_USER_TYPE loginUser;
    CodeTable loginCodes;
    PinCall pinCall;
    CodeTable pinCallCodes;
};

CK_UTF8CHAR_PTR Bytes(const char *text)
{
    return reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char *>(text));
}

CK_RV SetPinCall(const char *c_oldPin, const char *c_newPin)
{
    return pFList->C_SetPIN(hSession, Bytes(c_oldPin), strlen(c_oldPin), Bytes(c_newPin), strlen(c_newPin));
}

CK_RV InitPinCall(const char * /* c_Puk: used by the login only */, const char *c_newPin)
{
    return pFList->C_InitPIN(hSession, Bytes(c_newPin), strlen(c_newPin));
}

const PinOperation kChange = {
    {"entryOld", "entryNew", "entryConfirm"}, CKU_USER, Table(kChangeLoginCodes), SetPinCall, Table(kSetPinCodes)};
const PinOperation kUnblock = {
    {"entry1", "entry2", "entry3"}, CKU_SO, Table(kSoLoginCodes), InitPinCall, Table(kInitPinCodes)};

bool IsEmpty(const char *text)
{
    return text == NULL || text[0] == '\0';
}

// Shows the message for rv, if it is not success, then empties what the
// holder is to type again; true when rv is success. The box comes first:
// while it is open the fields still show what was sent. The texts borrowed
// from the entries are gone once their fields are emptied.
bool Accepted(const CodeTable &table, CK_RV rv, GtkEntry *const entries[3])
{
    const CodeMessage &row = RowFor(table, rv);
    if (row.message == NULL)
        return true;
    ShowMessageError(row.message);
    const FieldSpan &span = kRetypeFields[row.retype];
    // GTK wipes the old text as it replaces it: no copy of a PIN is left.
    for (int i = span.first; i < span.first + span.count; ++i)
        gtk_entry_set_text(entries[i], "");
    if (span.count > 0)
        gtk_widget_grab_focus(GTK_WIDGET(entries[span.first]));
    return false;
}

int RunPinOperation(GladeXML *builder, const PinOperation &op)
{
    int iRes = 0;
    GtkEntry *entries[3];
    for (int i = 0; i < 3; ++i)
        entries[i] = GTK_ENTRY(glade_xml_get_widget(builder, op.entryNames[i]));
    // The texts are the entries' own, borrowed for this call only.
    const char *texts[3];
    for (int i = 0; i < 3; ++i)
        texts[i] = gtk_entry_get_text(entries[i]);
    const char *c_first = texts[0];
    const char *c_newPin = texts[1];
    const char *c_confPin = texts[2];

    if (IsEmpty(c_first) || IsEmpty(c_newPin) || IsEmpty(c_confPin)) {
        ShowMessageError(kMsgEmptyField);
        return iRes;
    }
    if (strcmp(c_newPin, c_confPin) != 0) {
        ShowMessageError(kMsgNotConfirmed);
        return iRes;
    }

    // From here every path ends in a box, which drops what was typed
    // while the card worked.
    HoldInput();
    if (!OpenSession())
        return iRes;

    // Ends a login that an earlier operation left behind; nobody being
    // logged in is not an error here.
    pFList->C_Logout(hSession);

    CK_RV rv = pFList->C_Login(hSession, op.loginUser, Bytes(c_first), strlen(c_first));
    if (!Accepted(op.loginCodes, rv, entries))
        return iRes;

    rv = op.pinCall(c_first, c_newPin);
    if (!Accepted(op.pinCallCodes, rv, entries))
        return iRes;

    iRes = 1;
    return iRes;
}

} // namespace

int ChangePin(GladeXML *builder)
{
    return RunPinOperation(builder, kChange);
}

int UnblockPin(GladeXML *builder)
{
    return RunPinOperation(builder, kUnblock);
}
