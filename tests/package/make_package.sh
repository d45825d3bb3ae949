#!/bin/sh

# SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
#
# SPDX-License-Identifier: MIT

# make_package.sh CPACK BUILD_DIR OUT_DIR: makes the Debian package of BUILD_DIR into OUT_DIR/deb
# and unpacks its files into OUT_DIR/root, the way dpkg would lay them out under /, without
# installing anything.
set -eu
cpack=$1 build_dir=$2 out_dir=$3
rm -rf "$out_dir/deb" "$out_dir/root"
mkdir -p "$out_dir/deb" "$out_dir/root"
"$cpack" -G DEB --config "$build_dir/CPackConfig.cmake" -B "$out_dir/deb"
set -- "$out_dir"/deb/*.deb
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
    echo "$0: expected one .deb in $out_dir/deb" >&2
    exit 1
fi
dpkg-deb --info "$1"
dpkg-deb --contents "$1"
dpkg-deb -x "$1" "$out_dir/root"
echo "unpacked $1 into $out_dir/root"
