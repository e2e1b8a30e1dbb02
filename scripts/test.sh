#!/usr/bin/env bash
# Installs what is missing, checks the format of the sources and the names the
# docs give, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test; then checks the installed
# files and the Debian package.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# The quick checks first: every source formatted, every name the docs give in the code.
scripts/check-format.sh
scripts/check-doc-names.py
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTZ_SANITIZE=ON >/dev/null
cmake --build build/asan
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build/asan --output-on-failure -j2 --timeout 600
# The installed files and the Debian package (a Release build of its own).
scripts/check-install.sh
if [ -x scripts/fuzz.sh ]; then scripts/fuzz.sh; fi
