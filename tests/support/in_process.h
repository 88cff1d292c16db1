// This test process as one run of the program: start-up reads
// "<this binary>.conf", and the test module is scripted and recorded in a
// directory of the test's own.
#ifndef TESTS_IN_PROCESS_H
#define TESTS_IN_PROCESS_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

class InProcessRun : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void WriteConf(const std::string &module) const;
    void Script(const std::string &text) const;
    std::vector<std::string> Calls() const;
    // Module start-up with its trace lines kept off the test's output.
    int QuietInitP11() const;

    std::string conf_, work_;
};

#endif
