#!/usr/bin/env bash
# By hand, not in CI (it downloads a Debian system, minutes): checks that the Debian package
# installs on a fresh Debian 12 and works there. debootstrap makes a minimal bookworm once in
# build/debian12-base; each run copies it to a fresh root and, in a chroot there, installs the
# package with apt-get given the .deb's path (as `apt install ./rered_*.deb`), renders the demo
# song with the installed rered and its meter picture (the WAV compared with the build's own
# render, both with TimGM6mb), plays 3 s of it on the synthesizer into the silent sink, then installs a compiler to
# build a program against the installed header through pkg-config, and Python to import the
# package's Python package and run the Python example with no setting.
#   scripts/check_deb_on_fresh_debian.sh [PACKAGE.deb]   (default: scripts/package_deb.sh builds one)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/fresh_debian_root.sh
deb=${1:-$(scripts/package_deb.sh)}
root=build/debian12-check
# Renders compared across machines name the same SoundFont on both sides, whatever the default is.
font=/usr/share/sounds/sf2/TimGM6mb.sf2

make_fresh_root "$root"
cp "$deb" demo/maple-leaf-rag.mid examples/c/song_facts.c examples/python/render_song.py "$root/tmp/"
run() { inside "$root" RERED_AUDIO_SINK=silent "$@"; }

run apt-get update -qq
run sh -c "DEBIAN_FRONTEND=noninteractive apt-get install -y -qq /tmp/$(basename "$deb") >/tmp/apt.log 2>&1" ||
  { tail -20 "$root/tmp/apt.log"; exit 1; }
run rered --version
run rered info /tmp/maple-leaf-rag.mid | grep '^length'
run rered render /tmp/maple-leaf-rag.mid -F "$font" -o /tmp/rag.wav --meters /tmp/rag.png -q
host_rered=$(dirname "$deb")/out/rered # the build the package came from
if [ -x "$host_rered" ]; then
  "$host_rered" render demo/maple-leaf-rag.mid -F "$font" -o build/debian12-host-rag.wav -q
  cmp "$root/tmp/rag.wav" build/debian12-host-rag.wav
  echo "the render inside is the same WAV as the build's own ($(stat -c %s "$root/tmp/rag.wav") bytes)"
fi
# rered play exits 130 when interrupted, as by Ctrl-C.
run timeout --preserve-status -s INT 3 rered play --device synth /tmp/maple-leaf-rag.mid -q || [ $? -eq 130 ]
echo "played on the synthesizer for 3 s until interrupted"

run sh -c "DEBIAN_FRONTEND=noninteractive apt-get install -y -qq gcc libc6-dev pkgconf >/tmp/apt-dev.log 2>&1"
run sh -c 'cc /tmp/song_facts.c $(pkg-config --cflags --libs rered) -o /tmp/song_facts && /tmp/song_facts /tmp/maple-leaf-rag.mid'
# The package's Python package, found by Debian's Python with no setting, finds the installed
# librered.so.1 and the driver beside it.
run sh -c "DEBIAN_FRONTEND=noninteractive apt-get install -y -qq python3 >/tmp/apt-python.log 2>&1"
run /usr/bin/python3 -c 'import rered; print("import rered:", rered.__file__)'
run /usr/bin/python3 /tmp/render_song.py /tmp/maple-leaf-rag.mid /tmp/rag.flac
echo "check_deb_on_fresh_debian: $(basename "$deb") installed and ran on a fresh Debian 12"
