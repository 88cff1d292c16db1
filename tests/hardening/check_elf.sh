#!/usr/bin/env bash
# Checks the hardening of the built program with readelf:
#   check_elf.sh EXECUTABLE OBJECT...   (objects may also come as one a;b;c)
# The executable: a position-independent executable (type DYN, PIE flag),
# bound at load time (BIND_NOW) with a read-only relocation segment
# (GNU_RELRO), stack protector and fortified calls imported, and the
# handlers exported under their names, as the program's interface says
# (nothing in the program looks them up by name).
# The objects: each carries the CET note (IBT and SHSTK) of -fcf-protection.
set -uo pipefail

exe=$1
shift
# CMake hands a target's objects over as one ;-separated argument.
IFS=';' read -r -a objects <<<"$(IFS=';'; echo "$*")"
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
pass() {
    echo "ok:   $*"
}

header=$(readelf -hW "$exe") || exit 2
dynamic=$(readelf -dW "$exe") || exit 2
segments=$(readelf -lW "$exe") || exit 2
dynsyms=$(readelf --dyn-syms -W "$exe") || exit 2

grep -qE '^ +Type: +DYN ' <<<"$header" && pass "type DYN" || fail "type is not DYN"
grep -E '\(FLAGS_1\)' <<<"$dynamic" | grep -qw PIE && pass "DF_1_PIE" || fail "no PIE flag in FLAGS_1"
grep -E '\(FLAGS\)' <<<"$dynamic" | grep -qw BIND_NOW && pass "BIND_NOW" || fail "no BIND_NOW in FLAGS"
grep -qE '^ +GNU_RELRO ' <<<"$segments" && pass "GNU_RELRO" || fail "no GNU_RELRO segment"

# Symbol table rows: Num: Value Size Type Bind Vis Ndx Name
imports=$(awk '$7 == "UND" {sub(/@.*/, "", $8); print $8}' <<<"$dynsyms")
exports=$(awk '$4 == "FUNC" && $5 == "GLOBAL" && $7 != "UND" {print $8}' <<<"$dynsyms")
grep -qx '__stack_chk_fail' <<<"$imports" && pass "imports __stack_chk_fail" || fail "no __stack_chk_fail import"
fortified=$(grep -E '^__.+_chk$' <<<"$imports" | grep -vx '__stack_chk_fail' | tr '\n' ' ')
[[ -n "$fortified" ]] && pass "fortified imports: $fortified" || fail "no __*_chk import"
for handler in on_window_destroy onClickBtnOk onClickBtnCancel onChangePage; do
    grep -qx "$handler" <<<"$exports" && pass "exports $handler" || fail "$handler not in the dynamic symbol table"
done

((${#objects[@]} > 0)) || fail "no object files given"
for object in "${objects[@]}"; do
    features=$(readelf -nW "$object" | sed -n 's/.*x86 feature: //p')
    if grep -qw IBT <<<"$features" && grep -qw SHSTK <<<"$features"; then
        pass "CET note (IBT, SHSTK) on $(basename "$object")"
    else
        fail "no CET note with IBT and SHSTK on $object"
    fi
done
# The linker keeps the note only when every input has it; Debian 12's C
# runtime start files (crt1.o, crti.o) lack it, so the executable cannot.
if readelf -nW "$exe" | grep -q 'x86 feature:.*IBT'; then
    echo "note: the executable carries the CET note too"
else
    echo "note: the executable has no CET note: the C runtime's start files lack it on Debian 12"
fi

if ((failures > 0)); then
    echo "$failures hardening check(s) failed"
    exit 1
fi
echo "all hardening checks passed"
