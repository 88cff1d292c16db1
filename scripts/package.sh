#!/usr/bin/env bash
# The Debian package, built from this tree as a clone has it: the tree is
# copied without .git, build trees or an earlier package build into a fresh
# directory of its own (builds side by side never meet), dpkg-buildpackage
# runs there, and the packages and the build log are moved into OUTDIR (the
# current directory by default). The copy is removed afterwards.
#   scripts/package.sh [--keep-tree] [--source] [OUTDIR]
#       --keep-tree  leave the copy and its build tree, and print where
#       --source     the source package too (.dsc, .tar.xz), with a .changes
#                    naming both, as an upload has them (for lintian)
# The build dependencies come first: sudo apt-get build-dep ./
# (DEB_BUILD_OPTIONS=nocheck DEB_BUILD_PROFILES=nocheck builds no test).
# DEB_BUILD_PROFILES=pkg.changepin.gtk2 builds GTK+ 2 with libglade
# (Debian 12 only) instead of the default GTK 3.
set -euo pipefail
keep=0
what=-b
while [[ ${1:-} == --* ]]; do
    case $1 in
        --keep-tree) keep=1 ;;
        --source) what=-F ;;
        *) break ;;
    esac
    shift
done
if (($# > 1)) || [[ ${1:-} == -* ]]; then
    echo "usage: scripts/package.sh [--keep-tree] [--source] [OUTDIR]" >&2
    exit 2
fi
out=$(realpath -- "${1:-.}")
tree=$(realpath -- "$(dirname "$0")/..")
[[ -d $out ]] || { echo "no directory: $out" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/changepin-package.XXXXXX")
((keep)) || trap 'rm -rf -- "$work"' EXIT
mkdir "$work/src"
tar -C "$tree" --exclude=./.git --exclude=./build --exclude='./build-*' --exclude='./obj-*' \
    --exclude=./debian/.debhelper --exclude=./debian/changepin --exclude=./debian/tmp \
    --exclude=./debian/files --exclude='./debian/*.substvars' --exclude=./debian/debhelper-build-stamp \
    --exclude='./*.deb' --exclude='./*.buildinfo' --exclude='./*.changes' --exclude=./changepin-build.log \
    -cf - . | tar -C "$work/src" -xf -

log=$out/changepin-build.log
if ! (cd "$work/src" && dpkg-buildpackage -us -uc "$what") >"$log" 2>&1; then
    tail -n 40 -- "$log" >&2
    echo "the package build failed; its log: $log" >&2
    exit 1
fi
grep -h '^changePin toolkit:' "$log" || true
for f in "$work"/*.deb "$work"/*.buildinfo "$work"/*.changes "$work"/*.dsc "$work"/*.tar.*; do
    [[ -e $f ]] || continue
    mv -f -- "$f" "$out/"
    [[ $f != *.deb && $f != *.changes ]] || echo "$out/${f##*/}"
done
((keep == 0)) || echo "tree: $work/src"
