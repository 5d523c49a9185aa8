#!/usr/bin/env bash
# Builds the Debian package kelvane_<version>_amd64.deb and prints its path.
#   scripts/package.sh                  Release build of its own in build-package/
#   scripts/package.sh --build-dir DIR  packs an already configured build (CI packs build/,
#                                       whose binary is stripped into the package)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$root/build-package
if [ "${1:-}" = --build-dir ]; then
  dir=$(cd "$2" && pwd)
  [ -f "$dir/CMakeCache.txt" ] || { echo "$dir is not a configured build" >&2; exit 2; }
else
  # Debian's hardening flags (dpkg-buildflags with hardening=+all), without its -g -O2.
  hardening="-D_FORTIFY_SOURCE=2 -fstack-protector-strong -fstack-clash-protection -fcf-protection -Wformat -Werror=format-security"
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DCMAKE_C_FLAGS="$hardening" -DCMAKE_CXX_FLAGS="$hardening" >/dev/null
fi
cmake --build "$dir" --parallel "$(nproc)" --target kelvane kelvane_package_files >&2
(cd "$dir" && cpack -G DEB -C "$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' CMakeCache.txt)" >&2)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")
deb=$dir/kelvane_${version}_amd64.deb
[ -f "$deb" ] || { echo "cpack made no $deb" >&2; exit 1; }
echo "$deb"
