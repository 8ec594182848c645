#!/usr/bin/env bash
# Installs a build into a temporary prefix and uses it as a user would: builds the C example
# song_facts.c through pkg-config and every C example through find_package(RERED), runs them on
# the demo song, runs the installed rered and the Python example against the installed library.
# Nothing runs with LD_LIBRARY_PATH: rered finds its library through its relative RUNPATH, the
# find_package build through the RUNPATH CMake gives it, and the pkg-config build through
# -Wl,-rpath with pkg-config's libdir, since the prefix is no system folder.
#   scripts/check_install.sh [BUILD_DIR]     (default build/release, built already)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
demo=$PWD/demo/maple-leaf-rag.mid
facts='length 144000 ms (2:24), title "control track"'
unset LD_LIBRARY_PATH RERED_DRIVER_DIR RERED_LIBRARY RERED_BUILD_DIR
export RERED_CONFIG_DIR=$work/config RERED_AUDIO_SINK=silent

fail() { echo "check_install: $*" >&2; exit 1; }
same() { [ "$1" = "$2" ] || fail "expected '$2', got '$1'"; }

cmake --install "$build" --prefix "$prefix" >/dev/null
export PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name rered.pc)")
libdir=$(pkg-config --variable=libdir rered)
[ -f "$libdir/rered/ZOVAVODU.DRV" ] || fail "no driver in $libdir/rered"

# rered from the prefix: its library and the driver in rered/ beside that.
same "$("$prefix/bin/rered" --version | sed -n 1,2p)" "$(printf 'rered %s\nlibrered %s (%s)' "$(pkg-config --modversion rered)" \
  "$(pkg-config --modversion rered)" "$(realpath "$libdir/librered.so.1")")"
"$prefix/bin/rered" render "$demo" -o "$work/rered.wav" -q

# pkg-config
cc -Wall -Wextra -Werror examples/c/song_facts.c $(pkg-config --cflags --libs rered) -Wl,-rpath,"$libdir" \
  -o "$work/song_facts"
same "$("$work/song_facts" "$demo")" "$facts"
cc -Wall -Wextra -Werror examples/c/render_wav.c $(pkg-config --cflags --libs rered-render) -Wl,-rpath,"$libdir" \
  -o "$work/render_wav_by_pkg_config"

# find_package(RERED)
cmake -S examples -B "$work/examples" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_FLAGS="-Wall -Werror" >/dev/null
cmake --build "$work/examples" >/dev/null
same "$("$work/examples/song_facts" "$demo")" "$facts"
"$work/examples/render_wav" "$demo" "$work/example.wav" >/dev/null
same "$(stat -c %s "$work/example.wav")" "$(stat -c %s "$work/rered.wav")"
"$work/examples/play_meter" "$demo" --seconds 1 | grep '^played 1\.[0-9] of 144\.0 s' >/dev/null || fail "play_meter did not play"

# Python, told where the installed library is; it takes the driver from rered/ beside it.
# The installed Python package, not the one in the tree.
RERED_LIBRARY=$libdir/librered.so.1 PYTHONPATH=$prefix/lib/python3/dist-packages /usr/bin/python3 examples/python/render_song.py "$demo" \
  "$work/python.wav" | grep "^wrote $work/python.wav: 145.5 s" >/dev/null || fail "the Python example did not render"

for page in man1/rered.1.gz man3/rered.3.gz man3/rered_render.3.gz; do
  [ -z "$(MANWIDTH=80 man --warnings=w -l "$prefix/share/man/$page" 2>&1 >/dev/null)" ] || fail "$page renders with warnings"
done
echo "check_install: installed into a temporary prefix; rered, the pkg-config and find_package builds and the Python example ran"
