// A real software token for tests: one SoftHSM2 token, served alone by
// "p11-kit server" so that the client module shows exactly that one card.
#ifndef TESTS_CARD_H
#define TESTS_CARD_H

#include <string>

struct Card {
    Card(const std::string &label, const std::string &userPin, const std::string &soPin);
    ~Card();
    Card(const Card &) = delete;
    Card &operator=(const Card &) = delete;

    // Does `pin` log in, as the user or as the security officer? Asked of
    // pkcs11-tool, a client independent of the program.
    bool LogsIn(const std::string &pin, bool so = false) const;

    std::string dir;
    std::string label;
    std::string serverAddress; // P11_KIT_SERVER_ADDRESS for the client module
    std::string softhsmConf;   // SOFTHSM2_CONF, to see the token store directly
};

#endif
