#!/usr/bin/env bash
# By hand, not in CI (it downloads a Debian system, minutes): checks that the Debian package
# installs on a fresh Debian 12 and works there. debootstrap makes a minimal bookworm once in
# build/debian12-base; each run copies it to a fresh root and, in a chroot there, installs the
# package with apt-get given the .deb's path (as `apt install ./rered_*.deb`), renders the demo
# song with the installed rered and its meter picture (the WAV compared with the build's own
# render), plays 3 s of it on the synthesizer into the silent sink, then installs a compiler to
# build a program against the installed header through pkg-config, and Python to run the
# Python example on the installed library.
#   scripts/check_deb_on_fresh_debian.sh [PACKAGE.deb]   (default: scripts/package_deb.sh builds one)
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "run as root (debootstrap and chroot)" >&2; exit 1; }
deb=${1:-$(scripts/package_deb.sh)}
base=build/debian12-base
root=build/debian12-check

if [ ! -x "$base/usr/bin/apt-get" ]; then
  command -v debootstrap >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null
  rm -rf "$base"
  debootstrap --variant=minbase bookworm "$base" >build/debootstrap.log 2>&1 || { tail "build/debootstrap.log"; exit 1; }
fi
rm -rf "$root"
cp -a "$base" "$root"
cleanup() { umount "$root/proc" 2>/dev/null || true; }
trap cleanup EXIT
mount -t proc proc "$root/proc"
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" demo/maple-leaf-rag.mid examples/c/song_facts.c "$root/tmp/"
inside() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root RERED_AUDIO_SINK=silent "$@"; }

inside apt-get update -qq
inside sh -c "DEBIAN_FRONTEND=noninteractive apt-get install -y -qq /tmp/$(basename "$deb") >/tmp/apt.log 2>&1" ||
  { tail -20 "$root/tmp/apt.log"; exit 1; }
inside rered --version
inside rered info /tmp/maple-leaf-rag.mid | grep '^length'
inside rered render /tmp/maple-leaf-rag.mid -o /tmp/rag.wav --meters /tmp/rag.png -q
host_rered=$(dirname "$deb")/out/rered # the build the package came from
if [ -x "$host_rered" ]; then
  "$host_rered" render demo/maple-leaf-rag.mid -o build/debian12-host-rag.wav -q
  cmp "$root/tmp/rag.wav" build/debian12-host-rag.wav
  echo "the render inside is the same WAV as the build's own ($(stat -c %s "$root/tmp/rag.wav") bytes)"
fi
# rered play exits 130 when interrupted, as by Ctrl-C.
inside timeout --preserve-status -s INT 3 rered play --device synth /tmp/maple-leaf-rag.mid -q || [ $? -eq 130 ]
echo "played on the synthesizer for 3 s until interrupted"

inside sh -c "DEBIAN_FRONTEND=noninteractive apt-get install -y -qq gcc libc6-dev pkgconf >/tmp/apt-dev.log 2>&1"
inside sh -c 'cc /tmp/song_facts.c $(pkg-config --cflags --libs rered) -o /tmp/song_facts && /tmp/song_facts /tmp/maple-leaf-rag.mid'
# The Python package (not in the .deb) finds the installed librered.so.1 and the driver beside it.
cp -r python "$root/tmp/rered-python"
cp examples/python/render_song.py "$root/tmp/"
inside sh -c "DEBIAN_FRONTEND=noninteractive apt-get install -y -qq python3 >/tmp/apt-python.log 2>&1"
inside env PYTHONPATH=/tmp/rered-python python3 /tmp/render_song.py /tmp/maple-leaf-rag.mid /tmp/rag.flac
echo "check_deb_on_fresh_debian: $(basename "$deb") installed and ran on a fresh Debian 12"
