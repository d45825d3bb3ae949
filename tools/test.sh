#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
#
# SPDX-License-Identifier: MIT

# Builds and runs every test: reuse lint and the code-health checks of tools/check.sh --all, the
# fuzzers for a bounded time, a build of the benchmarks, the unit and gui layers under
# AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer, the Debian package made, checked
# and its program tested from an unpacked copy (installed with apt only when CI is set, see
# tools/package-test.sh), and last the unit, gui, e2e and tools layers built with warnings as
# errors. Installs the missing packages of the test and bench lists first;
# it installs nothing else into the system.
#   FUZZ_SECONDS  seconds each fuzzer runs (default 60)
set -euo pipefail
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$source_dir"
tools/deps.sh test bench
jobs=$(nproc)

echo "== licence and copyright of every file (reuse lint)"
reuse lint

echo "== code health: clang-format, cppcheck, clang-tidy on every file (tools/check.sh --all)"
tools/check.sh --all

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

echo "== build with warnings as errors"
cmake --preset ci >/dev/null
cmake --build --preset ci

echo "== all tests"
ctest --preset ci -j "$jobs"
