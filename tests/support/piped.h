// A helper process the test talks to in lines: its standard input and
// output are pipes of the test's (the Wayland keyboard, the GNOME Shell
// driver).
#ifndef TESTS_PIPED_H
#define TESTS_PIPED_H

#include <stdio.h>

#include <map>
#include <string>
#include <vector>

// Starts argv with `env` added, its standard input and output pipes of
// ours; its errors go to `errPath`. The pid, or -1.
int SpawnPiped(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env,
               const std::string &errPath, FILE **in, FILE **out);

#endif
