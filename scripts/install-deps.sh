#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the program and the tests need.
set -euo pipefail
PKGS="g++ cmake ninja-build pkg-config qt6-base-dev libqt6sql6-sqlite qt6-qpa-plugins libzip-dev
zlib1g-dev libsqlite3-dev libzint-dev qt6-translations-l10n fonts-dejavu-core ca-certificates python3 unzip zip time poppler-utils zbar-tools xvfb xauth libxcb1-dev"
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
fi
