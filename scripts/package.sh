#!/usr/bin/env bash
# Installs what is needed and builds the Debian package with debhelper (debian/):
#   scripts/package.sh [OUTPUT_DIR]    writes OUTPUT_DIR/quorvane_<version>_<arch>.deb (build/)
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$(pwd)
out=${1:-$source_dir/build}
bash scripts/install-deps.sh
version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg --print-architecture)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
# dpkg-buildpackage builds inside the tree it is given and writes the package beside it, so it
# gets a clean copy of the sources: the work tree, its build folders and .git stay out of it.
mkdir "$stage/quorvane-$version"
tar -C "$source_dir" --exclude=./.git --exclude='./build*' --exclude=./fuzz-out --exclude=./obj-* \
  -cf - . | tar -C "$stage/quorvane-$version" -xf -
(cd "$stage/quorvane-$version" &&
  DEB_BUILD_OPTIONS="parallel=$(nproc) ${DEB_BUILD_OPTIONS:-}" dpkg-buildpackage -b -us -uc \
    > "$stage/build.log" 2>&1) || { tail -50 "$stage/build.log" >&2; exit 1; }
mkdir -p "$out"
cp "$stage/quorvane_${version}_${arch}.deb" "$out/"
ls -1 "$out/quorvane_${version}_${arch}.deb"
