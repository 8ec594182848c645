#!/bin/sh
# One copy of the platform layer per process: the library, its driver, the render engine and
# rered take it from librered-platform.so.1 and define none of its functions themselves.
#   one_platform_copy.sh librered-platform.so.1 FILE...
set -eu
platform=$1
shift
# The platform's own functions and data; weak ones (inline functions, templates) may be anyone's.
# A copy inside a file is local there once a version script hid it, so case does not matter.
nm -D --defined-only "$platform" | awk '$2 ~ /^[TDBR]$/ { print $3 }' | sort -u >"${TMPDIR:-/tmp}/platform-names.$$"
trap 'rm -f "${TMPDIR:-/tmp}/platform-names.$$"' EXIT
[ -s "${TMPDIR:-/tmp}/platform-names.$$" ] || { echo "$platform exports nothing"; exit 1; }
failed=0
for file in "$@"; do
  readelf -d "$file" | grep -q "NEEDED.*\[$(basename "$platform")\]" || { echo "$file does not load $platform"; failed=1; }
  copies=$(nm --defined-only "$file" | awk '$2 ~ /^[TtDdBbRr]$/ { print $3 }' | sort -u |
    comm -12 - "${TMPDIR:-/tmp}/platform-names.$$")
  if [ -n "$copies" ]; then
    echo "$file carries a copy of the platform: $(echo "$copies" | head -5 | c++filt | tr '\n' ' ')"
    failed=1
  fi
done
exit $failed
