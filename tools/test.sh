#!/usr/bin/env bash
# Builds and runs every test: the unit, gui and e2e layers with warnings as errors, the unit and gui
# layers again under AddressSanitizer and UndefinedBehaviorSanitizer, the fuzzers for a bounded
# time, and a build of the benchmarks. Installs what is missing first.
#   FUZZ_SECONDS  seconds each fuzzer runs (default 60)
set -euo pipefail
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$source_dir"
tools/deps.sh test
jobs=$(nproc)

echo "== code format"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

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

echo "== all tests"
cmake --preset ci >/dev/null
cmake --build --preset ci
ctest --preset ci -j "$jobs"
