#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
#
# SPDX-License-Identifier: MIT

# Installs the pre-commit hook (tools/hooks/pre-commit: the clang-format check of the staged C++
# files) into this clone's hooks folder. Nothing else installs it. The hook runs the copy in the
# checkout that commits, so it follows the branch and serves every worktree of the clone.
# Remove it with: rm "$(git rev-parse --git-path hooks)/pre-commit"
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
hooks=$(git rev-parse --git-path hooks)
hook=$hooks/pre-commit
marker="# installed by tools/install-hook.sh"
if [[ -e $hook ]] && ! grep -qF "$marker" "$hook"; then
    echo "$0: $hook exists and is not this one: left as it is" >&2
    exit 1
fi
mkdir -p "$hooks"
cat >"$hook" <<HOOK
#!/bin/sh
$marker
hook="\$(git rev-parse --show-toplevel)/tools/hooks/pre-commit"
[ -x "\$hook" ] || exit 0
exec "\$hook" "\$@"
HOOK
chmod +x "$hook"
echo "installed $hook"
