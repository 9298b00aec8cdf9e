#!/usr/bin/env bash
# Redraws docs/main-window.png, the README's picture: the main window with the demo radio
# connected and its recordings exported, in English, on a virtual display (Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build -j2 --target quorvane_screenshot
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
cp resources/setting.ini resources/english.lang resources/chinese.lang "$home/"
sed -i 's/^language=.*/language=english/' "$home/setting.ini"
mkdir -p docs "$home/run"
chmod 700 "$home/run"
# -a picks a free display, so the script can run beside other virtual displays.
XDG_RUNTIME_DIR=$home/run QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x900x24" \
  build/bin/quorvane_screenshot "$home" docs/main-window.png
echo "wrote docs/main-window.png"
