#!/usr/bin/env bash
# Builds and runs every test: the code-health checks, the fuzzers for a bounded time, a build of
# the benchmarks, the unit and gui layers under AddressSanitizer and UndefinedBehaviorSanitizer,
# the Debian package made, checked and its program tested from an unpacked copy (installed with
# apt only when CI is set, see tools/package-test.sh), and last the unit, gui and e2e layers
# built with warnings as errors. Installs the missing packages of the test and bench lists first;
# it installs nothing else into the system.
#   FUZZ_SECONDS  seconds each fuzzer runs (default 60)
set -euo pipefail
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$source_dir"
tools/deps.sh test bench
jobs=$(nproc)
production=(exception integer_text ini_file shell qem274u1 qem274_inifiles)

echo "== code format (clang-format)"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

echo "== cppcheck"
cppcheck --enable=warning,performance,portability --library=qt --library=googletest \
    --inline-suppr --std=c++20 --quiet --error-exitcode=1 -I . \
    --suppress=missingIncludeSystem "${production[@]}" bench fuzz tests/unit

echo "== fuzzers"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
fuzz/run.sh "${FUZZ_SECONDS:-60}" build/fuzz

echo "== benchmarks (build only)"
cmake --preset bench >/dev/null
cmake --build --preset bench

echo "== unit and gui tests under the sanitizers"
cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan -j "$jobs"

echo "== the Debian package, made and tested"
tools/package-test.sh

echo "== build with warnings as errors, clang-tidy"
cmake --preset ci >/dev/null
cmake --build --preset ci
# Debian's clang-tidy package (the one deps.sh installs) ships run-clang-tidy and clang-tidy
# unversioned; the runner is told which clang-tidy to start, so both come from that package.
git ls-files "${production[@]/%//*.cpp}" |
    xargs run-clang-tidy -clang-tidy-binary "$(command -v clang-tidy)" -quiet -p build/ci \
        -j "$jobs" >build/ci/clang-tidy.log 2>&1 ||
    { grep -E 'warning:|error:' -A3 build/ci/clang-tidy.log; exit 1; }

echo "== all tests"
ctest --preset ci -j "$jobs"
