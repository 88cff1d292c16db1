// A helper process the test talks to in lines, started with pipes.
#include "piped.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

// Forks a helper whose standard input and output are pipes held by the caller as streams, with its
// errors sent to a file. Both pipes exist before the fork; the child moves its ends onto 0 and 1,
// and the parent keeps the opposite ends.
int SpawnPiped(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env,
               const std::string &errPath, FILE **in, FILE **out)
{
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0)
        return -1;
    if (pipe(fromChild) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err >= 0)
            dup2(err, 2);
        // The child's copy of toChild[1] must go too, or closing *in would never give it end of
        // file.
        for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]})
            close(fd);
        for (const auto &kv : env)
            setenv(kv.first.c_str(), kv.second.c_str(), 1);
        std::vector<char *> args;
        for (const auto &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    *in = fdopen(toChild[1], "w");
    *out = fdopen(fromChild[0], "r");
    return pid;
}

