#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need, when any is missing.
# Works as root and as a user with sudo.
set -euo pipefail

packages=(g++ cmake ninja-build qt6-base-dev qt6-serialport-dev qt6-charts-dev qt6-svg-dev
          libqt6opengl6-dev libgl-dev
          fonts-ipafont-gothic fonts-dejavu-core qt6-translations-l10n
          libqt6sql6-sqlite libsqlite3-dev libqt6sql6-psql libpq-dev gdal-bin libgdal-dev libmuparser-dev
          postgresql postgresql-postgis
          dpkg-dev lintian desktop-file-utils appstream picocom cu "$@")

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
