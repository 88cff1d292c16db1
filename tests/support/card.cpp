#include "card.h"

#include <gtest/gtest.h>

#include "process.h"

namespace {

std::string FromEnvFile(const std::string &dir, const std::string &name)
{
    ProcessResult r = RunProcess({"/bin/bash", "-c", "source \"$0/env\" && printf %s \"${" + name + "}\"", dir}, {}, "");
    return r.out;
}

} // namespace

Card::Card(const std::string &label_, const std::string &userPin, const std::string &soPin) : label(label_)
{
    dir = MakeTempDir("card");
    ProcessResult r = RunProcess({"/bin/bash", CARD_SCRIPT, "start", dir, label, userPin, soPin}, {}, "", 60);
    if (r.status != 0)
        ADD_FAILURE() << "card.sh start failed: " << r.out << r.err;
    serverAddress = FromEnvFile(dir, "P11_KIT_SERVER_ADDRESS");
    softhsmConf = FromEnvFile(dir, "SOFTHSM2_CONF");
    if (serverAddress.empty())
        ADD_FAILURE() << "no server address for card " << label;
}

Card::~Card()
{
    RunProcess({"/bin/bash", CARD_SCRIPT, "stop", dir}, {}, "");
}

bool Card::LogsIn(const std::string &pin, bool so) const
{
    ProcessResult r = RunProcess({"/bin/bash", CARD_SCRIPT, "check", dir, pin, so ? "so" : "user"}, {}, "", 60);
    // 2 is neither a yes nor a no: the card itself is broken.
    if (r.status != 0 && r.status != 1)
        ADD_FAILURE() << "card.sh check failed: " << r.out << r.err;
    return r.status == 0;
}
