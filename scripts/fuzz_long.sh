#!/usr/bin/env bash
# A long fuzzing campaign: builds the fuzz build (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every target in turn, one at a time, sharing HOURS
# among them; whatever crashes, hangs or leaks is kept in fuzz/regressions/<target>/.
#   scripts/fuzz_long.sh HOURS
set -euo pipefail
hours=${1:?usage: scripts/fuzz_long.sh HOURS}
cd "$(dirname "$0")/.."
build=build/fuzz
scripts/build_fuzz.sh "$build"
targets=("$build"/fuzz/bin/fuzz_*)
seconds=$(awk -v h="$hours" -v n="${#targets[@]}" 'BEGIN { printf "%d", h * 3600 / n }')
[ "$seconds" -gt 0 ] || { echo "fuzz_long.sh: $hours hours is too short for ${#targets[@]} targets" >&2; exit 2; }
echo "== ${#targets[@]} targets, ${seconds}s each"
scripts/run_fuzzers.sh "$build" "$seconds" --keep-findings
