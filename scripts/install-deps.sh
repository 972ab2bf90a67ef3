#!/usr/bin/env bash
# Installs the Debian packages the server and its tests need, only those missing.
set -euo pipefail
pkgs=(cmake g++ qt6-base-dev libqt6sql6-sqlite libqt6sql6-psql qt6-serialport-dev libgl-dev ninja-build ccache
      pkg-config postgresql socat fonts-wqy-microhei poppler-utils xvfb xauth libxdo-dev libxlsxwriter-dev
      libfreexl-dev libzip-dev libsodium-dev libsqlite3-dev libpq-dev clang libspreadsheet-writeexcel-perl libole-storage-lite-perl libclang-rt-14-dev qt6-translations-l10n
      cups printer-driver-cups-pdf)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
