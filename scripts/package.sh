#!/usr/bin/env bash
# Builds the Debian packages: fwuninstall, libquillon1, libquillon-dev and
# quillon. A Release build without the tests, laid out for /usr, packed by
# CPack (cpack -G DEB). The packages land in BUILD_DIR/packages, and their
# paths are printed.
#
#   scripts/package.sh [BUILD_DIR]      (default: build/package)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/package}
mkdir -p "$build"
build=$(cd "$build" && pwd)

"$root/scripts/install-deps.sh" --build
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFW_BUILD_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$build"

# Packages of an earlier version must not pass for this one's.
rm -rf "$build/packages"
if ! (cd "$build" && cpack -G DEB -B "$build/packages" >"$build/cpack.log" 2>&1); then
  cat "$build/cpack.log" >&2
  echo "package.sh: cpack failed" >&2
  exit 1
fi
rm -rf "$build/packages/_CPack_Packages"
ls "$build"/packages/*.deb
