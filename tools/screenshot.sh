#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
#
# SPDX-License-Identifier: MIT

# Makes the README's screenshots: the program under Xvfb with openbox, at 96 dpi with no state file
# (so the defaults show), and at 144 dpi with a client area of 525 x 180, since the default 350 x 120
# cuts off the labels there. Usage: tools/screenshot.sh [PROGRAM] (default: the dev build).
set -euo pipefail
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$source_dir/tools/deps.sh" screenshot
program=${1:-$source_dir/build/dev/qem274_inifiles/qem274_inifiles}
out_dir=$source_dir/docs
mkdir -p "$out_dir"

pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true' EXIT

shoot() {
    local dpi=$1 display work
    pids=()
    work=$(mktemp -d)
    if [[ $# -eq 3 ]]; then
        printf '[AppWindow]\r\nwidth=%s\r\nheight=%s\r\n' "$2" "$3" >"$work/IniFileDemoIni.txt"
    fi
    Xvfb -displayfd 3 -noreset -screen 0 1280x800x24 3>"$work/display" >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
    display=$(head -1 "$work/display")
    export DISPLAY=:$display
    echo "Xft.dpi: $dpi" | xrdb -nocpp -merge
    openbox >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.1; done
    sleep 0.5 # openbox takes the display a moment after it announces itself
    (cd "$work" && exec "$program") >"$work/log" 2>&1 &
    pids+=($!)
    local window=""
    for _ in $(seq 100); do
        window=$(xdotool search --onlyvisible --name '^QEM274- ini file' 2>/dev/null | head -1) && [[ -n $window ]] && break
        sleep 0.1
    done
    [[ -n $window ]] || { echo "the program showed no window:" >&2; cat "$work/log" >&2; exit 1; }
    sleep 0.5 # let the first frame paint
    import -window "$window" -frame "$out_dir/screenshot-${dpi}dpi.png"
    kill "${pids[@]}" 2>/dev/null || true
    wait "${pids[@]}" 2>/dev/null || true
    rm -rf "$work"
    echo "wrote docs/screenshot-${dpi}dpi.png"
}

shoot 96
shoot 144 525 180
