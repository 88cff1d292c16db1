#!/usr/bin/python3
"""Prints the accessible tree of one running program, read over AT-SPI.

    atspi_dump.py PID [TIMEOUT_SECONDS]

Waits until the application with process id PID is on the accessibility bus
and has a showing window, then prints one line per accessible object of its
windows, depth first:

    DEPTH<TAB>ROLE<TAB>NAME<TAB>DESCRIPTION<TAB>TEXT<TAB>RELATIONS<TAB>STATES

TEXT is what the object's text interface gives (empty without one). RELATIONS
is "type=NAME|NAME;type=..." with the names of the targets. STATES is the
object's states, "focused,showing,...", sorted. Tabs, line breaks
and backslashes inside fields are written as \\t, \\n and \\\\. Exits 2 when the
application does not appear in time.
"""
import sys
import time

import pyatspi


def escape(text):
    return (text or "").replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


def text_of(acc):
    try:
        text = acc.queryText()
    except NotImplementedError:
        return ""
    return text.getText(0, text.characterCount)


def relations_of(acc):
    parts = []
    for relation in acc.getRelationSet():
        kind = pyatspi.relationToString(relation.getRelationType()).lower().replace("_", "-")
        names = [relation.getTarget(i).name for i in range(relation.getNTargets())]
        parts.append(kind + "=" + "|".join(escape(n) for n in names))
    return ";".join(sorted(parts))


def states_of(acc):
    return ",".join(sorted(pyatspi.stateToString(s).lower().replace("_", "-") for s in acc.getState().getStates()))


def dump(acc, depth, out):
    out.append("\t".join([str(depth), acc.getRoleName(), escape(acc.name), escape(acc.description),
                          escape(text_of(acc)), relations_of(acc), states_of(acc)]))
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            dump(child, depth + 1, out)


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


def main():
    pid = int(sys.argv[1])
    timeout = float(sys.argv[2]) if len(sys.argv) > 2 else 20
    deadline = time.monotonic() + timeout
    while True:
        app = find_app(pid)
        if app is not None:
            windows = [app.getChildAtIndex(i) for i in range(app.childCount)]
            showing = [w for w in windows if w is not None and w.getState().contains(pyatspi.STATE_SHOWING)]
            if showing:
                break
        if time.monotonic() > deadline:
            print("no application with pid %d on the accessibility bus" % pid, file=sys.stderr)
            return 2
        time.sleep(0.1)
    out = []
    for window in showing:
        dump(window, 0, out)
    print("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
