#!/usr/bin/env bash
# Installs the Debian packages that one purpose needs, and only those that are missing.
#   tools/deps.sh run    what building and starting the program needs
#   tools/deps.sh test   what building and running every test needs (includes run)
set -euo pipefail

run_packages=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools libxcb1-dev
              libgl-dev fonts-dejavu-core)
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
               xvfb xauth openbox xdotool x11-utils x11-xserver-utils wmctrl python3
               libinih-dev libsimpleini-dev libglib2.0-dev imagemagick
               desktop-file-utils dpkg-dev file clang-format clang-tidy cppcheck
               libxcb-damage0-dev qt6-wayland x11-apps acl weston lintian
               dbus at-spi2-core python3-gi gir1.2-atspi-2.0)

case "${1:-}" in
run) wanted=("${run_packages[@]}") ;;
test) wanted=("${run_packages[@]}" "${test_packages[@]}") ;;
*) echo "usage: $0 run|test" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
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
