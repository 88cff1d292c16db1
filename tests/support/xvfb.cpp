// A private Xvfb for one test binary: it picks its own display number
// (-displayfd), dies with the test binary, and is stopped at the end.
#include "xvfb.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

Xvfb::Xvfb(const std::string &screen, bool makeDefault)
{
    int fds[2];
    if (pipe(fds) != 0) {
        perror("pipe");
        abort();
    }
    pid_ = fork();
    if (pid_ == 0) {
        // The server must neither outlive a test binary that aborts nor keep
        // its output open (the test runner waits for that to close).
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        close(fds[0]);
        char fd[16];
        snprintf(fd, sizeof(fd), "%d", fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd, "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
               (char *)NULL);
        fprintf(stderr, "cannot run Xvfb (Debian package xvfb)\n");
        _exit(127);
    }
    // Our copy of the write end must go, or the read below would never see the end of the pipe
    // when Xvfb dies without writing.
    close(fds[1]);
    std::string number;
    char c;
    // "99" and a newline become ":99".
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty()) {
        fprintf(stderr, "Xvfb did not start\n");
        abort();
    }
    display_ = ":" + number;
    if (makeDefault)
        setenv("DISPLAY", display_.c_str(), 1);
}

Xvfb::~Xvfb()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        // Waits for the server to end, which also leaves no zombie.
        waitpid(pid_, NULL, 0);
    }
}
