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
  # an independent DFU host the tests check the emulated radio with
  dfu-util
  zlib1g-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  fonts-noto-cjk
  xdg-utils
  qt6-translations-l10n
  # packaging: dependencies of the .deb, CPack's file check, desktop entry and man page checks
  dpkg-dev file desktop-file-utils groff-base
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
