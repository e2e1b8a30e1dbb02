#!/usr/bin/env bash
# Builds the Debian package: installs what is missing, builds the programs and
# the simulated drive (Release, no tests) in build/package and packs what
# `cmake --install` installs there into build/package/tavro-zedi_<version>_<arch>.deb.
#   scripts/package.sh [BUILD_DIR]
# Install it with: sudo apt-get install ./build/package/tavro-zedi_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/package}
scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTZ_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target tavro_zedi tz_simdrive tavro_zedi_cli
rm -f "$build"/tavro-zedi_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/tavro-zedi_*.deb
