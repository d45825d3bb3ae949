#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
#
# SPDX-License-Identifier: MIT

# The fast code-health check: clang-format (check only), cppcheck and clang-tidy on the C++ files
# that differ from main (committed on this branch, staged, changed or new), or on every file with
# --all. clang-tidy reads the dev build's compile_commands.json; a missing one is configured
# (cmake --preset dev, no build). Says what failed and how to fix it; exit status 1 when anything
# failed, 2 on a usage or set-up error.
#   tools/check.sh [--all] [--clazy] [FILE...]
#     --all    every file, not only the changed ones (CI runs this)
#     --clazy  also run clazy's Qt checks (Debian package clazy) on the same files
#     FILE...  exactly these files, in place of the changed ones
#   BASE       what "changed" is measured against (default main, else origin/main)
#   BUILD_DIR  the build whose compile_commands.json clang-tidy reads (default build/dev)
set -euo pipefail
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$source_dir"

all=false clazy=false files=()
for arg in "$@"; do
    case "$arg" in
    --all) all=true ;;
    --clazy) clazy=true ;;
    -h | --help) sed -n '/^# The fast/,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
    -*) echo "$0: unknown option $arg (see $0 --help)" >&2; exit 2 ;;
    *) files+=("$arg") ;;
    esac
done
build_dir=${BUILD_DIR:-build/dev}
# A fresh clone has main only as origin/main.
base=${BASE:-main}
if [[ -z ${BASE:-} ]] && ! git rev-parse -q --verify main^{commit} >/dev/null &&
    git rev-parse -q --verify origin/main^{commit} >/dev/null; then
    base=origin/main
fi
jobs=${JOBS:-$(nproc)}

# The tools come from tools/deps.sh check; each one missing is named with its package.
tools=(clang-format:clang-format cppcheck:cppcheck clang-tidy:clang-tidy
       run-clang-tidy:clang-tidy git:git)
$clazy && tools+=(clazy-standalone:clazy)
missing=()
for pair in "${tools[@]}"; do
    command -v "${pair%%:*}" >/dev/null || missing+=("${pair%%:*} (Debian package ${pair#*:})")
done
if [[ ${#missing[@]} -gt 0 ]]; then
    echo "$0: not installed: ${missing[*]}; tools/deps.sh check$($clazy && echo " clazy") installs them" >&2
    exit 2
fi

# The files that clang-tidy, cppcheck and clazy read: the program's modules; cppcheck also reads
# the benchmarks, fuzz targets and unit tests, as it always has.
production='^(exception|integer_text|ini_file|shell|qem274u1|qem274_inifiles)/'
cppcheck_dirs='^(exception|integer_text|ini_file|shell|qem274u1|qem274_inifiles|bench|fuzz|tests/unit)/'

log_dir=$(mktemp -d)
trap 'rm -rf "$log_dir"' EXIT
if [[ ${#files[@]} -gt 0 ]]; then
    printf '%s\n' "${files[@]}" >"$log_dir/files"
elif $all; then
    git ls-files >"$log_dir/files"
else
    if ! merge_base=$(git merge-base "$base" HEAD 2>/dev/null); then
        echo "$0: no branch '$base' to compare with: set BASE, name the files or use --all" >&2
        exit 2
    fi
    {
        git diff --name-only --diff-filter=d "$merge_base"
        git ls-files --others --exclude-standard
    } | sort -u >"$log_dir/files"
fi
mapfile -t candidates < <(grep -E '\.(cpp|h)$' "$log_dir/files" | while read -r f; do [[ -f $f ]] && echo "$f"; done)
if [[ ${#candidates[@]} -eq 0 ]]; then
    echo "check: no C++ file changed against $base (tools/check.sh --all checks every file)"
    exit 0
fi

# A changed header is checked through the sources that include it.
includers() { # includers PATTERN HEADER...: the tracked or new .cpp files matching PATTERN
    local header sources=()
    mapfile -t sources < <({ git ls-files '*.cpp'; git ls-files --others --exclude-standard '*.cpp'; } |
        grep -E "$1" || true)
    shift
    for header in "$@"; do
        [[ ${#sources[@]} -gt 0 ]] || break
        grep -lE "^#include [<\"]([^\">]*/)?$(basename "$header" | sed 's/\./\\./g')[\">]" \
            "${sources[@]}" || true
    done
}
pick() { # pick PATTERN: the candidates' sources matching PATTERN, and the includers of its headers
    local sources=() headers=() f
    for f in "${candidates[@]}"; do
        [[ $f =~ $1 ]] || continue
        if [[ $f == *.cpp ]]; then sources+=("$f"); else headers+=("$f"); fi
    done
    { printf '%s\n' "${sources[@]}"; [[ ${#headers[@]} -eq 0 ]] || includers "$1" "${headers[@]}"; } |
        grep . | sort -u || true
}
mapfile -t cppcheck_files < <(pick "$cppcheck_dirs")
mapfile -t tidy_files < <(pick "$production")

failed=()
fix=()

echo "== clang-format: ${#candidates[@]} file(s)"
if ! clang-format --dry-run --Werror "${candidates[@]}" 2>"$log_dir/format"; then
    cat "$log_dir/format"
    mapfile -t bad < <(grep -oE '^[^:]+\.(cpp|h):[0-9]+' "$log_dir/format" | cut -d: -f1 | sort -u)
    failed+=("clang-format")
    fix+=("clang-format: reformat with: clang-format -i ${bad[*]}")
fi

if [[ ${#cppcheck_files[@]} -gt 0 ]]; then
    echo "== cppcheck: ${#cppcheck_files[@]} file(s)"
    if ! cppcheck --enable=warning,performance,portability --library=qt --library=googletest \
        --inline-suppr --std=c++20 --language=c++ --quiet --error-exitcode=1 -I . \
        --suppress=missingIncludeSystem -j "$jobs" "${cppcheck_files[@]}"; then
        failed+=("cppcheck")
        fix+=("cppcheck: fix the code it names; where it is wrong, put // cppcheck-suppress ID on the line above, with the reason")
    fi
fi

if [[ ${#tidy_files[@]} -gt 0 ]]; then
    if [[ ! -f $build_dir/compile_commands.json ]]; then
        if [[ -n ${BUILD_DIR:-} ]]; then
            echo "$0: $build_dir/compile_commands.json is missing: configure that build first" >&2
            exit 2
        fi
        echo "== configuring the dev build for its compile_commands.json (cmake --preset dev)"
        cmake --preset dev >/dev/null
    fi
    # A file the database does not list yet may be new in a CMakeLists.txt: one reconfigure
    # brings it in. One that is still missing is in no target, and clang-tidy cannot read it.
    listed() { grep -qF "\"file\": \"$source_dir/$1\"" "$build_dir/compile_commands.json"; }
    unlisted=()
    for f in "${tidy_files[@]}"; do listed "$f" || unlisted+=("$f"); done
    if [[ ${#unlisted[@]} -gt 0 && -f $build_dir/CMakeCache.txt ]]; then
        echo "== reconfiguring $build_dir: its database lacks ${unlisted[*]}"
        cmake "$build_dir" >/dev/null
    fi
    listed_files=()
    for f in "${tidy_files[@]}"; do
        if listed "$f"; then
            listed_files+=("$f")
        else
            echo "clang-tidy skips $f: no target builds it (add it to its CMakeLists.txt)"
        fi
    done
    tidy_files=("${listed_files[@]}")
fi

if [[ ${#tidy_files[@]} -gt 0 ]]; then
    # Anchored regular expressions: run-clang-tidy takes patterns, and matches them against the
    # absolute paths of its database.
    patterns=()
    for f in "${tidy_files[@]}"; do
        patterns+=("^$(printf '%s' "$source_dir/$f" | sed 's/[][\.*^$+?(){}|]/\\&/g')\$")
    done
    echo "== clang-tidy: ${#tidy_files[@]} file(s), with $build_dir/compile_commands.json"
    # Debian's clang-tidy package ships run-clang-tidy and clang-tidy unversioned; the runner is
    # told which clang-tidy to start, so both come from that package.
    if ! run-clang-tidy -clang-tidy-binary "$(command -v clang-tidy)" -quiet -p "$build_dir" \
        -extra-arg=-fno-color-diagnostics \
        -j "$jobs" "${patterns[@]}" >"$log_dir/tidy" 2>&1; then
        grep -E 'warning:|error:' -A3 "$log_dir/tidy" || cat "$log_dir/tidy"
        failed+=("clang-tidy")
        fix+=("clang-tidy: fix the code it names (the check is in [brackets]); a false finding gets // NOLINT(check) with the reason")
    fi

    if $clazy; then
        echo "== clazy: ${#tidy_files[@]} file(s)"
        : >"$log_dir/clazy"
        # clazy-standalone reads the same database; its level 0 and 1 checks are the ones that
        # find Qt misuse without matters of taste.
        printf '%s\n' "${tidy_files[@]}" |
            xargs -P "$jobs" -n 4 clazy-standalone -p "$build_dir" -checks=level0,level1 \
                >>"$log_dir/clazy" 2>&1 || true
        if grep -E 'warning:|error:' "$log_dir/clazy"; then
            failed+=("clazy")
            fix+=("clazy: fix the Qt misuse it names (the check is in [brackets]); see clazy's README for each check")
        fi
    fi
fi

if [[ ${#failed[@]} -gt 0 ]]; then
    echo
    echo "check FAILED: ${failed[*]}"
    printf '  %s\n' "${fix[@]}"
    exit 1
fi
echo "check passed: ${#candidates[@]} file(s) formatted, ${#cppcheck_files[@]} through cppcheck, ${#tidy_files[@]} through clang-tidy$($clazy && echo " and clazy")"
