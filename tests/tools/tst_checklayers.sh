#!/usr/bin/env bash
# The layer check on copies of the tree's floors: the copy as it is passes (beside a build folder,
# a dot-folder and a folder git would ignore), and each break planted in a copy of its own fails,
# naming the file or folder: upward includes quoted, angled, relative and from a subfolder, a
# program folder on no floor, and a floor's CMake file (its own or a subfolder's) linking a
# higher folder's library or a test's.
# Usage: tst_checklayers.sh SOURCE_ROOT
set -euo pipefail
source_root="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

floors=(core platform store server printing ui update app testbed)
others=(tests bench fuzz tools resources)
failures=0

# A copy of the floors and the check, with the other folders present but empty.
copy_tree() {
    local tree="$1" dir
    mkdir -p "$tree/tools" "$tree/tests/support" "$tree/build-other" "$tree/.cache"
    for dir in "${floors[@]}"; do
        cp -r "$source_root/$dir" "$tree/$dir"
    done
    for dir in "${others[@]}"; do
        mkdir -p "$tree/$dir"
    done
    cp "$source_root/tools/check-layers" "$tree/tools/"
    cp "$source_root/tests/support/CMakeLists.txt" "$tree/tests/support/"
}

run_check() {
    "$1/tools/check-layers" >"$1.out" 2>&1
}

copy_tree "$work/clean"
if ! run_check "$work/clean"; then
    echo "FAIL: the tree as it is fails the check:" >&2
    cat "$work/clean.out" >&2
    failures=$((failures + 1))
fi

# plant NAME EXPECTED SCRIPT: SCRIPT plants one break in the copy (its working folder); the check
# must fail with a line holding EXPECTED.
plant() {
    local name="$1" expected="$2" script="$3" tree="$work/$1"
    copy_tree "$tree"
    (cd "$tree" && eval "$script")
    if run_check "$tree"; then
        echo "FAIL: $name: the check passed" >&2
        failures=$((failures + 1))
    elif ! grep -qF -- "$expected" "$tree.out"; then
        echo "FAIL: $name: the check failed without naming '$expected':" >&2
        cat "$tree.out" >&2
        failures=$((failures + 1))
    else
        echo "ok: $name: $(head -n 1 "$tree.out")"
    fi
}

plant angled-include "core/planted.cpp:2 includes ui/" \
    'printf "#include \"core/appsettings.h\"\n#include <ui/mainwindow.h>\n" >core/planted.cpp'
plant quoted-include "server/planted.h:1 includes printing/" \
    'printf "#include \"printing/labeldocument.h\"\n" >server/planted.h'
plant subfolder-include "store/detail/x.cpp:1 includes ui/" \
    'mkdir store/detail && printf "#include \"ui/mainwindow.h\"\n" >store/detail/x.cpp'
plant relative-include "store/detail/x.cpp:1 includes ui/" \
    'mkdir store/detail && printf "#  include \"../../ui/mainwindow.h\"\n" >store/detail/x.cpp'
plant test-include "printing/planted.cpp:1 includes tests/" \
    'mkdir -p tests/support && touch tests/support/testenvironment.h &&
     printf "#include <tests/support/testenvironment.h>\n" >printing/planted.cpp'
plant folder-without-floor "labels/ is a folder on no floor" \
    'mkdir labels && touch labels/labelqueue.cpp'
plant higher-library "store/CMakeLists.txt links zorvik_ui" \
    'printf "target_link_libraries(zorvik_store PRIVATE zorvik_ui)\n" >>store/CMakeLists.txt'
plant subfolder-library "store/detail/CMakeLists.txt links zorvik_printing" \
    'mkdir store/detail && printf "target_link_libraries(\n    zorvik_store # the store\n    PRIVATE\n    zorvik_printing)\n" \
         >store/detail/CMakeLists.txt'
plant test-library "core/CMakeLists.txt links zorvik_testsupport" \
    'printf "target_link_libraries(zorvik_core PRIVATE zorvik_testsupport)\n" >>core/CMakeLists.txt'

if [ "$failures" -gt 0 ]; then
    echo "$failures case(s) failed" >&2
    exit 1
fi
