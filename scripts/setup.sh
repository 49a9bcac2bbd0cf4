#!/usr/bin/env bash
# Installs what Pinleaf needs from Debian 12's packages (only what is missing) and builds it.
#   scripts/setup.sh            build what the program needs
#   scripts/setup.sh --tests    also what the tests need
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

packages=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-svg-dev libsqlite3-dev
          libxcb1-dev libxcb-render0-dev
          libcanberra-dev sound-theme-freedesktop libcurl4-openssl-dev libsecret-1-dev fonts-wine
          libcups2-dev)
if [ "${1:-}" = "--tests" ]; then
    packages+=(libbenchmark-dev sqlite3 xvfb xauth x11-utils xdotool imagemagick trayer
               desktop-file-utils appstream shared-mime-info man-db dpkg-dev file
               cups cups-client printer-driver-cups-pdf ghostscript poppler-utils python3-aiosmtpd openssl
               dbus gnome-keyring)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}"
fi

tests=OFF
[ "${1:-}" = "--tests" ] && tests=ON
cmake -S "$here" -B "$here/build" -G Ninja -DPINLEAF_BUILD_TESTS=$tests >/dev/null
cmake --build "$here/build" -j "$(nproc)"
