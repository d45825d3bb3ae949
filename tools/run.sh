#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
#
# SPDX-License-Identifier: MIT

# Builds the program (installing what is missing) and starts it in the current directory, where
# it keeps its state file IniFileDemoIni.txt.
set -euo pipefail
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$source_dir/tools/deps.sh" run
cmake -S "$source_dir" --preset release >/dev/null
cmake --build "$source_dir/build/release"
exec "$source_dir/build/release/qem274_inifiles/qem274_inifiles"
