#!/usr/bin/env bash
# The project on a fresh Debian 13 (trixie) or 14 (forky), proven by hand
# from a Debian machine (root): makes a minimal root of that release with
# debootstrap, copies this tree into a fresh copy of it and there runs, as a
# holder or a maintainer would, the README's two commands (scripts/demo.sh,
# scripts/test.sh), builds and installs the Debian package and opens the
# installed program on the demo card. The package is built first as
# Debian's build servers build it (only the first alternatives of its build
# dependencies, in the bare root), linted as an upload with the release's
# lintian, and tested installed with autopkgtest. Prints each step and ends
# with "N passed, N failed".
#
#   scripts/debian13-proof.sh [ctest arguments for scripts/test.sh...]
#   scripts/debian14-proof.sh [ctest arguments...]   (DEBIAN_PROOF_RELEASE=14)
#
# The root is made once from the archive apt uses here, with the release's
# -updates and -security suites, and kept in DEBIAN13_CACHE or
# DEBIAN14_CACHE (default /var/cache/changepin-debian13 or -debian14) with
# the packages it downloaded; each run works on a fresh copy of it, removed
# at the end. On Debian 14 the proof also checks that nothing of GTK+ 2 or
# libglade was installed: there the program is the GTK 3 build.
#
# The copy becomes the root with pivot_root inside a private mount and pid
# namespace (a plain chroot breaks unshare --propagation and nsenter
# --mount, which the test cards use). Steps that download packages share
# this machine's network; the others run in a network namespace of their
# own with only loopback, so the test cards' ports never meet this
# machine's. Every mount lives in those namespaces and every process ends
# with them: the script checks that nothing is left.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
number=${DEBIAN_PROOF_RELEASE:-13}
case "$number" in
    13) suite=trixie ;;
    14) suite=forky ;;
    *)
        echo "debian13-proof.sh: DEBIAN_PROOF_RELEASE must be 13 or 14, not '$number'" >&2
        exit 2
        ;;
esac
me=debian$number-proof.sh
cache_var=DEBIAN${number}_CACHE
cache=${!cache_var:-/var/cache/changepin-debian$number}
base=$cache/base
work=''
started=$(date +%s)

die() {
    printf '%s: %s\n' "$me" "$*" >&2
    exit 1
}
[[ "$(id -u)" -eq 0 ]] || die "run it as root"
for t in debootstrap unshare pivot_root ip findmnt flock; do
    command -v "$t" >/dev/null || die "needs $t (apt-get install debootstrap util-linux iproute2)"
done

# --- the archive ----------------------------------------------------------------
# The first Debian archive and security archive named in apt's sources,
# one-line or deb822 style.
archive_uris() {
    {
        cat /etc/apt/sources.list 2>/dev/null || true
        cat /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null || true
    } | sed -n -E \
        -e 's/^[[:space:]]*deb[[:space:]]+(\[[^]]*\][[:space:]]+)?([a-z]+:[^[:space:]]+).*/\2/p' \
        -e 's/^[[:space:]]*URIs:[[:space:]]*//p' | tr ' ' '\n' | sed '/^$/d'
}
mirror=$(archive_uris | grep -E '/debian/?$' | head -n 1 || true)
security=$(archive_uris | grep -E '/debian-security/?$' | head -n 1 || true)
[[ -n "$mirror" ]] || die "no Debian archive in /etc/apt/sources.list*"
[[ -n "$security" ]] || security=${mirror%/debian*}/debian-security
mirror=${mirror%/}
security=${security%/}

# One proof of a release at a time: runs share the cached root and apt's
# download directory (and its lock).
mkdir -p "$cache"
exec 9>"$cache/.lock"
flock -n 9 || die "another Debian $number proof is running (it holds $cache/.lock)"

# --- the cached root ------------------------------------------------------------
if [[ ! -e "$base/.proof-base" ]]; then
    # An older debootstrap has no script for a newer suite: testing's is
    # unstable's.
    script=()
    [[ -e "/usr/share/debootstrap/scripts/$suite" ]] || script=(/usr/share/debootstrap/scripts/sid)
    echo "== making the Debian $number root in $base (debootstrap --variant=minbase $suite $mirror ${script[*]})"
    mkdir -p "$cache"
    rm -rf -- "$base.new"
    debootstrap --variant=minbase "$suite" "$base.new" "$mirror" "${script[@]}" >"$cache/debootstrap.log" 2>&1 ||
        die "debootstrap failed; see $cache/debootstrap.log"
    cat >"$base.new/etc/apt/sources.list" <<EOF
deb $mirror $suite main
deb $mirror $suite-updates main
deb $security $suite-security main
EOF
    if [[ "$number" == 14 ]]; then
        # Testing's Release files are valid for a week after signing, and
        # the archive this machine is given may be older than its clock:
        # apt would refuse it as expired. Signatures are still checked.
        echo 'Acquire::Check-Valid-Until "false";' >"$base.new/etc/apt/apt.conf.d/99changepin-proof"
    fi
    # Downloads stay in the cache across runs.
    rm -rf -- "$base.new/var/cache/apt/archives"
    date -u >"$base.new/.proof-base"
    rm -rf -- "$base"
    mv -- "$base.new" "$base"
else
    echo "== reusing the Debian $number root in $base (made $(cat "$base/.proof-base"))"
fi
mkdir -p "$cache/archives/partial"

work=$(mktemp -d "$cache/run.XXXXXX")
root=$work/root
cleanup() {
    [[ -n "$work" ]] || return 0
    # Nothing is mounted on the copy out here, but be sure before removing.
    if findmnt -rn -o TARGET | grep -qF -- "$work"; then
        echo "$me: mounts left under $work; not removing it" >&2
        return 0
    fi
    rm -rf --one-file-system -- "$work"
}
trap cleanup EXIT
echo "== fresh copy of the root in $root"
cp -a -- "$base" "$root"
mkdir -p "$root/var/cache/apt/archives"
cp -- /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
echo "== this tree, with its uncommitted changes, into /root/changepin"
mkdir -p "$root/root/changepin"
(cd "$repo" && git ls-files -z --cached --others --exclude-standard |
    xargs -0 -r sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh |
    tar --null -T - -cf -) | tar -xf - -C "$root/root/changepin"

# --- running in the root --------------------------------------------------------
# in_root NET COMMAND...: the command as the root's own, in private mount and
# pid namespaces; NET is "host" (this machine's network) or "private" (only
# loopback). Standard output and error are the caller's.
in_root() {
    local net=$1
    shift
    local flags=(--mount --pid --fork --propagation private)
    [[ "$net" == private ]] && flags+=(--net)
    unshare "${flags[@]}" -- bash -s -- "$root" "$net" "$@" 9>&- <<'INNER'
set -euo pipefail
r=$1 net=$2
shift 2
[[ "$net" == private ]] && ip link set lo up
mount --bind "$r" "$r"
mount -t proc proc "$r/proc"
mount -t sysfs sysfs "$r/sys" 2>/dev/null || mount --rbind /sys "$r/sys"
mount -t tmpfs -o mode=0755,nosuid dev "$r/dev"
for n in null zero full random urandom tty; do
    touch "$r/dev/$n"
    mount --bind "/dev/$n" "$r/dev/$n"
done
ln -s /proc/self/fd "$r/dev/fd"
ln -s /proc/self/fd/0 "$r/dev/stdin"
ln -s /proc/self/fd/1 "$r/dev/stdout"
ln -s /proc/self/fd/2 "$r/dev/stderr"
mkdir "$r/dev/pts" "$r/dev/shm"
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$r/dev/pts"
ln -s pts/ptmx "$r/dev/ptmx"
mount -t tmpfs -o mode=1777,nosuid,nodev shm "$r/dev/shm"
mount -t tmpfs -o mode=0755,nosuid,nodev run "$r/run"
mkdir -p "$r/run/lock"
chmod 1777 "$r/run/lock"
mount -t tmpfs -o mode=1777,nosuid,nodev tmp "$r/tmp"
mount --bind "${r%/root}/../archives" "$r/var/cache/apt/archives"
cd "$r"
mkdir -p .oldroot
pivot_root . .oldroot
cd /
umount -l /.oldroot
rmdir /.oldroot
exec env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 TERM=dumb "$@"
INNER
}

passed=0
failed=0
results=()
step() {  # net name command...: one step, its output indented, then its result
    local net=$1 name=$2 t0 rc=0
    shift 2
    t0=$(date +%s)
    echo "== $name"
    in_root "$net" "$@" 2>&1 | sed 's/^/    /' || rc=$?
    local took=$(($(date +%s) - t0))
    if ((rc == 0)); then
        passed=$((passed + 1))
        results+=("PASS  $name (${took} s)")
        echo "-- PASS: $name (${took} s)"
    else
        failed=$((failed + 1))
        results+=("FAIL  $name (${took} s, status $rc)")
        echo "-- FAIL: $name (${took} s, status $rc)"
    fi
}

# The demo under its own Xvfb: wait for the dialog, then end it with a TERM
# as a holder would; the demo must stop everything and say so.
# Arguments: the demo's environment settings (VAR=VALUE...).
demo_check=$(cat <<'EOF'
set -euo pipefail
cd /root/changepin
log=$(mktemp)
env "$@" scripts/demo.sh >"$log" 2>&1 &
demo=$!
display=''
for ((i = 0; i < 6000; i++)); do
    display=$(sed -n -E 's/.*\(Xvfb on (:[0-9]+)\).*/\1/p' "$log" | head -n 1)
    [[ -n "$display" ]] && break
    kill -0 "$demo" 2>/dev/null || break
    sleep 0.1
done
shown=''
if [[ -n "$display" ]]; then
    for ((i = 0; i < 300; i++)); do
        if DISPLAY=$display xdotool search --onlyvisible --name '^Zelvoro - Ostrimel$' >/dev/null 2>&1; then
            shown=1
            break
        fi
        kill -0 "$demo" 2>/dev/null || break
        sleep 0.1
    done
fi
[[ -n "$shown" ]] && echo "the dialog 'Zelvoro - Ostrimel' is shown on $display"
kill -TERM "$demo" 2>/dev/null || true
rc=0
wait "$demo" || rc=$?
cat "$log"
echo "demo.sh ended with status $rc after a TERM"
# This shell is the namespace's first process: any other one is left over.
left=''
for p in /proc/[0-9]*; do
    [[ "${p#/proc/}" == 1 ]] && continue
    read -r comm <"$p/comm" 2>/dev/null || continue
    left+=" ${p#/proc/}:$comm"
done
[[ -z "$left" ]] || { echo "left running:$left"; exit 1; }
[[ -n "$shown" && "$rc" -eq 143 ]]
EOF
)

# The package first, as Debian's build servers build it: sbuild installs
# build-essential and only the first alternative of each build dependency
# group, with the default build profiles, into a root that has nothing
# else. dpkg-checkbuilddeps then checks the reduced control file, and the
# GTK+ 2 profile is shown unmet where libglade is missing.
step host "build dependencies as sbuild takes them (first alternatives only), installed into the bare root" \
    bash -c 'set -e; export DEBIAN_FRONTEND=noninteractive
             mkdir -p /root/first/debian
             /root/changepin/scripts/first-alternatives.sh /root/changepin/debian/control >/root/first/debian/control
             sed -n "/^Build-Depends/,/^[^ ]/p" /root/first/debian/control | sed "\$d"
             apt-get update -q >/dev/null
             apt-get build-dep -y -q /root/first >/root/first/apt.log 2>&1 || { tail -n 30 /root/first/apt.log; exit 1; }
             dpkg-checkbuilddeps /root/first/debian/control && echo "dpkg-checkbuilddeps: first alternatives met (default profiles)"
             if dpkg-checkbuilddeps -P pkg.changepin.gtk2 /root/first/debian/control 2>/root/first/gtk2; then
                 echo "dpkg-checkbuilddeps -P pkg.changepin.gtk2: met"
             else
                 echo "dpkg-checkbuilddeps -P pkg.changepin.gtk2: $(cat /root/first/gtk2)"
             fi'
step private "scripts/package.sh --source: dpkg-buildpackage with only those, on a clean copy of the tree" \
    bash -c 'rm -rf /root/pkg && mkdir /root/pkg && cd /root/changepin && scripts/package.sh --source /root/pkg &&
             dpkg-deb -f /root/pkg/changepin_*.deb Depends Recommends'
# Then what the README's commands install first themselves (the demo's set,
# then the test set), through this machine's network.
step host "scripts/install-deps.sh demo (what scripts/demo.sh installs first)" \
    bash -c 'cd /root/changepin && scripts/install-deps.sh demo'
step private "scripts/demo.sh: the dialog on the demo card, ended by a TERM" \
    bash -c "$demo_check" demo
step host "scripts/install-deps.sh test (what scripts/test.sh installs first)" \
    bash -c 'cd /root/changepin && scripts/install-deps.sh test'
step private "scripts/test.sh $*" \
    bash -c 'cd /root/changepin && scripts/test.sh "$@"' test "$@"
# The package is made for Debian 12 and 13 and built unchanged on 14.
# Forky's lintian knows newer defaults than those releases can take, and
# says so in four tags, each taken on 14 alone: Standards-Version 4.7.2
# (Debian 13's lintian calls a newer one an error of the package), debhelper
# compat 13 (the newest stable level of Debian 12's and 13's debhelper), and
# Priority and Rules-Requires-Root, which Debian 12's dpkg and lintian still
# need written.
lint_taken=''
[[ "$number" == 14 ]] && lint_taken='^I: changepin source: out-of-date-standards-version 4\.7\.2 |^P: changepin source: package-uses-old-debhelper-compat-version 13$|^P: changepin source: redundant-priority-optional-field |^P: changepin source: redundant-rules-requires-root-no-field '
step private "lintian --pedantic -E -I of the upload (source and binaries): nothing to say" \
    bash -c 'lintian --version; all=$(lintian --pedantic -E -I /root/pkg/*.changes 2>&1 | grep -v "^running with root privileges" || true)
             out=$all
             if [[ -n "$1" ]]; then
                 out=$(grep -v -E -e "$1" <<<"$all" || true)
                 grep -E -e "$1" <<<"$all" | sed "s/^/taken on this release: /" || true
             fi
             printf "%s\n" "${out:-(nothing else)}"; [[ -z "$out" ]]' lint "$lint_taken"
step host "apt-get install of the package (its dependencies from Debian $number)" \
    bash -c 'export DEBIAN_FRONTEND=noninteractive; apt-get install -y -q /root/pkg/changepin_*.deb &&
             dpkg -s changepin | sed -n "/^Version/p;/^Depends/p" && ls -l /usr/bin/changePin'
step private "the installed program on the demo card, ended by a TERM" \
    bash -c "$demo_check" demo DEMO_SKIP_BUILD=1 CHANGEPIN_BIN=/usr/libexec/changePin/changePin
# debci's run of debian/tests on the installed package; autopkgtest
# installs the tests' dependencies, so through this machine's network.
step host "autopkgtest of the installed package (debian/tests, as debci runs it)" \
    bash -c 'autopkgtest /root/pkg/changepin_*_$(dpkg --print-architecture).deb /root/changepin -- null 2>&1 |
             grep -v -e "^Get:" -e "^Reading database" -e "^(Reading database"; exit "${PIPESTATUS[0]}"'
if [[ "$number" == 14 ]]; then
    # GTK+ 2 is leaving Debian 14: after the install sets, the tests and the
    # package, none of it may be in the root, and the program is GTK 3's.
    step private "no GTK+ 2 and no libglade in the root; the installed program is GTK 3's" \
        bash -c 'left=$(dpkg-query -W -f="\${db:Status-Abbrev} \${Package}\n" "libgtk2.0-*" "libglade2*" 2>/dev/null |
                        sed -n "s/^ii *//p")
                 [[ -z "$left" ]] || { echo "installed: $left"; exit 1; }
                 echo "no libgtk2.0 and no libglade package installed"
                 program=$(readlink -f /usr/bin/changePin)
                 ldd "$program" | grep -E "libgtk-3|libgtk-x11-2"
                 ldd "$program" | grep -q "libgtk-3\.so" && ! ldd "$program" | grep -q "libgtk-x11-2"'
fi

# Nothing of the root may stay mounted or running out here.
echo "== nothing left behind"
left_mounts=$(findmnt -rn -o TARGET | grep -F -- "$work" || true)
left_procs=''
for p in /proc/[0-9]*; do
    link=$(readlink "$p/root" 2>/dev/null || true)
    [[ "$link" == "$work"* ]] && left_procs+=" ${p#/proc/}"
done
if [[ -z "$left_mounts" && -z "$left_procs" ]]; then
    passed=$((passed + 1))
    results+=("PASS  no mount and no process left")
    echo "-- PASS: no mount under $work, no process with its root there"
else
    failed=$((failed + 1))
    results+=("FAIL  left behind: mounts [$left_mounts] processes [$left_procs]")
    echo "-- FAIL: mounts [$left_mounts] processes [$left_procs]"
fi

echo "== summary (Debian $number root from $mirror, $(($(date +%s) - started)) s in all)"
printf '    %s\n' "${results[@]}"
echo "$passed passed, $failed failed"
((failed == 0))
