#!/usr/bin/env bash
# Builds the Debian package (rered_<version>-1_<arch>.deb) with CPack, from a build configured
# for the /usr prefix, and checks what it holds and what it depends on. Prints the path of the
# package last.
#   scripts/package_deb.sh [BUILD_DIR]     (default build/package)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/package}

cmake -S . -B "$build" -G Ninja -DRERED_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
rm -f "$build"/rered_*.deb
# CPack notes, rightly, that the driver (a module, no SONAME) goes into no shlibs file: kept in a log.
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log" >&2; exit 1; }
deb=$(ls "$build"/rered_*.deb)

fail() { echo "package_deb: $*" >&2; exit 1; }
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
contents=$(dpkg-deb -c "$deb")
for path in usr/bin/rered "usr/lib/$multiarch/librered.so.1" "usr/lib/$multiarch/librered-render.so.1" \
  "usr/lib/$multiarch/librered-platform.so.1" \
  "usr/lib/$multiarch/rered/ZOVAVODU.DRV" usr/include/rered/rered.h usr/include/rered/rered_driver.h \
  usr/include/rered/rered_render.h "usr/lib/$multiarch/pkgconfig/rered.pc" "usr/lib/$multiarch/pkgconfig/rered-render.pc" \
  "usr/lib/$multiarch/cmake/RERED/REREDConfig.cmake" usr/share/man/man1/rered.1.gz usr/share/man/man3/rered.3.gz \
  usr/share/man/man3/rered_render.3.gz \
  usr/share/doc/rered/LICENSE usr/lib/python3/dist-packages/rered/__init__.py usr/lib/python3/dist-packages/rered/batch.py; do
  grep -q " \./$path\( \|$\)" <<<"$contents" || fail "$deb holds no $path"
done
# Every library a file of the package needs comes from a package that Depends names, and the
# synthesizer's library, the audio and MIDI libraries and a SoundFont are among them.
depends=$(dpkg-deb -f "$deb" Depends)
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
needed=$({ find "$unpacked" -type f -exec readelf -d {} + 2>/dev/null || true; } | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort -u)
providers=()
for soname in $needed; do
  [ -n "$(find "$unpacked" -name "$soname" -print -quit)" ] && continue # the package's own
  file=$(ldconfig -p | awk -v name="$soname" '$1 == name && !found { print $NF; found = 1 }') # reads to the end: no SIGPIPE
  [ -n "$file" ] || fail "no library on this machine for $soname"
  owner=$(dpkg -S "$file" 2>/dev/null || dpkg -S "$(readlink -f "$file")") || fail "no package owns $file"
  providers+=("$(head -1 <<<"$owner" | cut -d: -f1)")
done
for package in "${providers[@]}" libfluidsynth3 libsndfile1 librtmidi6 libportaudio2 libjack-jackd2-0 timgm6mb-soundfont; do
  grep -q "\b$package\b" <<<"$depends" || fail "Depends names no $package: $depends"
done
echo "Depends: $depends" >&2
echo "$deb"
