#!/usr/bin/env bash
# Every tracked C++ source is formatted as the checked-in .clang-format says
# (clang-format --dry-run --Werror, in parallel). A finding names the file, the
# line and the column; `clang-format -i FILE` mends it.
#
#   scripts/check-format.sh          # exit 1 when a file is not formatted
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null; then
  echo "check-format: clang-format is missing (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
mapfile -d "" files < <(git ls-files -z --cached --others --exclude-standard -- "*.cpp" "*.h")
status=0
printf '%s\0' "${files[@]}" |
  xargs -0 -n 20 -P "$(nproc)" clang-format --dry-run --Werror --style=file || status=$?
if [ "$status" -ne 0 ]; then
  echo "check-format: the files above are not formatted as .clang-format says:" \
       "run clang-format -i on them" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files formatted as .clang-format says"
