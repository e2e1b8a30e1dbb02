#!/usr/bin/env bash
# Builds the Debian package: installs what is missing, builds the programs and
# the simulated drive (Release, no tests) in build/package and packs what
# `cmake --install` installs there into build/package/tavro-zedi_<version>_<arch>.deb.
# Then builds tavro-zedi-cli for Windows (MinGW-w64, in BUILD_DIR-windows) and packs
# it with its README and the licence into
# build/package/tavro-zedi-cli-<version>-windows-x86_64.zip; and the window for Windows
# (Qt for Windows from the cache of scripts/build-qt-windows.sh, built when absent; in
# BUILD_DIR-win64) with the command line, a README for Windows users and the licence texts,
# into build/package/tavro-zedi-<version>-windows-x86_64.zip and the installer
# build/package/tavro-zedi-<version>-windows-x86_64-setup.exe.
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

# The Windows command-line program: one .exe that needs no DLL beside it.
windows=$build-windows
cmake -S . -B "$windows" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DTZ_TESTS=OFF >/dev/null
cmake --build "$windows" -j2 --target tavro_zedi_cli
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name=tavro-zedi-cli-$version-windows-x86_64
stage=$windows/zip/$name
rm -rf "$windows/zip"
mkdir -p "$stage"
x86_64-w64-mingw32-strip -o "$stage/tavro-zedi-cli.exe" "$windows/src/cli/tavro-zedi-cli.exe"
# Only what every Windows has: the C++ runtime, libgcc and the threads are linked in.
dlls=$(x86_64-w64-mingw32-objdump -p "$stage/tavro-zedi-cli.exe" | sed -n 's/^\tDLL Name: //p')
foreign=$(grep -viE '^(kernel32|msvcrt|advapi32|shell32|user32|ws2_32|setupapi|cfgmgr32)\.dll$|^api-ms-win-' <<<"$dlls" || true)
if [ -n "$foreign" ]; then
  echo "package.sh: tavro-zedi-cli.exe needs DLLs Windows does not have: $foreign" >&2
  exit 1
fi
# Windows line ends for the texts, for every editor there.
sed 's/$/\r/' data/windows-README.txt >"$stage/README.txt"
sed 's/$/\r/' LICENSE >"$stage/LICENSE.txt"
zip_file=$(realpath -m "$build/$name.zip")
rm -f "$zip_file"
(cd "$windows/zip" && zip -q -X -r "$zip_file" "$name")
ls "$build/$name.zip"

# The window and the command line for Windows: one .exe each, no DLL beside them; the zip
# of the stage the build makes, and the installer made from the same stage.
qt=$(scripts/build-qt-windows.sh)
win64=$build-win64
cmake -S . -B "$win64" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
  -DQT_CHAINLOAD_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DTZ_WINDOW=ON -DTZ_TESTS=OFF >/dev/null
cmake --build "$win64" -j2 --target tz_windows_installer
name=tavro-zedi-$version-windows-x86_64
# Only Windows' own DLLs: Qt, the C++ runtime, libgcc and the threads are linked in.
for exe in tavro-zedi.exe tavro-zedi-cli.exe; do
  foreign=$(x86_64-w64-mingw32-objdump -p "$win64/package/stage/$exe" | sed -n 's/^\tDLL Name: //p' |
    grep -iE '^(lib|qt)|gcc|stdc|pthread|jpeg|png|qcustomplot' || true)
  if [ -n "$foreign" ]; then
    echo "package.sh: $exe needs DLLs Windows does not have: $foreign" >&2
    exit 1
  fi
done
rm -rf "$win64/zip"
mkdir -p "$win64/zip"
cp -r "$win64/package/stage" "$win64/zip/$name"
zip_file=$(realpath -m "$build/$name.zip")
rm -f "$zip_file"
(cd "$win64/zip" && zip -q -X -r "$zip_file" "$name")
cp "$win64/package/$name-setup.exe" "$build/"
ls "$build/$name.zip" "$build/$name-setup.exe"
