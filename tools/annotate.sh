#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
#
# SPDX-License-Identifier: MIT

# Gives each named file (with none: every tracked file) that has no SPDX header yet the project's
# copyright and licence header, REUSE style, in the comment style of its kind; a file that has one
# is left alone, so running it again changes nothing. Files that cannot hold a comment (the
# byte-exact fixtures, fuzz seeds, JSON, images) are covered by .reuse/dep5 and skipped.
#   tools/annotate.sh [FILE...]      then: reuse lint
# The whole script is one block, read before it runs: it may annotate this very file.
{
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
command -v reuse >/dev/null || { echo "$0: reuse is not installed (tools/deps.sh check)" >&2; exit 2; }
holder="the QEM274 Ini Demo developers"
year=$(date +%Y)
# The tags are spelt in two halves, so that reuse does not read them as this file's own.
copyright_tag='SPDX''-FileCopyrightText:' license_tag='SPDX''-License-Identifier:'

if [[ $# -gt 0 ]]; then
    files=("$@")
else
    mapfile -d '' files < <(git ls-files -z)
fi

auto=() hash=() xml=() dot_license=()
for f in "${files[@]}"; do
    [[ -f $f ]] || continue
    # reuse reads a file's first 4096 bytes only.
    head -c 4096 "$f" | grep -qF "$license_tag" && continue
    [[ -f $f.license ]] && continue
    case "$f" in
    LICENSE | LICENSES/* | .reuse/* | *.license) ;;
    tests/fixtures/* | fuzz/corpus/* | *.json | *.png) ;; # .reuse/dep5
    # roff, which reuse does not know: a comment before .TH.
    *.[1-9]) { printf '.\\" %s %s %s\n.\\"\n.\\" %s MIT\n' "$copyright_tag" "$year" "$holder" \
        "$license_tag"; cat "$f"; } >"$f.new" && mv "$f.new" "$f" ;;
    # The Debian changelog and copyright are read by dpkg and lintian, and a README begins with its
    # title and commands: a .license file beside each.
    packaging/changelog.in | packaging/copyright | *.md) dot_license+=("$f") ;;
    # Kinds that take # comments but that reuse does not recognise by name.
    *.desktop | .ci/* | tools/hooks/* | .clang-format | .clang-tidy | .git-blame-ignore-revs) hash+=("$f") ;;
    *.xml.in) xml+=("$f") ;;
    *) auto+=("$f") ;;
    esac
done

annotate=(reuse annotate --copyright="$holder" --license=MIT --year "$year")
[[ ${#auto[@]} -eq 0 ]] || "${annotate[@]}" --skip-unrecognised "${auto[@]}"
[[ ${#hash[@]} -eq 0 ]] || "${annotate[@]}" --style python "${hash[@]}"
[[ ${#xml[@]} -eq 0 ]] || "${annotate[@]}" --style html "${xml[@]}"
[[ ${#dot_license[@]} -eq 0 ]] || "${annotate[@]}" --force-dot-license "${dot_license[@]}"
exit
}
