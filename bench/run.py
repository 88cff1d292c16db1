#!/usr/bin/env python3
"""The benchmark, run by hand (bench/run.sh builds what it needs first).

Prints figures and never fails on a slow machine. Every comparison is a
ratio taken within one round of interleaved runs (the order rotates from
round to round), summarised as median, min and max over the rounds:

1. process start to the dialog window mapped, against two floors of ours:
   a libglade window alone, and one with a label and an entry;
2. peak resident memory (VmHWM) at that moment, against the same floors;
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


def time_to_map(argv, env):
    """Start argv; ns from just before the start to its window mapped, and VmHWM in kB."""
    r, w = os.pipe()
    env = dict(env, BENCH_MODE="map", BENCH_FD=str(w))
    start = time.monotonic_ns()
    proc = subprocess.Popen(argv, env=env, pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    with os.fdopen(r) as out:
        line = out.readline().split()
    proc.wait()
    if not line or line[0] != "mapped":
        sys.exit(f"{argv[0]}: no window mapped")
    return int(line[1]) - start, int(line[2])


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


def startup(args, tmp, base_env):
    exe = install(tmp, args.build, "startup", args.mock)
    floor = os.path.join(args.build, "bench", "bench_floor")
    runs = {
        "program": [exe],
        "floor: window": [floor, os.path.join(args.source, "bench", "floor_window.glade")],
        "floor: label + entry": [floor, os.path.join(args.source, "bench", "floor_entry.glade")],
    }
    names = list(runs)
    times = {n: [] for n in names}
    peaks = {n: [] for n in names}
    for i in range(args.rounds):
        order = names[i % 3:] + names[:i % 3]
        for n in order:
            t, hwm = time_to_map(runs[n], base_env)
            times[n].append(t)
            peaks[n].append(hwm)
    print(f"\n(1) process start to the dialog window mapped, {args.rounds} interleaved rounds")
    for n in names:
        print(f"    {n:22s} {fmt_ms(times[n])}")
    for n in names[1:]:
        print(f"    program / {n:22s} {fmt_ratio([p / f for p, f in zip(times['program'], times[n])])}")
    print("\n(2) peak resident memory (VmHWM) when the window is mapped")
    for n in names:
        med, lo, hi = stats(peaks[n])
        print(f"    {n:22s} {med / 1024:8.1f} MiB (min {lo / 1024:.1f}, max {hi / 1024:.1f})")
    for n in names[1:]:
        print(f"    program / {n:22s} {fmt_ratio([p / f for p, f in zip(peaks['program'], peaks[n])])}")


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
    p.add_argument("--build", required=True, help="a Release tree with changePin, the mock and bench/")
    p.add_argument("--rounds", type=int, default=20)
    p.add_argument("--confirms", type=int, default=1000)
    args = p.parse_args()
    args.source = os.path.dirname(here)
    args.build = os.path.abspath(args.build)
    args.mock = os.path.join(args.build, "tests", "mock", "libmockp11.so")

    print("Machine:", machine())
    xvfb = Xvfb()
    tmp = tempfile.mkdtemp(prefix="changepin-bench.")
    try:
        base_env = dict(os.environ, DISPLAY=xvfb.display, LC_ALL="C",
                        GTK_MODULES=os.path.join(args.build, "bench", "libbenchmod.so"))
        startup(args, tmp, base_env)
        softhsm(args, tmp, base_env)
        many_confirms(args, tmp, base_env)
    finally:
        xvfb.stop()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
