#!/usr/bin/env bash
# Installs the Debian packages of one set, on Debian 12 (bookworm), 13
# (trixie) or 14 (forky); does nothing when they are all present.
#
#   scripts/install-deps.sh [build|demo|test]
#       build  what "cmake -S . -B b && cmake --build b" needs (scripts/build.sh)
#       demo   the build set and what scripts/demo.sh needs for each card kind
#       test   everything: the demo set and the whole test suite (the default)
#
# Each set includes the ones above it. The table below has one package a
# line: the set that first needs it, the releases that have it under that
# name ("all", or a comma-separated list of "12", "13", "14"), and the name.
set -euo pipefail

usage() {
    echo "usage: scripts/install-deps.sh [build|demo|test]" >&2
    exit 2
}
(($# <= 1)) || usage
want=${1:-test}
case "$want" in
    build) levels=1 ;;
    demo) levels=2 ;;
    test) levels=3 ;;
    *) usage ;;
esac

# The release from os-release: "12", "13" or "14" (a later one is taken as
# 14, whose names it most likely keeps).
release=''
if [[ -r /etc/os-release ]]; then
    release=$(. /etc/os-release && printf '%s' "${VERSION_ID:-}")
    if [[ -z "$release" ]]; then
        # testing and unstable give only a code name
        case "$(. /etc/os-release && printf '%s' "${VERSION_CODENAME:-}")" in
            bookworm) release=12 ;;
            trixie) release=13 ;;
            *) release=14 ;;
        esac
    fi
fi
case "$release" in
    12 | 13 | 14) ;;
    1[5-9] | [2-9][0-9]) release=14 ;;
    *)
        echo "install-deps.sh: not Debian 12, 13 or 14 (VERSION_ID '${release}'); trying Debian 14's names" >&2
        release=14
        ;;
esac

# set  release  package
table=$(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' <<'EOF'
# --- build: compiler, CMake, the toolkit --------------------------------------
build all  build-essential
build all  cmake
build all  pkg-config
build all  dpkg-dev                 # dpkg-buildflags, the hardening flags
build 12,13 libgtk2.0-dev
build 12   libglade2-dev            # Debian 13 has no libglade: GtkBuilder loads the file
build 14   libgtk-3-dev             # GTK+ 2 is leaving Debian 14: the GTK 3 build
# --- demo: the demo card of each kind and a private X server -----------------
demo  all  xvfb
demo  all  xdotool                  # the demo's "type into it" hint
demo  all  p11-kit                  # softhsm, tpm: the card's server and client module
demo  all  softhsm2                 # softhsm
demo  all  opensc                   # pkcs11-tool: opencryptoki's token set-up, card.sh check
demo  all  util-linux               # unshare, nsenter, setpriv: the cards' namespaces
demo  all  opencryptoki             # opencryptoki
demo  all  swtpm                    # tpm
demo  all  swtpm-tools              # tpm
demo  all  tpm2-tools               # tpm
demo  all  tpm2-abrmd               # tpm
demo  all  libtpm2-pkcs11-1         # tpm: the module
demo  all  libtpm2-pkcs11-tools     # tpm: tpm2_ptool
demo  all  libtss2-tcti-tabrmd0     # tpm: the tools reach tpm2-abrmd through it
demo  all  dbus                     # tpm: tpm2-abrmd's private bus
demo  all  iproute2                 # tpm, openpgp: loopback up in the card's network namespace
demo  all  pcscd                    # openpgp: the reader service of the emulated card
demo  all  vsmartcard-vpcd          # openpgp: the virtual reader the emulator plugs into
demo  all  opensc-pkcs11            # openpgp: OpenSC's module
demo  all  python3                  # openpgp: the card emulator
demo  all  libpcsclite-dev          # --pinpad: the keypad reader's pcscd driver is built against its headers
# --- test: the whole suite ---------------------------------------------------
test  all  googletest
test  all  libgtest-dev
test  all  libp11-kit-dev
test  all  xauth
test  all  imagemagick
test  all  libxml2-utils
test  all  libxml2-dev              # fuzz_describe: libglade's parser reads what the check accepts
test  all  libgtk-3-dev             # the GTK 3 tree, and the dialog compared across toolkits
# the dialog on a desktop: window manager, X properties, file-open trace
test  all  openbox
test  all  x11-utils
test  all  strace
# a message box under the window managers card holders use (test_wm)
test  all  mutter
test  all  metacity
test  all  xfwm4
test  all  dbus-x11
test  all  libx11-dev
test  all  libxtst-dev               # the test's own clicks and keys, in order with its other requests
test  all  x11-xserver-utils        # xset, xmodmap: the X server's key repeat and a dead key in its keymap
test  all  xclip                    # what the CLIPBOARD and PRIMARY selections hold
test  all  ibus                     # an input method server under XIM, for the masked fields' keys
# the accessible tree read over AT-SPI on a private session bus
test  all  at-spi2-core
test  all  libatk-adaptor
test  all  python3-pyatspi
test  all  orca                     # a screen reader listening while the dialog closes
test  all  gir1.2-atspi-2.0
# the GTK 3 build natively on Wayland: a headless compositor, the tests' keyboard
test  all  sway
test  all  libwayland-dev           # wayland-client and wayland-scanner for the keyboard
test  all  libxkbcommon-dev         # its keymap
# GNOME Shell's own Wayland session (test_gnome): the shell, its private buses,
# the driver that calls its D-Bus interfaces
test  all  gnome-shell
test  all  dbus-daemon
test  all  python3-gi
# a tiling window manager on X11 (test_i3)
test  all  i3-wm
# the Debian package, its checks, the desktop entry
test  all  debhelper
test  all  lintian
test  all  desktop-file-utils
test  all  appstream                # appstreamcli: the software centres' metadata
test  all  autopkgtest              # the package's own test, as Debian's CI runs it
# the manual pages' check; the window icon's SVG loader and the MIME data it sniffs with
test  all  man-db
test  all  librsvg2-common
test  all  shared-mime-info
test  all  hicolor-icon-theme
# clang build, fuzzing, static analysis: clang 19 on Debian 12 and 13; Debian 14
# has only clang 21
test  12,13 clang-19
test  12,13 libclang-rt-19-dev
test  12,13 clang-tidy-19
test  14   clang-21
test  14   libclang-rt-21-dev
test  14   clang-tidy-21
test  all  cppcheck
# hardened build and its ELF check, valgrind run, cores
test  all  binutils
test  all  valgrind
test  all  gdb
# the benchmark's runner (bench/run.py); the icon cache it makes, as Debian's trigger does
test  all  python3
test  all  gtk-update-icon-cache
# scripts/make-icons.sh: the PNG icons, made by hand from the SVG
test  all  librsvg2-bin
EOF
)

packages=()
while read -r set rel name; do
    case "$set" in
        build) level=1 ;;
        demo) level=2 ;;
        test) level=3 ;;
        *) echo "install-deps.sh: bad set '$set' for $name" >&2; exit 1 ;;
    esac
    ((level <= levels)) || continue
    [[ "$rel" == all || ",$rel," == *",$release,"* ]] || continue
    packages+=("$name")
done <<<"$table"

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing for '$want' on Debian $release: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q -o DPkg::Lock::Timeout=900 "${missing[@]}"
