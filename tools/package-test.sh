#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
#
# SPDX-License-Identifier: MIT

# Builds the package preset (the release build, with Debian's hardening flags), makes the Debian
# package with CPack and tests it without installing it: the package is unpacked with dpkg-deb -x
# into the build directory, checked with lintian, appstreamcli and man, and the end-to-end test of
# the installed program runs against that copy (ctest -L package). The system is left as it was.
#
# Only where the machine is disposable, that is when CI is set (.ci/run sets it), the package is
# then also installed with apt into this machine and the same end-to-end test runs against
# /usr/bin/qem274_inifiles. The package stays installed afterwards.
#   BUILD_DIR  the package build directory (default build/package)
set -euo pipefail
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$source_dir"
build_dir=$(realpath -m "${BUILD_DIR:-build/package}")
tools/deps.sh test

echo "== package build in $build_dir"
cmake --preset package -B "$build_dir" >/dev/null
cmake --build "$build_dir"

echo "== the Debian package, unpacked and tested in $build_dir"
ctest --test-dir "$build_dir" -L package --output-on-failure --no-tests=error
debs=("$build_dir"/tests/package/deb/*.deb)
deb=${debs[0]}

if [[ ${CI:-} == "" || ${CI:-} == 0 || ${CI:-} == false ]]; then
    echo "== done: packaged $deb and tested it unpacked; nothing was installed (CI is not set)"
    exit 0
fi

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
echo "== CI: installing $(basename "$deb") with apt"
# --reinstall: a package of the same version from an earlier run is replaced, not kept.
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --reinstall "$deb"
dpkg-query -W -f='installed: ${Package} ${Version} (${Status})\n' qem274-inifiles

echo "== CI: end-to-end test of the installed program"
cd tests/e2e
QEM274_EXE=/usr/bin/qem274_inifiles /usr/bin/python3 -B -m unittest -v test_installed.InstalledProgram

echo "== done: packaged $deb, tested it unpacked, installed it, the installed program passed"
