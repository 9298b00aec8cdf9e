#!/usr/bin/env bash
# Installs every system package the build, the tests and the application need.
# Idempotent and non-interactive; run as root (or through sudo) on Debian 12.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libgl-dev
  qt6-multimedia-dev
  qt6-webengine-dev
  libusb-1.0-0-dev
  # the emulated USB radio of the tests (quorvane-usb-radio)
  umockdev libumockdev-dev gir1.2-umockdev-1.0
  zlib1g-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  fonts-noto-cjk
  xdg-utils
  qt6-translations-l10n
  # packaging: the .deb built by debhelper and checked by lintian, the desktop entry, metainfo,
  # file type and man page checks
  dpkg-dev debhelper lintian file desktop-file-utils appstream shared-mime-info libglib2.0-bin
  groff-base
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
