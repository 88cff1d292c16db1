#!/usr/bin/python3
"""Acts on one running program over AT-SPI, as assistive technology can.

    atspi_act.py PID VERB NAME [VERB NAME ...]

Finds, in the windows of the application with process id PID, the first
accessible object named NAME that can take VERB, and does it; the steps run
in the order given, each once the one before has been answered:

    copy NAME    EditableText.copyText over the object's whole text
    cut NAME     EditableText.cutText over the object's whole text
    select NAME  Text.setSelection over the object's whole text
    do NAME      the object's first action (a button's "click", an entry's
                 "activate"), asked again while the toolkit says it is busy
                 with one already
    text NAME    prints the object's text

Prints one line per step: "VERB<TAB>NAME<TAB>RESULT" (a "do" answers
"done" or "refused"). GTK 3's bridge runs an action as it answers it: an
action that opens a box leaves the program deaf to AT-SPI until the box is
closed, so nothing more is asked after a "do". Exits 2 when the
application or an object does not appear within 20 s.
"""
import sys
import time

import pyatspi

TIMEOUT = 20


def find_app(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:  # an application leaving the bus meanwhile
            continue
    return None


def can(acc, verb):
    try:
        if verb in ("copy", "cut"):
            acc.queryEditableText()
        elif verb in ("select", "text"):
            acc.queryText()
        else:
            return acc.queryAction().nActions > 0
    except NotImplementedError:
        return False
    return True


def search(acc, name, verb):
    if acc is None:
        return None
    if acc.name == name and can(acc, verb):
        return acc
    for i in range(acc.childCount):
        found = search(acc.getChildAtIndex(i), name, verb)
        if found is not None:
            return found
    return None


def find(pid, name, verb):
    deadline = time.monotonic() + TIMEOUT
    while True:
        app = find_app(pid)
        found = search(app, name, verb) if app is not None else None
        if found is not None:
            return found
        if time.monotonic() > deadline:
            return None
        time.sleep(0.1)


def act(acc, verb):
    if verb in ("copy", "cut"):
        count = acc.queryText().characterCount
        editable = acc.queryEditableText()
        return str(editable.copyText(0, count) if verb == "copy" else editable.cutText(0, count))
    if verb == "select":
        text = acc.queryText()
        if text.getNSelections() > 0:
            return str(text.setSelection(0, 0, text.characterCount))
        return str(text.addSelection(0, text.characterCount))
    if verb == "text":
        text = acc.queryText()
        return text.getText(0, text.characterCount)
    action = acc.queryAction()
    # GTK+ 2's accessibles refuse a second action while one still waits for
    # its idle; GTK 3's act at once.
    deadline = time.monotonic() + TIMEOUT
    while not action.doAction(0):
        if time.monotonic() > deadline:
            return "refused"
        time.sleep(0.05)
    return "done"


def main():
    pid = int(sys.argv[1])
    steps = sys.argv[2:]
    if len(steps) % 2 != 0:
        print(__doc__, file=sys.stderr)
        return 1
    for verb, name in zip(steps[0::2], steps[1::2]):
        acc = find(pid, name, verb)
        if acc is None:
            print("no object named %r that can %s" % (name, verb), file=sys.stderr)
            return 2
        print("%s\t%s\t%s" % (verb, name, act(acc, verb)), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
