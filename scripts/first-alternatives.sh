#!/usr/bin/env bash
# A Debian control file as Debian's build servers read its build
# dependencies: sbuild keeps only the first alternative of each group
# ("a | b" means a). Prints CONTROL with every Build-Depends,
# Build-Depends-Arch and Build-Depends-Indep group cut to its first
# alternative and comment lines dropped, for dpkg-checkbuilddeps to check.
#   scripts/first-alternatives.sh [CONTROL]   (default debian/control)
set -euo pipefail
control=${1:-debian/control}
[[ -r "$control" ]] || { echo "first-alternatives.sh: cannot read $control" >&2; exit 2; }
awk '
function flush(   n, i, groups, g, out) {
    if (field == "") return
    n = split(value, groups, ",")
    out = ""
    for (i = 1; i <= n; i++) {
        g = groups[i]
        sub(/\|.*/, "", g)
        gsub(/^[ \t]+|[ \t]+$/, "", g)
        if (g == "") continue
        out = out (out == "" ? "" : ",\n ") g
    }
    print field ": " out
    field = ""
    value = ""
}
/^#/ { next }
/^[ \t]/ && field != "" { value = value " " $0; next }
{
    flush()
    if (match($0, /^Build-Depends(-Arch|-Indep)?:/)) {
        field = substr($0, 1, RLENGTH - 1)
        value = substr($0, RLENGTH + 1)
        next
    }
    print
}
END { flush() }
' "$control"
