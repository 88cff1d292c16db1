#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing need; does
# nothing when they are all present.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libgtk2.0-dev libglade2-dev
  googletest libgtest-dev
  libp11-kit-dev p11-kit softhsm2 opensc
  xvfb xauth xdotool imagemagick libxml2-utils
  # the dialog on a desktop: window manager, X properties, file-open trace
  openbox x11-utils strace
  # a message box under the window managers card holders use (test_wm)
  mutter metacity xfwm4 openbox dbus dbus-x11 libx11-dev
  # the accessible tree read over AT-SPI on a private session bus
  at-spi2-core libatk-adaptor python3-pyatspi gir1.2-atspi-2.0 dbus
  # locking test cards: opencryptoki's soft token, tpm2-pkcs11 on a software TPM
  opencryptoki libtpm2-pkcs11-1 libtpm2-pkcs11-tools swtpm swtpm-tools tpm2-tools tpm2-abrmd libtss2-tcti-tabrmd0 dbus util-linux iproute2
  # OpenSC test cards: our emulators in vsmartcard's virtual reader behind pcscd
  pcscd vsmartcard-vpcd opensc opensc-pkcs11 python3 iproute2 util-linux
  # the Debian package, its checks, the desktop entry
  debhelper dpkg-dev lintian desktop-file-utils
  # clang build, fuzzing, static analysis
  clang-14 libclang-rt-14-dev clang-tidy-14 cppcheck
  # hardened build and its ELF check, valgrind run, cores
  binutils valgrind gdb
  # the benchmark's runner (bench/run.py)
  python3
  # the manual pages' check; the window icon's SVG loader and the MIME data it sniffs with
  man-db librsvg2-common shared-mime-info hicolor-icon-theme
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q "${missing[@]}"
