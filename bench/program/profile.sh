#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
#
# SPDX-License-Identifier: MIT

# Where a start goes, from exec to the loaded frame, for the program and for the plain Qt program
# doing the same job: perf samples the processor (cpu-clock) and records every context switch,
# with DWARF call stacks, while bench_program starts each program STARTS times without a window
# manager and stops it at its loaded frame; profile.py turns that into one table per program.
#   bench/program/profile.sh [STARTS] [BUILD_DIR]     (defaults: 15, build/bench)
# Needs perf (Debian package linux-perf) and the right to trace the scheduler (root, or
# kernel.perf_event_paranoid <= 1). The profiler slows each start down, so the table's ms are
# those of the profiled starts; the shares are what carries over to bench_program's figures.
# QEM274_PROFILE_KEEP=1 keeps the perf data; QEM274_PROFILE_STACKS=1 also lists, per cost, the
# stacks that weigh most, to check where a sample was put.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
starts=${1:-15}
build=${2:-$here/../../build/bench}
bench=$build/bench/program/bench_program
[[ -x $bench ]] || { echo "$0: build the bench preset first ($bench is missing)" >&2; exit 1; }
work=$(mktemp -d)
[[ -n ${QEM274_PROFILE_KEEP:-} ]] && echo "perf data kept in $work" >&2 || trap 'rm -rf "$work"' EXIT
for label in program same-job; do
    perf record -q -k CLOCK_MONOTONIC --switch-events -c 1 -e cpu-clock/freq=4000/ -e sched:sched_switch \
        --call-graph dwarf,16384 -o "$work/$label.data" -- \
        "$bench" --starts "$starts" "$label" >"$work/$label.starts"
    perf script -i "$work/$label.data" --ns --show-switch-events -F comm,pid,tid,time,period,event,ip,sym,dso,trace \
        2>/dev/null >"$work/$label.txt"
    echo
    python3 "$here/profile.py" "$work/$label.txt" "$work/$label.starts" "$label"
done
