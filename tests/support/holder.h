// The built program on a test card, driven by keyboard as the card holder
// would drive it, one confirm at a time.
#ifndef TESTS_HOLDER_H
#define TESTS_HOLDER_H

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "card.h"
#include "live_program.h"
#include "program_run.h"
#include "texts.h"

// The boxes as the recorder writes them ("\n" in a text as backslash-n).

class Holder {
public:
    // Starts the program configured with the card's module, where the card
    // is visible to it; `over` replaces variables of the card's environment
    // (e.g. OPENSC_CONF).
    explicit Holder(const Card &card, const std::map<std::string, std::string> &over = {});
    // The same with `module` named in the configuration in place of the
    // card's own (a module in front of it, such as gatep11).
    Holder(const Card &card, const std::map<std::string, std::string> &over, const std::string &module);

    // Goes to a page and its first field, types the three fields (Tab
    // between, Enter in the last, over whatever a failed try left there)
    // and answers the box that follows: its record.
    std::string Change(const std::string &oldPin, const std::string &newPin);
    std::string Unblock(const std::string &puk, const std::string &newPin);
    // Types as Change and Unblock do but leaves the box open, then presses
    // Return `returns` times, 0.4 s apart, into whatever has the focus, as a
    // holder who presses it again and again: each press closes the box in
    // view or confirms once more. A box still open after them is answered.
    // The records of every box shown, the first one's included.
    std::vector<std::string> ChangeThenReturn(const std::string &oldPin, const std::string &newPin, int returns);
    std::vector<std::string> UnblockThenReturn(const std::string &puk, const std::string &newPin, int returns);
    // Types as Change does, then runs `whileWorking` (the confirm's module
    // calls may still be under way) and gives the records of every box
    // shown once the program has settled; a box still open is answered.
    std::vector<std::string> ChangeThen(const std::string &oldPin, const std::string &newPin,
                                        const std::function<void(LiveProgram &)> &whileWorking);
    // Goes to a page, leaves its three fields empty and presses Enter in the
    // last, as a holder with a keypad reader does, and answers the box that
    // follows: its record.
    std::string ChangeOnKeypad();
    std::string UnblockOnKeypad();
    // A secret typed elsewhere (on a reader's keypad) that must not turn up
    // in the program's output either.
    void Secret(const std::string &secret);
    // The titles of the prompts the program has shown so far, in order
    // (the keypad's while a call may use the reader's keypad).
    std::vector<std::string> Prompts() const;
    // Presses Cancel: the exit status.
    int Cancel();
    // Nothing typed so far, in anything the program (or its launcher)
    // printed; call after Cancel, when all output is in.
    void ExpectNothingTypedInOutput() const;

private:
    void Type(const std::vector<std::string> &toFirstField, const std::string &first, const std::string &newPin);
    std::string Confirm(const std::vector<std::string> &toFirstField, const std::string &first,
                        const std::string &newPin);
    std::vector<std::string> ConfirmThenReturn(const std::vector<std::string> &toFirstField, const std::string &first,
                                               const std::string &newPin, int returns);

    Install install_;
    LiveProgram program_;
    std::vector<std::string> typed_;
};

#endif
