// A real token for tests, made fresh by scripts/card.sh and stopped with
// the object: SoftHSM2 served alone by "p11-kit server" (never locks), the
// opencryptoki soft token in namespaces of its own, or tpm2-pkcs11 on a
// software TPM (both lock after three wrong PINs), or an emulated OpenPGP
// card behind pcscd, seen through OpenSC (three tries each for the PIN and
// the Admin PIN, the PUK here), or an emulated PKCS#15 card the same way
// (three tries each for the PIN and its PUK, no SO PIN). The two OpenSC
// cards can sit in an emulated reader with a keypad (tests/padreader).
#ifndef TESTS_CARD_H
#define TESTS_CARD_H

#include <string>
#include <vector>

enum class CardKind { SoftHsm, OpenCryptoki, Tpm, OpenPgp, Pkcs15 };
// The reader of an OpenSC card: vpcd's as it comes, or the same with a keypad.
enum class CardReader { Plain, PinPad };

struct Card {
    Card(const std::string &label, const std::string &userPin, const std::string &soPin,
         CardKind kind = CardKind::SoftHsm, CardReader reader = CardReader::Plain);
    // Stops the card and fails the test if any of its processes is left.
    ~Card();
    Card(const Card &) = delete;
    Card &operator=(const Card &) = delete;

    // Does `pin` log in, as the user or as the security officer? Asked of
    // pkcs11-tool, a client independent of the program.
    bool LogsIn(const std::string &pin, bool so = false) const;
    // The same, with the reason of a refusal: "ok", "CKR_PIN_INCORRECT",
    // "CKR_PIN_LOCKED", ...
    std::string Login(const std::string &pin, bool so = false) const;
    // The token's flags as pkcs11-tool -T shows them ("user PIN locked", ...).
    std::string Flags() const;
    // Failed tries since the last good login of `who` ("user PIN" or "SO
    // PIN"), 0 to 3, as the flags tell them without a login (a login would
    // reset them).
    int FailuresInFlags(const std::string &who) const;
    // The TPM's count of failed authorisations, shared by user and SO.
    int LockoutCount() const;
    // The tries left to the user PIN or the PUK of a PKCS#15 card (the
    // Admin PIN of an OpenPGP card), from the card's own memory: OpenSC
    // cannot ask the PKCS#15 card for them.
    int TriesLeft(bool puk = false) const;
    // The keypad reader: types `entries` on its keypad, one for each PIN it
    // will ask for, in order (digits, "timeout" or "cancel").
    void Keypad(const std::vector<std::string> &entries) const;
    // What the keypad reader did since the card started: a line for each PIN
    // command (what it asked for, the command's header, the answer).
    std::vector<std::string> KeypadLog() const;
    // The entries typed on the keypad that no command has taken yet.
    int KeysLeft() const;
    void ClearLockout() const;
    // The command line that runs `argv` where the card is visible to it.
    std::vector<std::string> Exec(const std::vector<std::string> &argv) const;

    CardKind kind;
    std::string dir;
    std::string label;
    std::string module;        // what the program's configuration names
    std::string serverAddress; // P11_KIT_SERVER_ADDRESS for the client module (softhsm, tpm)
    std::string softhsmConf;   // SOFTHSM2_CONF, to see the token store directly (softhsm)
    // OpenSC's configuration as it stands without the unblock block (OpenSC kinds).
    std::string openscStockConf;

private:
    std::string Script(const std::vector<std::string> &args, int *status = nullptr) const;
    std::vector<int> Processes() const;

    std::string pidNamespace_; // of the card's services, where it has one
};

const char *CardKindName(CardKind kind);

#endif
