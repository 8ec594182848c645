#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build in turn for a bounded time each, seeded with the
# target's seeds (fuzz/seeds/<target>/), the inputs that once crashed or hung it
# (fuzz/regressions/<target>/) and, for the targets that take song or MIDI bytes, the shared
# corpus in place. Inputs that reach new code collect in BUILD/fuzz-corpus/<target>/; what
# each target printed is in BUILD/fuzz-<target>.log.
#   scripts/run_fuzzers.sh BUILD SECONDS_PER_TARGET [--keep-findings]
# By default the first crash, hang or leak stops with an error, its input in
# BUILD/fuzz-artifacts/<target>/. With --keep-findings the target starts again for the rest of
# its time, and every such input is kept in fuzz/regressions/<target>/ once it is done (a
# timeout only when it repeats on its own).
set -euo pipefail
build=$1
seconds=$2
keep=${3:-}
root=$(cd "$(dirname "$0")/.." && pwd)
corpus=$root/../shared/corpus
shopt -s nullglob
targets=("$build"/fuzz/bin/fuzz_*)
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets in $build" >&2; exit 0; }
for target in "${targets[@]}"; do
  name=$(basename "$target")
  work="$build/fuzz-corpus/$name"
  artifacts="$build/fuzz-artifacts/$name"
  log="$build/fuzz-$name.log"
  mkdir -p "$work" "$artifacts"
  : >"$log"
  seeds=()
  for dir in "$root/fuzz/seeds/$name" "$root/fuzz/regressions/$name"; do
    [ -d "$dir" ] && seeds+=("$dir")
  done
  case $name in
    fuzz_mci_command | fuzz_profile) ;; # text: song files would only slow them down
    *) [ -d "$corpus" ] && seeds+=("$corpus"/*/) ;;
  esac
  echo "== fuzzing $name for ${seconds}s"
  deadline=$((SECONDS + seconds))
  while left=$((deadline - SECONDS)) && [ "$left" -gt 0 ]; do
    found=$(ls "$artifacts" | wc -l)
    "$target" -max_total_time="$left" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "$work" "${seeds[@]}" >>"$log" 2>&1 && break
    if [ "$keep" != --keep-findings ] || [ "$(ls "$artifacts" | wc -l)" -eq "$found" ]; then
      tail -n 30 "$log"
      echo "!! $name failed; what it found is in $artifacts/" >&2
      exit 1
    fi
    for hang in "$artifacts"/timeout-*; do
      # A loaded machine can stall a run past the limit: a hang counts when it hangs alone too.
      if "$target" -timeout=10 "$hang" >>"$log" 2>&1; then
        echo "!! $name: $(basename "$hang") ran in time alone; the machine had stalled; dropped"
        rm "$hang"
      fi
    done
    echo "!! $name: fuzzing on"
  done
  rm -f "$artifacts"/slow-unit-* # slow is not wrong, and a loaded machine makes any input slow
  grep -h '^stat::number_of_executed_units' "$log" | awk -v n="$name" '{ runs += $2 } END { printf "%s: %d executions\n", n, runs }'
  if [ "$keep" = --keep-findings ] && [ -n "$(ls "$artifacts")" ]; then
    mkdir -p "$root/fuzz/regressions/$name"
    mv "$artifacts"/* "$root/fuzz/regressions/$name/"
    echo "!! $name: findings kept in fuzz/regressions/$name/"
  fi
done
