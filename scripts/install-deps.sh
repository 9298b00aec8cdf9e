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
  # SHA-256 of the exported recordings (libcrypto)
  libssl-dev
  # the archive index: SQLite embedded, PostgreSQL through libpq; the server only for the tests,
  # which start a throwaway cluster of their own (initdb, pg_ctl)
  libsqlite3-dev libpq-dev postgresql-15 util-linux
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # the first-sound benchmark plays into a PulseAudio null sink of its own and reads it back
  pulseaudio pulseaudio-utils
  fonts-noto-cjk
  xdg-utils
  qt6-translations-l10n
  # packaging: the .deb built by debhelper and checked by lintian, the desktop entry, metainfo,
  # file type and man page checks
  dpkg-dev debhelper lintian file desktop-file-utils appstream shared-mime-info libglib2.0-bin
  groff-base bash-completion zsh
  # the desktop notification test runs a session bus of its own
  dbus-daemon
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
# Debian's server package would create and start a "main" cluster on port 5432 that nothing here
# uses; without it no server runs until a test starts its own.
if [ ! -e /etc/postgresql-common/createcluster.d/quorvane.conf ]; then
  $SUDO mkdir -p /etc/postgresql-common/createcluster.d
  echo "create_main_cluster = false" |
    $SUDO tee /etc/postgresql-common/createcluster.d/quorvane.conf >/dev/null
fi
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends \
  -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold "${missing[@]}"
