#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
#
# SPDX-License-Identifier: MIT

# Runs every libFuzzer target fuzz_<name> found under BUILD_DIR for SECONDS each, starting from the
# committed seeds in fuzz/corpus/<name>. The seeds are copied first, so the inputs a run adds never
# land in the repository. Exits non-zero if any target crashes; its reproducer is kept in
# BUILD_DIR/fuzz-artifacts/<name>/.
#
#   fuzz/run.sh 60 build/fuzz
set -euo pipefail

if [[ $# -ne 2 || ! $1 =~ ^[0-9]+$ || $1 -eq 0 ]]; then
    echo "usage: $0 SECONDS BUILD_DIR" >&2
    exit 2
fi
seconds=$1
build_dir=$(cd "$2" && pwd)
corpus_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/corpus" && pwd)

# A report from UndefinedBehaviorSanitizer must end the run, or the fuzzer would not count it.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

# Executables only, so that object files such as fuzz_x.cpp.o are not taken for targets.
mapfile -t targets < <(find "$build_dir" -type f -name 'fuzz_*' ! -name '*.*' -perm -u+x | sort)
if [[ ${#targets[@]} -eq 0 ]]; then
    echo "no fuzz targets (fuzz_<name>) under $build_dir" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failed=()
for target in "${targets[@]}"; do
    name=$(basename "$target")
    name=${name#fuzz_}
    corpus=$work/$name
    mkdir -p "$corpus"
    if [[ -d $corpus_root/$name ]]; then
        cp -R "$corpus_root/$name/." "$corpus/"
    else
        echo "warning: no seed corpus $corpus_root/$name; starting from nothing" >&2
    fi
    artifacts=$build_dir/fuzz-artifacts/$name
    mkdir -p "$artifacts"

    echo "=== fuzz_$name: ${seconds}s from $(find "$corpus" -type f | wc -l) seeds"
    if "$target" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$artifacts/" "$corpus"; then
        echo "=== fuzz_$name: no crash"
    else
        echo "=== fuzz_$name: FAILED, reproducer in $artifacts/" >&2
        failed+=("$name")
    fi
done

if [[ ${#failed[@]} -ne 0 ]]; then
    echo "fuzzers that failed: ${failed[*]}" >&2
    exit 1
fi
echo "all ${#targets[@]} fuzz targets ran ${seconds}s without a crash"
