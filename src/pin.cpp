#include "pin.h"

#include <string.h>

#include <gtk/gtk.h>

#include "gladeloader.h" // IWYU pragma: keep (GladeXML: ours, or libglade's through it)
#include "messages.h"
#include "token.h"

namespace {

// What the user is told for a module's answer. A null message is success;
// a code missing from its table gets kMsgCommunication.
struct CodeMessage {
    CK_RV rv;
    const char *message;
};

const CodeMessage kChangeCodes[] = {
    {CKR_OK, NULL},
    {CKR_PIN_INCORRECT, kMsgPinWrong},
    {CKR_PIN_INVALID, kMsgPinWrong},
    {CKR_PIN_LEN_RANGE, kMsgPinWrong},
    {CKR_PIN_LOCKED, kMsgPinLocked},
};

const CodeMessage kSoLoginCodes[] = {
    {CKR_OK, NULL},
    {CKR_PIN_INCORRECT, kMsgPukWrong},
    {CKR_PIN_INVALID, kMsgPukWrong},
    {CKR_PIN_LEN_RANGE, kMsgPukWrong},
    {CKR_PIN_LOCKED, kMsgPukLocked},
};

const CodeMessage kInitPinCodes[] = {
    {CKR_OK, NULL},
    {CKR_PIN_INVALID, kMsgPinInvalid},
    {CKR_PIN_LEN_RANGE, kMsgPinInvalid},
};

struct CodeTable {
    const CodeMessage *rows;
    size_t count;
};

template <size_t N> constexpr CodeTable Table(const CodeMessage (&rows)[N]) noexcept
{
    return CodeTable{rows, N};
}

const char *MessageFor(const CodeTable &table, CK_RV rv)
{
    for (size_t i = 0; i < table.count; ++i)
        if (table.rows[i].rv == rv)
            return table.rows[i].message;
    return kMsgCommunication;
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
    {"entryOld", "entryNew", "entryConfirm"}, CKU_USER, Table(kChangeCodes), SetPinCall, Table(kChangeCodes)};
const PinOperation kUnblock = {
    {"entry1", "entry2", "entry3"}, CKU_SO, Table(kSoLoginCodes), InitPinCall, Table(kInitPinCodes)};

bool IsEmpty(const char *text)
{
    return text == NULL || text[0] == '\0';
}

// Shows the message for rv, if it is not success; true when rv is success.
bool Accepted(const CodeTable &table, CK_RV rv)
{
    const char *message = MessageFor(table, rv);
    if (message == NULL)
        return true;
    ShowMessageError(message);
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

    if (!OpenSession())
        return iRes;

    // Ends a login that an earlier operation left behind; nobody being
    // logged in is not an error here.
    pFList->C_Logout(hSession);

    CK_RV rv = pFList->C_Login(hSession, op.loginUser, Bytes(c_first), strlen(c_first));
    if (!Accepted(op.loginCodes, rv))
        return iRes;

    rv = op.pinCall(c_first, c_newPin);
    if (!Accepted(op.pinCallCodes, rv))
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
