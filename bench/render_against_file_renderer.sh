#!/usr/bin/env bash
# Offline rendering speed: 'rered render' (library sequencer stepping the hosted driver, 16
# channel groups measured) against the synthesizer library's own file renderer, same song,
# SoundFont, rate, gain, polyphony, reverb and chorus, in one run. Prints wall times, their
# ratio and both realtime factors. Usage: bench/render_against_file_renderer.sh BUILD_DIR [SONG]
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR [SONG]}
song=${2:-$(dirname "$0")/../../shared/corpus/freedoom/freedoom2_D_ROMER2.mid}
rered=$build/out/rered
command -v fluidsynth >/dev/null || { echo "fluidsynth (the program) is not installed; scripts/setup.sh installs it" >&2; exit 1; }
[ -f "$song" ] || { echo "no song at $song" >&2; exit 1; }

font=/usr/share/sounds/sf2/default-GM.sf2
[ -r "$font" ] || font=/usr/share/sounds/sf2/TimGM6mb.sf2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The driver's settings, spelled out so both sides use the same ones.
export RERED_CONFIG_DIR=$work
printf '[VudOzaruvSetup]\nSoundFont=%s\nSampleRate=44100\nPolyphony=256\nReverb=1\nChorus=1\n' "$font" >"$work/ZOVAVODU.INI"

now() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.6f\", $1 }"; }

best_rered=999999 best_file=999999
for round in 1 2; do
  start=$(now)
  "$rered" render "$song" -o "$work/rered.wav" --rate 44100 --tail 0 >"$work/rered.out"
  t=$(calc "$(now) - $start")
  best_rered=$(calc "$t < $best_rered ? $t : $best_rered")
  start=$(now)
  fluidsynth -n -i -q -F "$work/file.wav" -T wav -O s16 -r 44100 -g 0.3 -R 1 -C 1 \
    -o synth.polyphony=256 -o synth.cpu-cores=1 "$font" "$song" >/dev/null 2>&1
  t=$(calc "$(now) - $start")
  best_file=$(calc "$t < $best_file ? $t : $best_file")
done

# rered prints "... (W s for A s of audio)"; A is the rendered length.
audio=$(sed -n 's/.* for \([0-9.]*\) s of audio.*/\1/p' "$work/rered.out")
printf 'song:                 %s (%s s of audio)\n' "$(basename "$song")" "$audio"
printf 'rered render:         %.2f s wall, %.1f x real time\n' "$best_rered" "$(calc "$audio / $best_rered")"
printf 'file renderer:        %.2f s wall, %.1f x real time\n' "$best_file" "$(calc "$audio / $best_file")"
printf 'ratio rered / file:   %.2f (best of two rounds each)\n' "$(calc "$best_rered / $best_file")"
