#!/usr/bin/env bash
# Runs scripts/ctest-stage against a small throwaway project whose tests
# pass, skip, hit undefined behaviour, or do not exist at all.
#   stage_rules_test.sh SOURCE_DIR WORK_DIR
set -uo pipefail
src=$1 work=$2
rm -rf "$work"
mkdir -p "$work/project"
cd "$work"

cat >project/CMakeLists.txt <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(StageRules CXX)
enable_testing()
add_executable(passes passes.cpp)
add_executable(skips skips.cpp)
add_executable(undefined undefined.cpp)
# As the sanitizer trees build: undefined behaviour stops the program.
target_compile_options(undefined PRIVATE -fsanitize=undefined -fno-sanitize-recover=undefined)
target_link_options(undefined PRIVATE -fsanitize=undefined)
add_test(NAME passes COMMAND passes)
add_test(NAME skips COMMAND skips)
set_tests_properties(skips PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME undefined COMMAND undefined)
set_tests_properties(skips PROPERTIES LABELS good)
set_tests_properties(undefined PROPERTIES LABELS ub)
# A program that loses its label, as a slip in a CMake file would do it.
if(NOT DROP_LABEL)
  set_tests_properties(passes PROPERTIES LABELS good)
endif()
# Skipped by the pattern gtest_discover_tests sets: gtest's own skip line
# for the test itself, and one that only a child's run printed.
add_test(NAME Suite.Skips COMMAND sh -c "echo '[  SKIPPED ] Suite.Skips (0 ms)'; echo '[  SKIPPED ] Suite.Skips'; echo 'a farewell at exit'")
add_test(NAME Suite.FailsWithChildOutput COMMAND sh -c "echo '[  SKIPPED ] Inner.Case'; echo 'Failure'; exit 1")
set_tests_properties(Suite.Skips Suite.FailsWithChildOutput PROPERTIES
  SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
set_tests_properties(Suite.Skips PROPERTIES LABELS realskip)
set_tests_properties(Suite.FailsWithChildOutput PROPERTIES LABELS childskip)
CMAKE
echo 'int main() { return 0; }' >project/passes.cpp
echo 'int main() { return 77; }' >project/skips.cpp
cat >project/undefined.cpp <<'CPP'
#include <climits>
int main(int argc, char**) {
    int x = INT_MAX;
    x += argc;  // signed overflow: the program would otherwise exit 0
    return x == INT_MIN ? 0 : 1;
}
CPP
cmake -S project -B build -G Ninja >/dev/null || { echo "cannot configure the throwaway project"; exit 1; }
cmake --build build >/dev/null || { echo "cannot build the throwaway project"; exit 1; }
cmake -S project -B dropped -G Ninja -DDROP_LABEL=ON >/dev/null || { echo "cannot configure the throwaway project"; exit 1; }
cmake --build dropped >/dev/null || { echo "cannot build the throwaway project"; exit 1; }
printf '# the good stage\npasses\nskips  # skips on purpose\n' >good.inventory
echo skips >short.inventory

fail=0
check() {  # description, expected exit (0 or 1), expected counts, stage args...
  local what=$1 want_rc=$2 want_counts=$3
  shift 3
  STAGE_LOG_DIR=$work/logs JOBS=2 UBSAN_OPTIONS=halt_on_error=1 "$src/scripts/ctest-stage" "$@" >"$work/out.txt" 2>&1
  local rc=$?
  [ "$rc" -ne 0 ] && rc=1
  local counts
  counts=$(cat "$work/logs/$1.counts" 2>/dev/null)
  if [ "$rc" != "$want_rc" ] || [ "$counts" != "$want_counts" ]; then
    echo "FAIL: $what: exit $rc, counts '$counts' (wanted exit $want_rc, counts '$want_counts')"
    cat "$work/out.txt"
    fail=1
  else
    echo "ok: $what"
  fi
}

check "a stage that finds no test fails" 1 "0 0 1" empty build -L nosuchlabel
grep -q "no tests found" "$work/out.txt" || { echo "FAIL: no reason given for the empty stage"; fail=1; }
check "unless it is optional" 0 "0 0 0" optional build --optional -L nosuchlabel
check "skipped tests are counted apart" 0 "1 1 0" good build -L good
grep -q "^  skips$" "$work/out.txt" || { echo "FAIL: the skipped test is not listed"; cat "$work/out.txt"; fail=1; }
check "undefined behaviour fails its test" 1 "0 0 1" ub build -L ub
check "a stage that runs every program of its inventory passes" 0 "1 1 0" good build --inventory good.inventory -L good
check "a program dropped from a stage fails it" 1 "0 1 1" good dropped --inventory good.inventory -L good
grep -q "^  passes$" "$work/out.txt" || { echo "FAIL: the dropped program is not named"; cat "$work/out.txt"; fail=1; }
check "a program missing from the inventory fails the stage" 1 "1 1 1" good build --inventory short.inventory -L good
grep -q "^  passes$" "$work/out.txt" || { echo "FAIL: the unlisted program is not named"; cat "$work/out.txt"; fail=1; }
check "a skip line of the test's own is a skip" 0 "0 1 0" realskip build -L realskip
check "a skip line a failing test printed from a child is a failure" 1 "0 0 1" childskip build -L childskip
grep -q "^  Suite.FailsWithChildOutput$" "$work/out.txt" || { echo "FAIL: the false skip is not named"; cat "$work/out.txt"; fail=1; }
exit $fail
