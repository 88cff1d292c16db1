// The PIN change and the unblock with the PUK: the fields checked, the
// module called, and each of its results turned into the box the holder sees.
#include "pin.h"

#include <stdio.h>
#include <string.h>

#include <gtk/gtk.h>

#include "gladeloader.h" // IWYU pragma: keep (GladeXML: ours, or libglade's through it)
#include "messages.h"
#include "securemem.h"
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

// Whose tries a refusal may have spent, as the token's flags tell them.
enum Counter : unsigned char {
    kCountNone,
    kCountUser, // the user PIN's
    kCountSo,   // the PUK's (the security officer's PIN)
};

// The flags of each Counter (indexed by Counter) and the lines they get. A
// card that locks on the wrong try itself still calls it wrong: the holder
// is told that it is now blocked, rather than to try again.
struct CounterFlags {
    CK_FLAGS locked;
    CK_FLAGS finalTry;
    CK_FLAGS countLow;
    const char *lockedText;
    const char *finalText;
};
const CounterFlags kCounterFlags[] = {
    {0, 0, 0, NULL, NULL},
    {CKF_USER_PIN_LOCKED, CKF_USER_PIN_FINAL_TRY, CKF_USER_PIN_COUNT_LOW, kTriesLockedPin, kTriesFinalPin},
    {CKF_SO_PIN_LOCKED, CKF_SO_PIN_FINAL_TRY, CKF_SO_PIN_COUNT_LOW, kTriesLockedPuk, kTriesFinalPuk}};

// What the user is told for a module's answer (the message, and below it
// what to do next), what is to be typed again and whose tries to tell. A
// null message is success; a code missing from its table gets
// kMsgCommunication and leaves the fields alone.
struct CodeMessage {
    CK_RV rv;
    const char *message;
    const char *hint;
    Retype retype;
    Counter counter;
};

const CodeMessage kChangeLoginCodes[] = {
    {CKR_OK, NULL, NULL, kRetypeNothing, kCountNone},
    {CKR_PIN_INCORRECT, kMsgPinWrong, kHintPinWrong, kRetypeFirst, kCountUser},
    {CKR_PIN_INVALID, kMsgPinWrong, kHintPinWrong, kRetypeFirst, kCountUser},
    {CKR_PIN_LEN_RANGE, kMsgPinWrong, kHintPinWrong, kRetypeFirst, kCountUser},
    {CKR_PIN_LOCKED, kMsgPinLocked, kHintPinLocked, kRetypeFirst, kCountNone},
};

// Past the login the current PIN has been accepted: a PIN that is invalid or
// of the wrong length, or data the card refuses, can only be the new one.
const CodeMessage kSetPinCodes[] = {
    {CKR_OK, NULL, NULL, kRetypeNothing, kCountNone},
    {CKR_PIN_INCORRECT, kMsgPinWrong, kHintPinWrong, kRetypeFirst, kCountUser},
    {CKR_PIN_INVALID, kMsgPinInvalid, kHintPinInvalid, kRetypeNewPin, kCountNone},
    {CKR_PIN_LEN_RANGE, kMsgPinInvalid, kHintPinInvalid, kRetypeNewPin, kCountNone},
    {CKR_DATA_INVALID, kMsgPinInvalid, kHintPinInvalid, kRetypeNewPin, kCountNone},
    {CKR_PIN_LOCKED, kMsgPinLocked, kHintPinLocked, kRetypeFirst, kCountNone},
};

const CodeMessage kSoLoginCodes[] = {
    {CKR_OK, NULL, NULL, kRetypeNothing, kCountNone},
    {CKR_PIN_INCORRECT, kMsgPukWrong, kHintPukWrong, kRetypeFirst, kCountSo},
    {CKR_PIN_INVALID, kMsgPukWrong, kHintPukWrong, kRetypeFirst, kCountSo},
    {CKR_PIN_LEN_RANGE, kMsgPukWrong, kHintPukWrong, kRetypeFirst, kCountSo},
    {CKR_PIN_LOCKED, kMsgPukLocked, kHintPukLocked, kRetypeFirst, kCountNone},
};

// Some modules (OpenSC on a card with a PUK but no SO PIN) accept any PUK at
// the login and check it here. OpenSC passes a new PIN the card refuses as
// CKR_DATA_INVALID.
const CodeMessage kInitPinCodes[] = {
    {CKR_OK, NULL, NULL, kRetypeNothing, kCountNone},
    {CKR_PIN_INCORRECT, kMsgPukWrong, kHintPukWrong, kRetypeFirst, kCountSo},
    {CKR_PIN_INVALID, kMsgPinInvalid, kHintPinInvalid, kRetypeNewPin, kCountNone},
    {CKR_PIN_LEN_RANGE, kMsgPinInvalid, kHintPinInvalid, kRetypeNewPin, kCountNone},
    {CKR_DATA_INVALID, kMsgPinInvalid, kHintPinInvalid, kRetypeNewPin, kCountNone},
    {CKR_PIN_LOCKED, kMsgPukLocked, kHintPukLocked, kRetypeFirst, kCountNone},
};

// On the keypad path these rows come before the tables above. The reader
// answers for the holder: a cancel on its keypad and its timeout alike
// (CKR_FUNCTION_CANCELED); nothing was typed into the fields. It tells two
// new PINs that differ as an invalid PIN (OpenSC gives its 64 02 as
// CKR_PIN_INVALID), so a refused new PIN may be either.
const CodeMessage kKeypadLoginCodes[] = {
    {CKR_FUNCTION_CANCELED, kMsgKeypadCanceled, kHintKeypadCanceled, kRetypeNothing, kCountNone},
};
const CodeMessage kKeypadSetPinCodes[] = {
    {CKR_FUNCTION_CANCELED, kMsgKeypadCanceled, kHintKeypadCanceled, kRetypeNothing, kCountNone},
    {CKR_PIN_INVALID, kMsgPinInvalid, kHintKeypadPinInvalid, kRetypeNewPin, kCountNone},
    {CKR_PIN_LEN_RANGE, kMsgPinInvalid, kHintKeypadPinInvalid, kRetypeNewPin, kCountNone},
};
// A null new PIN refused as a bad argument: the module takes the unblock's
// PINs from the fields only (OpenSC 0.23 builds its RESET RETRY COUNTER
// without the reader). Typed, they go through; the PUK is wanted first.
const CodeMessage kKeypadInitPinCodes[] = {
    {CKR_FUNCTION_CANCELED, kMsgKeypadCanceled, kHintKeypadCanceled, kRetypeNothing, kCountNone},
    {CKR_PIN_INVALID, kMsgPinInvalid, kHintKeypadPinInvalid, kRetypeNewPin, kCountNone},
    {CKR_PIN_LEN_RANGE, kMsgPinInvalid, kHintKeypadPinInvalid, kRetypeNewPin, kCountNone},
    {CKR_ARGUMENTS_BAD, kMsgKeypadNoUnblock, kHintKeypadNoUnblock, kRetypeFirst, kCountNone},
};

// A new PIN outside the lengths the token gives, refused before any login.
const CodeMessage kOutsideLengths = {CKR_OK, kMsgPinInvalid, kHintPinInvalid, kRetypeNewPin, kCountNone};

// The row of every code missing from a table; its rv is not looked at.
const CodeMessage kUnknownCode = {CKR_OK, kMsgCommunication, kHintCommunication, kRetypeNothing, kCountNone};

struct CodeTable {
    const CodeMessage *rows;
    size_t count;
};

template <size_t N> constexpr CodeTable Table(const CodeMessage (&rows)[N]) noexcept
{
    return CodeTable{rows, N};
}

// The row of rv in table; null when it has none.
const CodeMessage *FindRow(const CodeTable &table, CK_RV rv)
{
    for (size_t i = 0; i < table.count; ++i)
        if (table.rows[i].rv == rv)
            return &table.rows[i];
    return NULL;
}

// On the keypad path the keypad's own rows first, then the table.
const CodeMessage &RowFor(const CodeTable &table, const CodeTable *keypadRows, CK_RV rv)
{
    const CodeMessage *row = keypadRows != NULL ? FindRow(*keypadRows, rv) : NULL;
    if (row == NULL)
        row = FindRow(table, rv);
    return row != NULL ? *row : kUnknownCode;
}

// The PIN call made once the login has been accepted; it gets the texts of
// the first field and of the new PIN, both null when the reader's keypad
// is to ask for them.
typedef CK_RV (*PinCall)(const char *c_first, const char *c_newPin);

// What sets the two operations apart; the sequence they share is RunPinOperation.
struct PinOperation {
    const char *entryNames[3];
    CK_USER_TYPE loginUser;
    CodeTable loginCodes;
    PinCall pinCall;
    CodeTable pinCallCodes;
    CodeTable keypadPinCallCodes;
    // On the keypad path: whether the login comes first (C_SetPIN asks the
    // reader for the current PIN itself), and what the reader will ask for.
    bool keypadLogin;
    const char *keypadText;
    // With typed PINs on a token whose reader has a keypad, which the
    // module may still use.
    const char *maybeKeypadText;
};

// A null text is no PIN at all: the reader's keypad gives it.
CK_UTF8CHAR_PTR Bytes(const char *text)
{
    return reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char *>(text));
}

CK_ULONG Length(const char *text)
{
    return text == NULL ? 0 : strlen(text);
}

CK_RV SetPinCall(const char *c_oldPin, const char *c_newPin)
{
    return pFList->C_SetPIN(hSession, Bytes(c_oldPin), Length(c_oldPin), Bytes(c_newPin), Length(c_newPin));
}

CK_RV InitPinCall(const char * /* c_Puk: used by the login only */, const char *c_newPin)
{
    return pFList->C_InitPIN(hSession, Bytes(c_newPin), Length(c_newPin));
}

const PinOperation kChange = {{"entryOld", "entryNew", "entryConfirm"},
                              CKU_USER,
                              Table(kChangeLoginCodes),
                              SetPinCall,
                              Table(kSetPinCodes),
                              Table(kKeypadSetPinCodes),
                              false,
                              kKeypadChange,
                              kKeypadMaybeChange};
const PinOperation kUnblock = {{"entry1", "entry2", "entry3"},
                               CKU_SO,
                               Table(kSoLoginCodes),
                               InitPinCall,
                               Table(kInitPinCodes),
                               Table(kKeypadInitPinCodes),
                               true,
                               kKeypadUnblock,
                               kKeypadMaybeUnblock};

bool IsEmpty(const char *text)
{
    return text == NULL || text[0] == '\0';
}

// Room for a hint, a tries line and a length rule.
const size_t kDetailSize = 512;
// Room for the rule with a 20-digit number and its note on characters.
const size_t kRuleSize = 256;

// The most bytes a field holds; a token may allow more.
const CK_ULONG kFieldLimit = kSecureBlockSize - 1;

bool HasMultiByteCharacter(const char *text)
{
    for (const char *c = text; c != NULL && *c != '\0'; ++c)
        if ((static_cast<unsigned char>(*c) & 0x80) != 0)
            return true;
    return false;
}

// Fills rule (kRuleSize bytes) with the new PIN's length rule when the
// token's bounds are usable ones, and gives the bounds to check; an empty
// rule otherwise. The bounds are in bytes, as strlen counts: when the new
// PIN holds characters of more than one byte, a note says how they count.
// A maximum beyond what a field holds checks no maximum; a minimum beyond
// it is a rule no one could meet here, and the card decides.
bool LengthRule(const CK_TOKEN_INFO &info, bool multiByte, char *rule, CK_ULONG *pMin, CK_ULONG *pMax)
{
    rule[0] = '\0';
    const CK_ULONG min = info.ulMinPinLen;
    CK_ULONG max = info.ulMaxPinLen;
    // CK_EFFECTIVELY_INFINITE (0) fails max >= min >= 1; a minimum that is
    // CK_UNAVAILABLE_INFORMATION would need the same maximum.
    if (min < 1 || max < min || max == CK_UNAVAILABLE_INFORMATION || min > kFieldLimit)
        return false;
    if (max > kFieldLimit) {
        max = kFieldLimit;
        if (min == 1)
            snprintf(rule, kRuleSize, "%s", kRuleLengthAtLeastOne);
        else
            snprintf(rule, kRuleSize, kRuleLengthAtLeast, min);
    } else if (min == max && min == 1) {
        snprintf(rule, kRuleSize, "%s", kRuleLengthOne);
    } else if (min == max) {
        snprintf(rule, kRuleSize, kRuleLengthExact, min);
    } else {
        snprintf(rule, kRuleSize, kRuleLength, min, max);
    }
    if (multiByte)
        snprintf(rule + strlen(rule), kRuleSize - strlen(rule), " %s", kRuleMultiByte);
    *pMin = min;
    *pMax = max;
    return true;
}

// Empties what the holder is to type again; the first of it gets the focus.
void EmptyForRetype(Retype retype, GtkEntry *const entries[3])
{
    const FieldSpan &span = kRetypeFields[retype];
    // GTK wipes the old text as it replaces it: no copy of a PIN is left.
    for (int i = span.first; i < span.first + span.count; ++i)
        gtk_entry_set_text(entries[i], "");
    if (span.count > 0)
        gtk_widget_grab_focus(GTK_WIDGET(entries[span.first]));
}

// Shows a refusal's box, then empties what the holder is to type again.
// The box comes first: while it is open the fields still show what was
// sent. The tries left are read now, after the refused call and before the
// box; a refused new PIN gets the length rule, when the token gave one. The
// texts borrowed from the entries are gone once their fields are emptied.
void ShowRefusal(const CodeMessage &row, const char *rule, GtkEntry *const entries[3])
{
    char detail[kDetailSize];
    snprintf(detail, sizeof(detail), "%s", row.hint);
    const CounterFlags &counter = kCounterFlags[row.counter];
    CK_TOKEN_INFO info;
    if (row.counter != kCountNone && ReadTokenInfo(&info)) {
        const char *tries = (info.flags & counter.locked) != 0     ? counter.lockedText
                            : (info.flags & counter.finalTry) != 0 ? counter.finalText
                            : (info.flags & counter.countLow) != 0 ? kTriesLow
                                                                   : NULL;
        if (tries != NULL)
            snprintf(detail + strlen(detail), sizeof(detail) - strlen(detail), "\n%s", tries);
    }
    if (row.retype == kRetypeNewPin && rule[0] != '\0')
        snprintf(detail + strlen(detail), sizeof(detail) - strlen(detail), "\n%s", rule);
    ShowMessageError(row.message, detail);
    EmptyForRetype(row.retype, entries);
}

// True when rv is success; otherwise its refusal has been shown. On the
// keypad path keypadRows come first.
bool Accepted(const CodeTable &table, const CodeTable &keypadRows, CK_RV rv, bool keypad, const char *rule,
              GtkEntry *const entries[3])
{
    const CodeMessage &row = RowFor(table, keypad ? &keypadRows : NULL, rv);
    if (row.message == NULL)
        return true;
    ShowRefusal(row, rule, entries);
    return false;
}

// The logout, the login and the PIN call, each call that may turn to the
// reader's keypad behind the prompt (promptText; null: none). On the keypad
// path the texts are null and the reader asks for them.
int RunModuleCalls(const PinOperation &op, const char *c_first, const char *c_newPin, bool keypad,
                   const char *promptText, const char *rule, GtkEntry *const entries[3])
{
    GtkWidget *dialog = gtk_widget_get_toplevel(GTK_WIDGET(entries[0]));

    // Ends a login that an earlier operation left behind; nobody being
    // logged in is not an error here. On the keypad path C_SetPIN then
    // asks the reader for the current PIN.
    pFList->C_Logout(hSession);

    CK_RV rv = CKR_OK;
    if (!keypad || op.keypadLogin) {
        if (promptText != NULL)
            ShowKeypadPrompt(dialog, promptText);
        rv = pFList->C_Login(hSession, op.loginUser, Bytes(c_first), Length(c_first));
        HideKeypadPrompt();
        if (!Accepted(op.loginCodes, Table(kKeypadLoginCodes), rv, keypad, rule, entries))
            return 0;
    }

    if (promptText != NULL)
        ShowKeypadPrompt(dialog, promptText);
    rv = op.pinCall(c_first, c_newPin);
    HideKeypadPrompt();
    if (!Accepted(op.pinCallCodes, op.keypadPinCallCodes, rv, keypad, rule, entries))
        return 0;
    return 1;
}

// All three fields left empty, on a token whose reader has a keypad: the
// reader asks for every PIN, which never reaches the program.
int RunOnKeypad(const PinOperation &op, GtkEntry *const entries[3])
{
    if (!OpenSession())
        return 0;
    // The token of the session, read as before any login; a card swapped
    // since the first look may have no keypad, and the fields are empty.
    CK_TOKEN_INFO info;
    if (!ReadTokenInfo(&info) || (info.flags & CKF_PROTECTED_AUTHENTICATION_PATH) == 0) {
        ShowMessageError(kMsgEmptyField, kHintEmptyField);
        return 0;
    }
    // Told with a new PIN the card refuses; the reader checks the lengths.
    char rule[kRuleSize];
    CK_ULONG minLen = 0;
    CK_ULONG maxLen = 0;
    LengthRule(info, false, rule, &minLen, &maxLen);
    return RunModuleCalls(op, NULL, NULL, true, op.keypadText, rule, entries);
}

int RunPinOperation(GladeXML *builder, const PinOperation &op)
{
    int iRes = 0;
    GtkEntry *entries[3];
    for (int i = 0; i < 3; ++i)
        entries[i] = GTK_ENTRY(glade_xml_get_widget(builder, op.entryNames[i]));
    // The texts are the entries' own, borrowed for this call only. The first
    // is c_oldPin or c_Puk, as the operation goes; the sequence both share
    // names it for its place.
    const char *texts[3];
    for (int i = 0; i < 3; ++i)
        texts[i] = gtk_entry_get_text(entries[i]);
    const char *c_first = texts[0];
    const char *c_newPin = texts[1];
    const char *c_confPin = texts[2];

    if (IsEmpty(c_first) && IsEmpty(c_newPin) && IsEmpty(c_confPin)) {
        // From here every path ends in a box, which drops what was typed
        // while the card worked.
        HoldInput();
        if (AnyTokenHasKeypad())
            return RunOnKeypad(op, entries);
        ShowMessageError(kMsgEmptyField, kHintEmptyField);
        return iRes;
    }
    if (IsEmpty(c_first) || IsEmpty(c_newPin) || IsEmpty(c_confPin)) {
        ShowMessageError(kMsgEmptyField, kHintEmptyField);
        return iRes;
    }
    if (strcmp(c_newPin, c_confPin) != 0) {
        ShowMessageError(kMsgNotConfirmed, kHintNotConfirmed);
        // Which of the two masked fields was mistyped cannot be seen.
        EmptyForRetype(kRetypeNewPin, entries);
        return iRes;
    }

    HoldInput();
    if (!OpenSession())
        return iRes;

    // The token's own bounds, checked before any login so that a new PIN it
    // would refuse spends none of the tries.
    CK_TOKEN_INFO info;
    char rule[kRuleSize];
    rule[0] = '\0';
    CK_ULONG minLen = 0;
    CK_ULONG maxLen = 0;
    const bool haveInfo = ReadTokenInfo(&info) != 0;
    if (haveInfo && LengthRule(info, HasMultiByteCharacter(c_newPin), rule, &minLen, &maxLen)) {
        const size_t newLen = strlen(c_newPin);
        if (newLen < minLen || newLen > maxLen) {
            ShowRefusal(kOutsideLengths, rule, entries);
            return iRes;
        }
    }

    // The typed PINs go to the card; a module may still turn to the
    // reader's keypad (OpenSC's C_InitPIN on a card without an SO PIN).
    const bool padReader = haveInfo && (info.flags & CKF_PROTECTED_AUTHENTICATION_PATH) != 0;
    iRes = RunModuleCalls(op, c_first, c_newPin, false, padReader ? op.maybeKeypadText : NULL, rule, entries);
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
