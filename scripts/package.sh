#!/usr/bin/env bash
# Installs what is needed, builds, and makes the Debian package build/quorvane_<version>_<arch>.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
cpack --config build/CPackConfig.cmake -G DEB -B build
ls -1 build/quorvane_*.deb
