#!/usr/bin/env bash
# Installs the Debian 12 packages the project builds, runs and tests with.
# Idempotent: packages already present are left alone. Needs root (or sudo).
#
#   scripts/install-deps.sh           what the build, the program and the tests need
#   scripts/install-deps.sh --bench   and what only the benchmarks need (scripts/bench.sh):
#                                     the peer they compare with and callgrind
set -euo pipefail
pkgs=(
  build-essential cmake ninja-build ccache pkg-config git clang-format python3
  qt6-base-dev libgl-dev libjpeg62-turbo-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  qt6-serialport-dev libqcustomplot-dev
  clang libclang-rt-14-dev valgrind
  fonts-liberation
  xvfb xauth xdotool x11-utils imagemagick
  desktop-file-utils appstream man-db groff-base dpkg-dev file gzip lintian binutils
  g++-mingw-w64-x86-64-posix wine64 zip unzip nsis
  libmosquitto-dev mosquitto mosquitto-clients openssl
)
if [ "${1:-}" = "--bench" ]; then pkgs+=(cutecom valgrind); fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
