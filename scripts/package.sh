#!/usr/bin/env bash
# Makes the Debian package: installs what is missing, builds the product
# alone (Release, with Debian's hardening flags, no tests or benchmarks) into
# build/package, runs cpack, checks the result with lintian and prints the
# path of the .deb. Install it with: sudo apt install ./build/package/tavlik_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh --package

# The flags Debian builds its own packages with (fortified functions, stack
# protector, full RELRO, immediate binding), as lintian expects them; without
# -g, as the package is stripped. Given on every configure, so a build folder
# made before gets them too.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CXXFLAGS_STRIP=-g
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"
cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTAVLIK_BUILD_TESTS=OFF -DTAVLIK_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build build/package

rm -f build/package/tavlik_*.deb
(cd build/package && cpack -G DEB >&2)
deb="$(ls build/package/tavlik_*.deb)"
# Errors fail the script; the remaining tags are shown.
lintian --fail-on error "$deb" >&2
echo "$deb"
