#!/usr/bin/env bash
# Installs what is needed, builds and starts the application against the built-in demo radio.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target quorvane quorvane-cli
exec ./build/bin/quorvane --demo "$@"
