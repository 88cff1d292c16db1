#!/usr/bin/env python3
"""The benchmark, run by hand (bench/run.sh builds what it needs first).

Prints figures and never fails on a slow machine. Every comparison is a
ratio taken within one round of interleaved runs (the order rotates from
round to round), summarised as median, min and max over the rounds:

1. process start to the dialog window mapped, for each build given (GTK+ 2
   with libglade, GTK+ 2 with GtkBuilder, GTK 3), each against floors of its
   own toolkit: the program's widgets built by hand (no description, no
   loader), and a label and an entry loaded by its loader (libglade or
   GtkBuilder); and the GTK 3 build against the GTK+ 2 builds;
   with --instructions N, also the instructions from start to the map
   under callgrind, N runs of each, against the same floors;
2. peak resident memory (VmHWM) at that moment, and over the whole run, read
   2 s after the map (the window's icon is set by then; the icons installed
   as the package installs them), against the same floors; the icon's sizes
   and any SVG renderer library mapped, for each;
3. one PIN change on SoftHSM2 (through p11-kit): the program from Enter to
   the success box, against C_Login plus C_SetPIN timed inside one process,
   and against pkcs11-tool --change-pin as a whole process;
4. 1000 confirms in one run on the scripted module: the median time per
   confirm in buckets of 100, each as a ratio to the first bucket; the
   sessions still open at the end; resident memory at confirms 1, 500, 1000.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

PINS = ("1234", "5678")  # the throwaway card's PINs, as in benchmod.cpp
PUK = "12345678"


def stats(values):
    return statistics.median(values), min(values), max(values)


def fmt_ratio(values):
    med, lo, hi = stats(values)
    return f"{med:6.2f}  (min {lo:.2f}, max {hi:.2f})"


def fmt_ms(values):
    med, lo, hi = stats(values)
    return f"{med / 1e6:8.1f} ms (min {lo / 1e6:.1f}, max {hi / 1e6:.1f})"


class Xvfb:
    def __init__(self):
        r, w = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(r, 16)
            if not chunk:
                sys.exit("Xvfb did not start")
            number += chunk
        os.close(r)
        self.display = ":" + number.decode().strip()

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def install(tmp, build, name, conf):
    d = os.path.join(tmp, name)
    os.makedirs(d)
    shutil.copy2(os.path.join(build, "changePin"), d)
    shutil.copy2(os.path.join(build, "changePin.glade"), d)
    with open(os.path.join(d, "changePin.conf"), "w") as f:
        f.write(f"pkcs11={conf}\n")
    return os.path.join(d, "changePin")


ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def icon_share(tmp, source, name, pngs):
    """A data directory with the icons as the package installs them (the SVG,
    and the PNGs unless pngs is false), its theme cache made as Debian's
    trigger makes it; it goes before the system's in XDG_DATA_DIRS."""
    share = os.path.join(tmp, name)
    theme = os.path.join(share, "icons", "hicolor")
    os.makedirs(os.path.join(theme, "scalable", "apps"))
    shutil.copy2(os.path.join(source, "data", "changePin.svg"), os.path.join(theme, "scalable", "apps"))
    for size in ICON_SIZES if pngs else ():
        dim = f"{size}x{size}"
        os.makedirs(os.path.join(theme, dim, "apps"))
        shutil.copy2(os.path.join(source, "data", "icons", dim, "changePin.png"), os.path.join(theme, dim, "apps"))
    shutil.copy2("/usr/share/icons/hicolor/index.theme", theme)
    if shutil.which("gtk-update-icon-cache"):
        subprocess.run(["gtk-update-icon-cache", "--quiet", theme], check=True)
    return share


def time_to_map(argv, env, settle_ms):
    """Start argv; ns from just before the start to its window mapped, VmHWM
    in kB then, and, settle_ms after the map, VmHWM, the icon's sizes and
    the SVG renderer's libraries mapped."""
    r, w = os.pipe()
    env = dict(env, BENCH_MODE="map", BENCH_FD=str(w), BENCH_SETTLE_MS=str(settle_ms))
    start = time.monotonic_ns()
    proc = subprocess.Popen(argv, env=env, pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    with os.fdopen(r) as out:
        mapped = out.readline().split()
        settled = out.readline().split()
    proc.wait()
    if not mapped or mapped[0] != "mapped":
        sys.exit(f"{argv[0]}: no window mapped")
    if not settled or settled[0] != "settled":
        sys.exit(f"{argv[0]}: ended before it settled")
    return int(mapped[1]) - start, int(mapped[2]), int(settled[1]), settled[3], settled[4]


def instructions_to_map(argv, env, tmp):
    """Instructions executed from the start of argv to its window mapped,
    counted by callgrind (the process ends at the map)."""
    out = os.path.join(tmp, "callgrind.out")
    env = dict(env, BENCH_MODE="map", BENCH_FD="2")
    env.pop("BENCH_SETTLE_MS", None)
    subprocess.run(["valgrind", "--tool=callgrind", "--quiet", f"--callgrind-out-file={out}"] + argv, env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    total = None
    with open(out) as f:
        for line in f:
            if line.startswith(("summary:", "totals:")):
                total = int(line.split()[1])
    os.remove(out)
    if total is None:
        sys.exit(f"{argv[0]}: callgrind counted nothing")
    return total


class Confirmer:
    """The program in confirm mode, driven one change at a time."""

    def __init__(self, exe, env):
        self.cmd_r, self.cmd_w = os.pipe()
        out_r, out_w = os.pipe()
        env = dict(env, BENCH_MODE="confirm", BENCH_FD=str(out_w), BENCH_CMD_FD=str(self.cmd_r))
        self.proc = subprocess.Popen([exe], env=env, pass_fds=(out_w, self.cmd_r),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(out_w)
        os.close(self.cmd_r)
        self.out = os.fdopen(out_r)
        if self.out.readline().strip() != "ready":
            sys.exit("the program did not show its dialog")

    def change(self, way):
        os.write(self.cmd_w, f"go {way}\n".encode())
        line = self.out.readline().split()
        if not line or line[0] != "confirmed":
            sys.exit(f"the program refused a change: {line}")
        return int(line[1]), int(line[2])

    def quit(self):
        os.write(self.cmd_w, b"quit\n")
        self.proc.wait(timeout=30)


def machine():
    model = "?"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    mem = "?"
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemTotal"):
                mem = f"{int(line.split()[1]) / 1024 / 1024:.1f} GiB"
    return f"nproc {os.cpu_count()}, CPU {model}, memory {mem}"


def needed(exe):
    """The shared libraries an executable names (readelf -d)."""
    out = subprocess.run(["readelf", "-d", exe], check=True, capture_output=True, text=True).stdout
    return [line.split("[", 1)[1].split("]", 1)[0] for line in out.splitlines() if "(NEEDED)" in line]


def describe_build(build):
    """(label, toolkit) of a tree's program, from the libraries it links."""
    libs = needed(os.path.join(build, "changePin"))
    gtk3 = any(lib.startswith("libgtk-3") for lib in libs)
    glade = any(lib.startswith("libglade") for lib in libs)
    if gtk3:
        return "GTK 3", 3
    return ("GTK+ 2, libglade" if glade else "GTK+ 2, GtkBuilder"), 2


def startup(args, tmp, base_env):
    floors_dir = os.path.join(args.builds[0], "bench")
    modules = {2: os.path.join(floors_dir, "libbenchmod.so"), 3: os.path.join(floors_dir, "libbenchmod3.so")}
    shares = {"png": icon_share(tmp, args.source, "share-png", True)}
    runs = {}    # label: (argv, toolkit, share)
    programs = []
    for i, build in enumerate(args.builds):
        label, toolkit = describe_build(build)
        if label in runs:  # two trees of the same build: named by their place
            label = f"{label} [{os.path.relpath(build, args.source)}]"
        runs[label] = ([install(tmp, build, f"startup{i}", args.mock)], toolkit, "png")
        programs.append(label)
    for i, build in enumerate(args.before):
        # An earlier version as it was installed then: the SVG icon alone.
        if "svg" not in shares:
            shares["svg"] = icon_share(tmp, args.source, "share-svg", False)
        label, toolkit = describe_build(build)
        label = f"{label}, before [{os.path.relpath(build, args.source)}]"
        runs[label] = ([install(tmp, build, f"before{i}", args.mock)], toolkit, "svg")
        programs.append(label)
    if args.svg_icon:
        # The icon as 1.0 installed it: the SVG alone.
        if "svg" not in shares:
            shares["svg"] = icon_share(tmp, args.source, "share-svg", False)
        label = programs[0] + ", SVG icon only"
        runs[label] = (runs[programs[0]][0], runs[programs[0]][1], "svg")
        programs.append(label)
    floors = {}  # label: (path, arguments, toolkit)
    floors["floor by hand, GTK+ 2"] = ("bench_floor_hand", [], 2)
    floors["floor by hand, GTK 3"] = ("bench_floor_hand3", [], 3)
    floors["floor libglade: label + entry"] = ("bench_floor_glade", ["floor_entry.glade"], 2)
    floors["floor GtkBuilder: label + entry, GTK+ 2"] = ("bench_floor_builder", ["floor_entry.ui"], 2)
    floors["floor GtkBuilder: label + entry, GTK 3"] = ("bench_floor_builder3", ["floor_entry.ui"], 3)
    for label, (exe, extra, toolkit) in floors.items():
        path = os.path.join(floors_dir, exe)
        if os.path.exists(path) and os.path.exists(modules[toolkit]):
            runs[label] = ([path] + [os.path.join(args.source, "bench", a) for a in extra], toolkit, "png")
    names = list(runs)
    times = {n: [] for n in names}
    at_map = {n: [] for n in names}
    settled = {n: [] for n in names}
    seen = {n: set() for n in names}
    def run(n):
        argv, toolkit, share = runs[n]
        env = dict(base_env, GTK_MODULES=modules[toolkit],
                   XDG_DATA_DIRS=shares[share] + ":" + base_env.get("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))
        return time_to_map(argv, env, args.settle_ms)

    # One run of each, not counted: the files in the page cache, the
    # accessibility bus started, for every round alike.
    for n in names:
        run(n)
    for i in range(args.rounds):
        order = names[i % len(names):] + names[:i % len(names)]
        for n in order:
            t, hwm, later, icon, renderers = run(n)
            times[n].append(t)
            at_map[n].append(hwm)
            settled[n].append(later)
            seen[n].add(f"icon {icon}, renderer {renderers}")

    def versus(values, show=fmt_ratio):
        for p in programs:
            toolkit = runs[p][1]
            hand = "floor by hand, GTK 3" if toolkit == 3 else "floor by hand, GTK+ 2"
            loader = ("floor GtkBuilder: label + entry, GTK 3" if toolkit == 3 else
                      "floor libglade: label + entry" if "libglade" in p else
                      "floor GtkBuilder: label + entry, GTK+ 2")
            for f in (hand, loader):
                if f in values:
                    print(f"    {p} / {f}: {show([x / y for x, y in zip(values[p], values[f])])}")
        current = programs[:len(args.builds)]
        for p in current:
            if runs[p][1] == 3:
                for q in current:
                    if runs[q][1] == 2:
                        print(f"    {p} / {q}: {show([x / y for x, y in zip(values[p], values[q])])}")

    width = max(len(n) for n in names)
    print(f"\n(1) process start to the dialog window mapped, {args.rounds} interleaved rounds")
    for n in names:
        print(f"    {n:{width}s} {fmt_ms(times[n])}")
    versus(times)
    for title, values in (("when the window is mapped", at_map),
                          (f"over the whole run: {args.settle_ms} ms after the map, the icon set", settled)):
        print(f"\n(2) peak resident memory (VmHWM) {title}")
        for n in names:
            med, lo, hi = stats(values[n])
            print(f"    {n:{width}s} {med / 1024:8.1f} MiB (min {lo / 1024:.1f}, max {hi / 1024:.1f})")
        versus(values)
    print("\n    the window's icon (sizes in its property) and the SVG renderer's libraries mapped:")
    for n in names:
        print(f"    {n:{width}s} {'; '.join(sorted(seen[n]))}")
    if args.instructions > 0 and shutil.which("valgrind"):
        counts = {n: [] for n in names}
        for i in range(args.instructions):
            order = names[i % len(names):] + names[:i % len(names)]
            for n in order:
                argv, toolkit, share = runs[n]
                env = dict(base_env, GTK_MODULES=modules[toolkit],
                           XDG_DATA_DIRS=shares[share] + ":" + base_env.get("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))
                counts[n].append(instructions_to_map(argv, env, tmp))
        print(f"\n(1b) instructions from process start to the window mapped (callgrind), {args.instructions} runs")
        for n in names:
            med, lo, hi = stats(counts[n])
            print(f"    {n:{width}s} {med / 1e6:8.2f} M (min {lo / 1e6:.2f}, max {hi / 1e6:.2f})")
        versus(counts, lambda values: f"{statistics.median(values):6.3f}  (min {min(values):.3f}, max {max(values):.3f})")


def start_card(args, tmp, name):
    """A SoftHSM2 card behind its own p11-kit server: (dir, client module, server address)."""
    card = os.path.join(tmp, name)
    card_sh = os.path.join(args.source, "scripts", "card.sh")
    subprocess.run(["bash", card_sh, "start", card, name, PINS[0], PUK], check=True, stdout=subprocess.DEVNULL)
    values = subprocess.run(
        ["bash", "-c", 'source "$0/env" && printf "%s\\n%s\\n" "$CARD_CLIENT_MODULE" "$P11_KIT_SERVER_ADDRESS"',
         card], check=True, capture_output=True, text=True).stdout.split("\n")
    return card, values[0], values[1]


def stop_card(args, card):
    subprocess.run(["bash", os.path.join(args.source, "scripts", "card.sh"), "stop", card], stdout=subprocess.DEVNULL)


def softhsm(args, tmp, base_env):
    # Two cards: a SoftHSM2 instance that stays running does not see a PIN
    # that another process changed, so the program, which runs throughout,
    # has a card of its own; the references, which start afresh for each
    # change, share the other.
    cards = [start_card(args, tmp, "BenchProgram"), start_card(args, tmp, "BenchReference")]
    try:
        (_, client, program_address), (_, _, reference_address) = cards
        program = Confirmer(install(tmp, args.build, "softhsm", client),
                            dict(base_env, P11_KIT_SERVER_ADDRESS=program_address))
        reference_env = dict(base_env, P11_KIT_SERVER_ADDRESS=reference_address)
        direct = subprocess.Popen([os.path.join(args.build, "bench", "p11direct"), client], env=reference_env,
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        way = {"program": 0, "reference": 0}  # each card's PIN is PINS[way]

        def by_program():
            took = program.change(way["program"])[0]
            way["program"] ^= 1
            return took

        def by_direct():
            direct.stdin.write(f"go {way['reference']}\n")
            direct.stdin.flush()
            line = direct.stdout.readline().split()
            if not line or line[0] != "changed":
                sys.exit(f"p11direct: {line}")
            way["reference"] ^= 1
            return int(line[1])

        def by_tool():
            w = way["reference"]
            start = time.monotonic_ns()
            subprocess.run(["pkcs11-tool", "--module", client, "--login", "--pin", PINS[w], "--change-pin",
                            "--new-pin", PINS[1 - w]], env=reference_env, check=True, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            took = time.monotonic_ns() - start
            way["reference"] ^= 1
            return took

        ways = {"program": by_program, "C_Login + C_SetPIN": by_direct, "pkcs11-tool": by_tool}
        names = list(ways)
        times = {n: [] for n in names}
        for i in range(args.rounds):
            for n in names[i % 3:] + names[:i % 3]:
                times[n].append(ways[n]())
        program.quit()
        direct.stdin.close()
        direct.wait()
    finally:
        for card in cards:
            stop_card(args, card[0])
    print(f"\n(3) one PIN change on SoftHSM2 behind p11-kit, {args.rounds} interleaved rounds")
    print(f"    {'program, Enter to box':26s} {fmt_ms(times['program'])}")
    print(f"    {'C_Login + C_SetPIN':26s} {fmt_ms(times['C_Login + C_SetPIN'])}")
    print(f"    {'pkcs11-tool, whole':26s} {fmt_ms(times['pkcs11-tool'])}")
    for n in names[1:]:
        print(f"    program / {n:22s} {fmt_ratio([p / f for p, f in zip(times['program'], times[n])])}")


def many_confirms(args, tmp, base_env):
    log = os.path.join(tmp, "calls")
    env = dict(base_env, MOCKP11_LOG=log, MOCKP11_SCRIPT=os.path.join(tmp, "no-script"))
    program = Confirmer(install(tmp, args.build, "many", args.mock), env)
    times, rss = [], []
    for i in range(args.confirms):
        t, r = program.change(i % 2)
        times.append(t)
        rss.append(r)
    with open(log) as f:
        calls = f.read().splitlines()
    program.quit()
    opened = sum(1 for c in calls if c.startswith("C_OpenSession") and " rv=0x0 " in c + " ")
    closed = sum(1 for c in calls if c.startswith("C_CloseSession") and c.endswith("rv=0x0"))
    print(f"\n(4) {args.confirms} confirms in one run on the scripted module")
    buckets = [times[i:i + 100] for i in range(0, len(times), 100)]
    first = statistics.median(buckets[0])
    print(f"    median per confirm, first 100: {first / 1e6:.2f} ms")
    for b, bucket in enumerate(buckets):
        print(f"    confirms {b * 100 + 1:4d}-{b * 100 + len(bucket):4d}: median {statistics.median(bucket) / 1e6:6.2f} ms,"
              f" ratio to the first {statistics.median(bucket) / first:.2f}")
    print(f"    sessions open at the end: {opened - closed} ({opened} opened, {closed} closed)")
    for k in (1, len(rss) // 2, len(rss)):
        print(f"    resident memory after confirm {k:4d}: {rss[k - 1] / 1024:.1f} MiB")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", required=True, action="append", dest="builds",
                   help="a Release tree with changePin, the mock and bench/; once for each build to measure"
                        " (the first one's floors, mock and references serve all)")
    p.add_argument("--only-startup", action="store_true", help="measures (1) and (2) only")
    p.add_argument("--settle-ms", type=int, default=2000, help="how long after the map the lifetime peak is read")
    p.add_argument("--before", action="append", default=[],
                   help="a tree of an earlier version, measured in (1) and (2) with the SVG icon alone installed")
    p.add_argument("--svg-icon", action="store_true",
                   help="also the first build with the SVG icon alone, as installed before the PNGs")
    p.add_argument("--rounds", type=int, default=20)
    p.add_argument("--instructions", type=int, default=3,
                   help="callgrind runs of each in (1b), the instructions to the map; 0: none")
    p.add_argument("--confirms", type=int, default=1000)
    args = p.parse_args()
    args.source = os.path.dirname(here)
    args.builds = [os.path.abspath(b) for b in args.builds]
    args.before = [os.path.abspath(b) for b in args.before]
    args.build = args.builds[0]
    args.mock = os.path.join(args.build, "tests", "mock", "libmockp11.so")

    # A session bus of the benchmark's own, as a desktop has one: GTK 3
    # connects to the accessibility bus through it, and without one the
    # first GTK 3 process would start a bus of its own on the X display
    # (D-Bus autolaunch), which later processes then find.
    # The bus and the services it starts say what they do on their standard
    # output and error: that goes nowhere, the benchmark's own on the side.
    if os.environ.get("BENCH_OWN_BUS") is None and shutil.which("dbus-run-session"):
        sys.stdout.flush()
        sys.stderr.flush()
        own = [os.dup(1), os.dup(2)]
        for fd in own:
            os.set_inheritable(fd, True)
        os.environ["BENCH_OWN_BUS"] = f"{own[0]},{own[1]}"
        quiet = os.open(os.devnull, os.O_WRONLY)
        os.dup2(quiet, 1)
        os.dup2(quiet, 2)
        os.execvp("dbus-run-session", ["dbus-run-session", "--", sys.executable, os.path.abspath(__file__)]
                  + sys.argv[1:])
    if "," in os.environ.get("BENCH_OWN_BUS", ""):
        for target, fd in enumerate(os.environ["BENCH_OWN_BUS"].split(","), start=1):
            os.dup2(int(fd), target)
            os.close(int(fd))
        os.environ["BENCH_OWN_BUS"] = "in use"
    print("Machine:", machine())
    xvfb = Xvfb()
    tmp = tempfile.mkdtemp(prefix="changepin-bench.")
    try:
        base_env = dict(os.environ, DISPLAY=xvfb.display, LC_ALL="C",
                        GTK_MODULES=os.path.join(args.build, "bench", "libbenchmod.so"))
        if args.only_startup:
            startup(args, tmp, base_env)
            return
        startup(args, tmp, base_env)
        softhsm(args, tmp, base_env)
        many_confirms(args, tmp, base_env)
    finally:
        xvfb.stop()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
