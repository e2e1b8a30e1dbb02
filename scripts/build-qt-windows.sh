#!/usr/bin/env bash
# Qt for 64-bit Windows and QCustomPlot, cross-built from Debian's own source packages
# (qt6-base and qcustomplot, the versions of the host's Qt and QCustomPlot, with Debian's
# patches) with Debian's MinGW-w64, static and release, into a cache folder outside the
# repository. The window's Windows build (cmake/WindowsBeside.cmake) links them.
#
#   scripts/build-qt-windows.sh           builds what is missing, then prints the folder
#   scripts/build-qt-windows.sh --print   prints the folder only (built or not)
#
# The folder's name holds the versions (Qt's source, QCustomPlot's, the compiler's) and a
# digest of the options below, the recipe's number and the toolchain file, so a change of
# any of them builds anew beside the old one, and a second run with the folder present
# costs nothing. Nothing is
# installed into the system's Qt. Needs what scripts/install-deps.sh installs; adds a
# deb-src entry beside Debian's deb entries (root or sudo) when there is none.
#
# Environment: TZ_CACHE (the cache root, default ${XDG_CACHE_HOME:-$HOME/.cache}/tavro-zedi),
# TZ_QT_JOBS (compilers at once, default 2).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
mingw=x86_64-w64-mingw32
cache_root=${TZ_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tavro-zedi}
jobs=${TZ_QT_JOBS:-2}
# Raise it when a change below (other than to the options) makes another build.
recipe=1

# Only what the window needs: Core, Gui, Widgets, PrintSupport (the viewer's plot), the
# Windows platform plugin and style. MinGW has none of the libraries Qt can use from the
# system, so Qt's bundled copies are built in. Debian's repack removes the tablet header the
# Windows plugin includes (no tablet events), and 6.4.2 compiles the DirectWrite font
# database only with Direct 2D on, which the Windows plugin calls: Direct 2D stays on.
qt_options=(
  -release -static -opensource -confirm-license
  -nomake examples -nomake tests
  -no-feature-sql -no-feature-network -no-feature-xml -no-feature-testlib
  -no-feature-concurrent -no-dbus -no-opengl -no-feature-vulkan
  -no-feature-tabletevent -direct2d
  -qt-zlib -qt-pcre -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz
  -no-icu -no-fontconfig -no-glib
)

qt_version=$(dpkg-query -W -f='${source:Version}' qt6-base-dev)
qcp_version=$(dpkg-query -W -f='${source:Version}' libqcustomplot-dev)
gcc_version=$("$mingw-g++-posix" -dumpfullversion)
digest=$({ printf '%s\n' "$recipe" "${qt_options[@]}"; cat "$here/cmake/mingw-w64-x86_64.cmake"; } |
  sha256sum | cut -c1-12)
prefix=$cache_root/qt-windows-$qt_version-qcustomplot-$qcp_version-gcc-$gcc_version-$digest
prefix=${prefix//[+~:]/_}

if [ "${1:-}" = "--print" ]; then
  echo "$prefix"
  exit 0
fi
if [ -f "$prefix/complete" ]; then
  echo "$prefix"
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

# Debian's source packages: a deb-src entry for each deb entry of the system's sources
# (same URIs, suites, components and key), in whichever of apt's two forms they are written:
# the deb822 stanzas of sources.list.d/*.sources (a new install) or the one-line entries of
# sources.list and sources.list.d/*.list (debootstrap, an upgraded system).
if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  shopt -s nullglob
  stanzas=(/etc/apt/sources.list.d/*.sources)
  lines=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list)
  shopt -u nullglob
  if [ ${#stanzas[@]} -gt 0 ]; then
    for f in "${stanzas[@]}"; do
      sed '/^Types:/{s/.*/Types: deb-src/}' "$f"
      echo
    done | "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/tavro-zedi-deb-src.sources >/dev/null
  fi
  existing=()
  for f in "${lines[@]}"; do [ -f "$f" ] && existing+=("$f"); done
  if [ ${#existing[@]} -gt 0 ]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]\+/deb-src /p' "${existing[@]}" |
      "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/tavro-zedi-deb-src.list >/dev/null
  fi
  "${sudo_cmd[@]}" apt-get update -qq
fi

mkdir -p "$cache_root"
work=$(mktemp -d "$cache_root/work.XXXXXX")
trap 'rm -rf "$work"' EXIT
started=$SECONDS

cd "$work"
# As root apt cannot hand the download to its own user: it says so and downloads as root.
apt-get source -qq "qt6-base=$qt_version" "qcustomplot=$qcp_version" 2>&1 |
  grep -v -e 'sandboxed' -e '^W: Download is performed unsandboxed' || true
qt_src=$(find "$work" -maxdepth 1 -type d -name 'qt6-base-*' | head -1)
qcp_src=$(find "$work" -maxdepth 1 -type d -name 'qcustomplot-*' | head -1)
[ -d "$qt_src" ] && [ -d "$qcp_src" ] || { echo "build-qt-windows.sh: no sources from apt-get source" >&2; exit 1; }

# Qt's files name the folder they were configured for: built in place, and marked whole
# (the file "complete") only at the end, so a build cut short is made again.
stage=$prefix
rm -rf "$stage"
mkdir -p "$work/qt-build"
cd "$work/qt-build"
"$qt_src/configure" -prefix "$stage" -xplatform win32-g++ -qt-host-path /usr \
  "${qt_options[@]}" -- -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake >"$work/configure.log" 2>&1 ||
  { tail -40 "$work/configure.log" >&2; exit 1; }
cmake --build . --parallel "$jobs" >"$work/build.log" 2>&1 || { tail -40 "$work/build.log" >&2; exit 1; }
cmake --install . >/dev/null
# The bundled libjpeg links, but Qt installs no header of it: the window's logo decoder
# includes the library's own (the jpeg8 interface).
mkdir -p "$stage/include/tz-jpeg"
cp "$qt_src"/src/3rdparty/libjpeg/src/{jpeglib.h,jmorecfg.h,jerror.h,jconfig.h} "$stage/include/tz-jpeg/"
mkdir -p "$stage/licenses/qt"
cp "$qt_src"/LICENSES/* "$stage/licenses/qt/"
cp "$qt_src/debian/copyright" "$stage/licenses/qt/debian-copyright"

# QCustomPlot as a static library of the same Qt: Debian's CMake file, its shared library
# made plain.
mkdir -p "$work/qcp-build"
sed -i 's/add_library(\([^ ]*\) SHARED/add_library(\1/' "$qcp_src/CMakeLists.txt"
"$stage/bin/qt-cmake" -S "$qcp_src" -B "$work/qcp-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQT_CHAINLOAD_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_CXX_FLAGS=-DQT_STATIC_BUILD -DCMAKE_INSTALL_PREFIX="$stage" >"$work/qcp.log" 2>&1 || { tail -40 "$work/qcp.log" >&2; exit 1; }
cmake --build "$work/qcp-build" --parallel "$jobs" >>"$work/qcp.log" 2>&1 || { tail -40 "$work/qcp.log" >&2; exit 1; }
mkdir -p "$stage/qcustomplot/lib" "$stage/qcustomplot/include" "$stage/licenses/qcustomplot"
find "$work/qcp-build" -name '*.a' -exec cp {} "$stage/qcustomplot/lib/libqcustomplot.a" \; -quit
cp "$qcp_src/qcustomplot.h" "$stage/qcustomplot/include/"
cp "$qcp_src/GPL.txt" "$stage/licenses/qcustomplot/" 2>/dev/null || true
cp "$qcp_src/debian/copyright" "$stage/licenses/qcustomplot/debian-copyright"
[ -f "$stage/qcustomplot/lib/libqcustomplot.a" ] || { echo "build-qt-windows.sh: no QCustomPlot library" >&2; exit 1; }

echo "Qt $qt_version and QCustomPlot $qcp_version for Windows built in $((SECONDS - started)) s" \
  "at $jobs jobs" >"$stage/complete"
echo "$prefix"
