#!/usr/bin/env bash
# Batch rendering: 'rered render --jobs N' on COUNT corpus songs against COUNT renders one after
# another (a 'rered render' process per song), same songs, settings and file type. Prints both
# wall times, files per second, the speed-up, the processor time each way took and how many
# processors that kept busy on average, and the machine's load around the run: on a shared
# machine other programs' work changes the wall times, the processor time much less.
# Usage: bench/render_jobs.sh BUILD_DIR [JOBS] [COUNT] [CORPUS_DIR]
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR [JOBS] [COUNT] [CORPUS_DIR]}
jobs=${2:-2}
count=${3:-20}
corpus=${4:-$(dirname "$0")/../../shared/corpus}
rered=$build/out/rered
[ -x "$rered" ] || { echo "no rered at $rered" >&2; exit 1; }

# The first COUNT songs of the corpus by path, so every run takes the same ones.
mapfile -t songs < <(find "$corpus" -type f \( -iname '*.mid' -o -iname '*.midi' -o -iname '*.kar' \) | LC_ALL=C sort | head -n "$count")
[ "${#songs[@]}" -eq "$count" ] || { echo "only ${#songs[@]} songs under $corpus" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export RERED_CONFIG_DIR=$work # the driver's defaults, whatever the user's profile says
# Songs whose length cannot be counted are capped alike on both sides.
common=(-T wav --tail 1000 --max-length 600 -q)

calc() { awk "BEGIN { printf \"%.3f\", $1 }"; }
load() { cut -d' ' -f1-3 /proc/loadavg; }
# Wall, user and system seconds of what runs in the shell's children, over the run of a command.
TIMEFORMAT='%R %U %S'

sequential_run() {
  sequential_failed=0
  for song in "${songs[@]}"; do
    "$rered" render "$song" -o "$work/sequential/" "${common[@]}" >/dev/null 2>&1 || sequential_failed=$((sequential_failed + 1))
  done
}
parallel_run() {
  parallel_failed=0
  "$rered" render "${songs[@]}" -o "$work/parallel/" --jobs "$jobs" "${common[@]}" >/dev/null 2>"$work/parallel.err" ||
    parallel_failed=$(grep -c 'failed:' "$work/parallel.err" || true)
}

load_before=$(load)
{ time sequential_run; } 2>"$work/sequential.time"
{ time parallel_run; } 2>"$work/parallel.time"
load_after=$(load)
read -r sequential sequential_user sequential_system <"$work/sequential.time"
read -r parallel parallel_user parallel_system <"$work/parallel.time"
sequential_cpu=$(calc "$sequential_user + $sequential_system")
parallel_cpu=$(calc "$parallel_user + $parallel_system")

audio=0
for file in "$work"/parallel/*.wav; do
  audio=$(calc "$audio + $(stat -c %s "$file") / (44100 * 4)")
done
if ! cmp -s <(cd "$work/sequential" && cat -- *.wav | md5sum) <(cd "$work/parallel" && cat -- *.wav | md5sum); then
  echo "warning: the two runs wrote different files" >&2
fi

printf 'songs:                %d from %s (%.0f s of audio), %d failed one by one, %d with --jobs\n' \
  "$count" "$corpus" "$audio" "$sequential_failed" "$parallel_failed"
printf 'processors:           %d; load average before %s, after %s\n' "$(nproc)" "$load_before" "$load_after"
printf 'one after another:    %.2f s, %.2f files per second; %.1f processor seconds, %.2f processors busy\n' \
  "$sequential" "$(calc "$count / $sequential")" "$sequential_cpu" "$(calc "$sequential_cpu / $sequential")"
printf 'render --jobs %d:      %.2f s, %.2f files per second; %.1f processor seconds, %.2f processors busy\n' \
  "$jobs" "$parallel" "$(calc "$count / $parallel")" "$parallel_cpu" "$(calc "$parallel_cpu / $parallel")"
printf 'speed-up:             %.2f\n' "$(calc "$sequential / $parallel")"
