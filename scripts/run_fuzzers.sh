#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time, seeded with the inputs that once
# crashed or hung it (fuzz/regressions/<target>/) and the shared corpus.
set -euo pipefail
build=$1
seconds=$2
root=$(cd "$(dirname "$0")/.." && pwd)
corpus=$root/../shared/corpus
shopt -s nullglob
targets=("$build"/fuzz/bin/fuzz_*)
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets in $build" >&2; exit 0; }
# Inputs that crash or hang are kept in the build folder, never in the working tree.
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
for target in "${targets[@]}"; do
  work=$(mktemp -d)
  seeds=()
  regressions="$root/fuzz/regressions/$(basename "$target")"
  [ -d "$regressions" ] && seeds+=("$regressions")
  [ -d "$corpus" ] && seeds+=("$corpus"/*/)
  echo "== fuzzing $(basename "$target") for ${seconds}s"
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$artifacts/$(basename "$target")-" "$work" "${seeds[@]}" 2>&1 | tail -n 12
  rm -rf "$work"
done
