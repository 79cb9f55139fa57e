#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan and runs the whole test suite there. Extra arguments go to ctest
# (for example -R '^(xpm|payload)\.|corpus'). Then the check before a run
# with ThreadSanitizer, in build-tsan.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMETRA_SANITIZERS=ON
cmake --build build-asan -j"$(nproc)"

# Leaks are reported, except those of the libraries the ODBC driver manager
# loads at run time, which keep their allocations until the process ends.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$(pwd)/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
cd build-asan
ctest --output-on-failure --no-tests=error -j"$(nproc)" --timeout 900 "$@"

# The converter threads under ThreadSanitizer: they take rows from the
# check's walk and from the run's (lumetra-foto built with it, run by the
# tests of the check, and of the run with its copy, on SQLite; and their own).
cd ..
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMETRA_TSAN=ON
cmake --build build-tsan -j"$(nproc)" --target teste_app_rede_sqlite teste_conversores
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
(cd build-tsan && ctest --output-on-failure --no-tests=error -R '^corpus$|^corrida\.Conversores\.|^app\.sqlite\.(Verificacao|Copia)\.')
