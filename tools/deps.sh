#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
#
# SPDX-License-Identifier: MIT

# Installs the Debian packages that one or more purposes need, and only those that are missing.
#   tools/deps.sh run          what building and starting the program needs
#   tools/deps.sh test         what building and running every test needs (includes run and
#                              check)
#   tools/deps.sh check        what tools/check.sh, the pre-commit hook and reuse lint need
#   tools/deps.sh clazy        what tools/check.sh --clazy adds
#   tools/deps.sh coverage     what the coverage preset needs (includes test)
#   tools/deps.sh bench        what building the benchmarks needs (includes run): the libraries
#                              they compare against, which nothing else uses
#   tools/deps.sh screenshot   what tools/screenshot.sh needs (includes run)
# Several purposes may be named at once: tools/deps.sh test bench
set -euo pipefail

# dpkg-dev: dpkg-buildflags gives the release build Debian's hardening flags.
run_packages=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools libxcb1-dev
              libgl-dev fonts-dejavu-core dpkg-dev)
# Each program or library the tests use is named by the package that ships it:
#   GoogleTest (libgtest-dev, and libgmock-dev, whose libraries GoogleTest's CMake package
#   checks for) and Qt Test (in qt6-base-dev) for the unit and gui layers; acl (setfacl,
#   getfacl) for the ACL cases of the file-permission tests; e2fsprogs (mkfs.ext4, chattr) for
#   the append-only directory of the save tests; bindfs and fuse3 for their FUSE mount without
#   unnamed files;
#   clang and its sanitizer and fuzzer run-time for the asan and fuzz presets;
#   xvfb, openbox, xdotool, wmctrl, x11-utils (xprop, xwininfo, xmessage), x11-xserver-utils
#   (xrdb), x11-apps (xwd) and python3 for the e2e layer; weston (a real Wayland compositor) and
#   qt6-wayland for its Wayland cases; dbus, at-spi2-core, python3-gi and gir1.2-atspi-2.0 for
#   the accessibility stack; orca, the screen reader whose speech one e2e test reads;
#   desktop-file-utils, lintian, appstream and man-db check the package and what it installs;
#   dpkg-dev and file are what CPack's Debian generator runs (dpkg-shlibdeps, file).
test_packages=(libgtest-dev libgmock-dev clang libclang-rt-14-dev
               xvfb openbox xdotool x11-utils x11-xserver-utils x11-apps wmctrl python3
                              weston qt6-wayland acl e2fsprogs bindfs fuse3 dbus at-spi2-core python3-gi gir1.2-atspi-2.0
               orca desktop-file-utils lintian appstream man-db dpkg-dev file)
# clang-format, clang-tidy (with run-clang-tidy) and cppcheck are tools/check.sh's checks and its
# test's; git finds what differs from main for check.sh and the staged files for the pre-commit
# hook, and makes the scratch repositories of their tests; reuse lints the licence and copyright
# of every file (reuse lint).
check_packages=(clang-format clang-tidy cppcheck git reuse)
# clazy: the Qt-specific checks of tools/check.sh --clazy, which nothing runs by default.
clazy_packages=(clazy)
# gcovr turns the coverage preset's gcov data into its summary and HTML report.
coverage_packages=(gcovr)
# Google Benchmark; inih, SimpleIni and GLib, which the INI benchmark compares against; the XCB
# damage and XTEST extensions, Xvfb and openbox, with which bench_program watches the program
# draw, types into it and clicks it, with and without a window manager; dbus for the session bus
# it runs the programs under (dbus-run-session); linux-perf and python3, with which profile.sh
# samples where a start goes and sums it up.
bench_packages=(libbenchmark-dev libinih-dev libsimpleini-dev libglib2.0-dev libxcb-damage0-dev
                libxcb-xtest0-dev xvfb openbox dbus linux-perf python3)
screenshot_packages=(xvfb openbox xdotool x11-utils x11-xserver-utils imagemagick)

usage="usage: $0 run|test|check|clazy|coverage|bench|screenshot ..."
[[ $# -gt 0 ]] || { echo "$usage" >&2; exit 2; }
wanted=("${run_packages[@]}")
for purpose in "$@"; do
    case "$purpose" in
    run) ;;
    test) wanted+=("${test_packages[@]}" "${check_packages[@]}") ;;
    check) wanted+=("${check_packages[@]}") ;;
    clazy) wanted+=("${clazy_packages[@]}") ;;
    coverage) wanted+=("${test_packages[@]}" "${check_packages[@]}" "${coverage_packages[@]}") ;;
    bench) wanted+=("${bench_packages[@]}") ;;
    screenshot) wanted+=("${screenshot_packages[@]}") ;;
    *) echo "$usage" >&2; exit 2 ;;
    esac
done

missing=()
for package in $(printf '%s\n' "${wanted[@]}" | sort -u); do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ $status == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null || { echo "$0: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
    sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
