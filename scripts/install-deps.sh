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
  # sanitizer tree, hardened build and its ELF check, valgrind run, cores
  clang-14 libclang-rt-14-dev dpkg-dev binutils valgrind gdb
  # the benchmark's runner (bench/run.py)
  python3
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
