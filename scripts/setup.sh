#!/usr/bin/env bash
# Installs what Pinleaf needs from Debian 12's packages (only what is missing) and builds it.
#   scripts/setup.sh            build what the program needs
#   scripts/setup.sh --tests    also what the tests need
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

packages=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-svg-dev libsqlite3-dev
          libxcb1-dev libxcb-render0-dev
          libcanberra-dev sound-theme-freedesktop libcurl4-openssl-dev libsecret-1-dev fonts-wine
          libcups2-dev
          dpkg-dev file)    # cpack -G DEB finds the package's library dependencies with these
if [ "${1:-}" = "--tests" ]; then
    packages+=(libbenchmark-dev sqlite3 xvfb xauth x11-utils xdotool imagemagick trayer
               desktop-file-utils appstream shared-mime-info man-db lintian
               cups cups-client printer-driver-cups-pdf ghostscript poppler-utils
               python3-aiosmtpd openssl
               dbus gnome-keyring
               xfce4-panel xfconf tint2 openbox)
    # A private Postfix for the e-mail test; the system's own mail stays unconfigured.
    packages+=(postfix xclip python3)
    # The clock a reminder test gives the program, and the time zones its tests cross.
    packages+=(faketime tzdata)
    # Two Syncthing instances on 127.0.0.1 carry a folder between two "computers"; the test
    # drives their REST interfaces and checks their sockets.
    packages+=(syncthing curl jq iproute2 procps)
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
    if [[ " ${missing[*]} " == *" postfix "* ]]; then
        echo "postfix postfix/main_mailer_type select No configuration" | $sudo debconf-set-selections
    fi
    DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}"
fi

tests=OFF
[ "${1:-}" = "--tests" ] && tests=ON
cmake -S "$here" -B "$here/build" -G Ninja -DPINLEAF_BUILD_TESTS=$tests >/dev/null
cmake --build "$here/build" -j "$(nproc)"
