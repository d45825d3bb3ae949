#!/usr/bin/env bash
# Builds the release preset, makes the Debian package with CPack, installs it with apt into this
# machine and runs the end-to-end test of the installed program against /usr/bin/qem274_inifiles.
# The package stays installed afterwards (CI's machine is thrown away).
#   BUILD_DIR  the release build directory (default build/release)
set -euo pipefail
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$source_dir"
build_dir=$(realpath -m "${BUILD_DIR:-build/release}")
tools/deps.sh test

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)

echo "== release build in $build_dir"
cmake --preset release -B "$build_dir" >/dev/null
cmake --build "$build_dir"

echo "== Debian package"
rm -f "$build_dir"/*.deb
(cd "$build_dir" && cpack -G DEB)
debs=("$build_dir"/*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || { echo "$0: expected one .deb in $build_dir" >&2; exit 1; }
deb=${debs[0]}
dpkg-deb --field "$deb" Package Version Architecture Section Maintainer Depends Suggests
dpkg-deb --contents "$deb"

echo "== installing $(basename "$deb") with apt"
# --reinstall: a package of the same version from an earlier run is replaced, not kept.
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --reinstall "$deb"
dpkg-query -W -f='installed: ${Package} ${Version} (${Status})\n' qem274-inifiles

echo "== end-to-end test of the installed program"
cd tests/e2e
QEM274_EXE=/usr/bin/qem274_inifiles python3 -B -m unittest -v test_installed.InstalledProgram

echo "== done: built $build_dir, packaged $deb, installed it, the installed program passed"
