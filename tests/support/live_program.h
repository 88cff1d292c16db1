// The built executable running on the test's X server, driven by xdotool
// through the keyboard as a card holder would drive it. Boxes stay open
// until the test answers them.
#ifndef TESTS_LIVE_PROGRAM_H
#define TESTS_LIVE_PROGRAM_H

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "program_run.h"

class LiveProgram {
public:
    // `launcher`, when given, is a command line that runs the executable
    // given as its last argument (e.g. inside a card's namespaces).
    LiveProgram(const Install &install, const std::map<std::string, std::string> &env,
                const std::vector<std::string> &launcher = {});
    ~LiveProgram();

    // Gives the main window the keyboard focus, then presses keys
    // (xdotool key names, e.g. "Tab", "Return", "alt+s").
    void Keys(const std::vector<std::string> &keys);
    void Type(const std::string &text);
    // Types three fields of a page from the one with the focus, Tab between
    // them, and presses Enter in the last: one confirm.
    void Fill(const std::string &first, const std::string &second, const std::string &third);
    // Waits for the next box, answers it with `key` (Return: OK), waits
    // until it is gone, and gives back its record ("error\ttext" or
    // "info\ttext"). `whileOpen`, if given, runs once the box is on screen,
    // before it is answered.
    std::string AnswerBox(const std::function<void()> &whileOpen = {}, const std::string &key = "Return");
    // Presses `key` `times` times, each `delayMs` after the one before (the
    // first after the last key sent), into whichever window has the focus (a
    // box, while one is open), as a holder who presses it again and again;
    // nothing is focused first.
    void PressRepeatedly(const std::string &key, int times, int delayMs);
    // Waits until the program has handled the keys sent (no new box for a
    // few seconds), answers the box still open, if any, and gives the
    // records of the boxes shown since the last one answered.
    std::vector<std::string> SettleBoxes();
    // Presses Cancel by its mnemonic and waits for the end: the exit status.
    int Cancel();
    // Waits for the end without doing anything: the exit status, -1 when the
    // program had to be killed.
    int WaitForExit();

    // X windows: the main window, and box `index` (0-based) once it is shown.
    const std::string &windowXid() const { return windowXid_; }
    int pid() const { return pid_; }
    std::string BoxXid(size_t index);

    std::string out() const;
    std::string err() const;
    // The recorder's lines of the windows shown so far ("window\ttitle\t
    // focus"): the main window first, then each prompt, such as the one
    // shown while the reader's keypad may be in use.
    std::vector<std::string> WindowRecords() const;

private:
    std::vector<std::string> Records(const std::string &file) const;
    std::vector<std::string> BoxRecords() const;
    std::string WaitForBox(size_t index);
    std::string WaitForRecord(const std::string &file, const std::string &prefix, size_t index);
    void Focus(const std::string &xid);
    bool WindowExists(const std::string &xid);
    // Waits until the window `xid` (a box just answered) is destroyed.
    void WaitUntilGone(const std::string &xid);
    void Xdotool(const std::vector<std::string> &args);

    std::string work_;
    int pid_ = -1;
    std::string windowXid_;
    size_t boxesSeen_ = 0;
};

#endif
